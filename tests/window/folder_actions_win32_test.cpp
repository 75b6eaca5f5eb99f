// Opening paths with the desktop on Windows: through the window's own buttons the shell's "open"
// hands the handler the path whole, in the system's form, whatever blanks, Chinese or
// command-line characters it holds; a file nothing opens ends in the window's error box.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/path_terms.h"
#include "platform_helpers.h"
#include "support/temp_dir.h"
#include "support/tk_fixture.h"

namespace tessivo {
namespace {

namespace fs = std::filesystem;

class FolderActionsWin32Test : public testing::TkTest {
 protected:
  void press(const std::string& button) { interp_->call(button, "invoke"); }
  // Shows `file` as the one row of the results and selects it.
  void select(BatchTextTool& app, const fs::path& file) {
    app._rebuild_tree({_make_item(file, "utf-8", 1, STATUS_EXPORTED)});
    select_rows({file});
    update();
  }
};

TEST_F(FolderActionsWin32Test, FilesAndTheirFoldersReachTheHandlerWhole) {
  testing::DesktopStandIn desktop;
  BatchTextTool& app = make_app();
  const std::string names[] = {
      "x y 文件夹/a b 报告",
      // Characters the command prompt, the C runtime or the shell's own %-words would read.
      // (Not a defined %VARIABLE%: Wine's ShellExecuteEx expands those in every path it is
      // given, so no such file can be opened there.)
      "x y 文件夹/R&D ^ %1 %2 %PATH (3) 😀 {b} [c] $d;e'f,g=h",
      "x y 文件夹/-rf",
  };
  for (const std::string& name : names) {
    const fs::path file = normal_path(desktop.dir() / (name + testing::opened_file_suffix()));
    testing::write_file(file, "x");
    select(app, file);
    press(app.open_file_button);
    EXPECT_EQ(desktop.wait_for_call(), std::vector<std::string>{path_to_utf8(file)}) << name;
    press(app.open_file_folder_button);
    EXPECT_EQ(desktop.wait_for_call(), std::vector<std::string>{path_to_utf8(file.parent_path())})
        << name;
  }
  EXPECT_TRUE(boxes().empty());
}

TEST_F(FolderActionsWin32Test, AFolderWrittenWithSlashesReachesTheHandlerInWindowsForm) {
  testing::DesktopStandIn desktop;
  BatchTextTool& app = make_app();
  const fs::path folder = normal_path(desktop.dir() / "x y 文件夹");
  fs::create_directories(folder);
  // tk_chooseDirectory answers with '/' on Windows.
  app._set_root_dir(testing::generic_text(folder));
  press(app.open_folder_button);
  EXPECT_EQ(desktop.wait_for_call(), std::vector<std::string>{path_to_utf8(folder)});
  EXPECT_TRUE(boxes().empty());
}

TEST_F(FolderActionsWin32Test, AFileNothingOpensShowsTheSystemsReason) {
  testing::TempDir dir;
  const fs::path file = normal_path(dir / "x y 文件夹/a b 报告.tessivo-nothing-opens-this");
  testing::write_file(file, "x");
  BatchTextTool& app = make_app();
  select(app, file);
  press(app.open_file_button);
  const auto shown = boxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(testing::option_of(shown[0], "-icon"), "error");
  const std::string message = testing::option_of(shown[0], "-message");
  EXPECT_TRUE(message.starts_with("打开失败：")) << message;
  EXPECT_GT(message.size(), std::string("打开失败：").size()) << message;
}

}  // namespace
}  // namespace tessivo
