// Opening paths with the desktop on POSIX systems: whatever a path holds, xdg-open gets it as
// one argument and no shell ever reads it.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform_helpers.h"
#include "support/tk_fixture.h"

namespace tessivo {
namespace {

namespace fs = std::filesystem;

class FolderActionsPosixTest : public testing::TkTest {
 protected:
  void press(const std::string& button) { interp_->call(button, "invoke"); }
};

TEST_F(FolderActionsPosixTest, HostilePathsReachTheOpenerAsOneArgument) {
  testing::DesktopStandIn desktop;
  BatchTextTool& app = make_app();
  const std::string paths[] = {
      "-rf",
      "/tmp/a b/c",
      "/tmp/'q\" $(touch PWNED) `x`;y",
      "/tmp/line\nbreak",
      "/tmp/报告😀 {b} [c] $d",
  };
  const fs::path before = fs::current_path();
  fs::current_path(desktop.dir().path());
  for (const std::string& path : paths) {
    app._set_root_dir(path);
    press(app.open_folder_button);
    EXPECT_EQ(desktop.wait_for_call(), std::vector<std::string>{path}) << path;
  }
  EXPECT_FALSE(fs::exists(desktop.dir() / "PWNED"));
  EXPECT_TRUE(boxes().empty());
  fs::current_path(before);
}

}  // namespace
}  // namespace tessivo
