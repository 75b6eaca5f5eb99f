// Folder actions on POSIX systems: whatever a path holds, xdg-open gets it as one argument and
// no shell ever reads it; folder names that end in a blank, which Windows does not allow.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/path_terms.h"
#include "platform_helpers.h"
#include "support/temp_dir.h"
#include "support/tk_fixture.h"

namespace tessivo {
namespace {

namespace fs = std::filesystem;

std::string str(const fs::path& path) { return path_to_utf8(path); }

class FolderActionsPosixTest : public testing::TkTest {
 protected:
  void SetUp() override {
    TkTest::SetUp();
    interp_->script(
        "set ::chooser_answer {}\n"
        "proc tk_chooseDirectory {args} { return $::chooser_answer }");
  }
  void press(const std::string& button) { interp_->call(button, "invoke"); }
  void choose(const std::string& button, const fs::path& folder) {
    interp_->set_var("chooser_answer", path_to_utf8(folder));
    press(button);
  }
  void wait_idle() {
    update();
    for (int i = 0; i < 1000 && app_->worker_running; ++i) pump(10);
    ASSERT_FALSE(app_->worker_running);
  }
  // Scans; returns the rows' paths and the messages of the boxes shown, which are then cleared.
  std::pair<std::vector<std::string>, std::vector<std::string>> scan() {
    press(app_->scan_button);
    wait_idle();
    std::vector<std::string> messages;
    for (const auto& box : boxes()) messages.push_back(testing::option_of(box, "-message"));
    interp_->set_var("boxes", "");
    return {paths_of_rows(interp_->call(app_->tree, "children", "")), messages};
  }
};

// A folder whose name ends in a blank is that folder when chosen (it is never trimmed); typed
// text is trimmed only when it names no folder as it stands.
TEST_F(FolderActionsPosixTest, FolderNamesEndingInBlanksAreKept) {
  testing::TempDir dir;
  testing::write_file(dir / "proj /a.txt", "hit");
  testing::write_file(dir / "proj/b.txt", "hit");
  testing::write_file(dir / "only /c.txt", "hit");
  const struct {
    std::string name;
    bool chosen;  // else pasted into the field
    fs::path folder;
    std::vector<std::string> rows;
    std::string refusal;
    fs::path output;
  } cases[] = {
      {"chosen, ends in a blank",
       true,
       dir / "proj ",
       {str(dir / "proj /a.txt")},
       "",
       dir / "proj _处理结果"},
      {"chosen, no trimmed twin",
       true,
       dir / "only ",
       {str(dir / "only /c.txt")},
       "",
       dir / "only _处理结果"},
      {"typed, names a folder",
       false,
       dir / "proj ",
       {str(dir / "proj /a.txt")},
       "",
       dir / "proj _处理结果"},
      {"typed, names one trimmed",
       false,
       dir / "proj  ",
       {str(dir / "proj/b.txt")},
       "",
       dir / "proj_处理结果"},
      {"typed, names none",
       false,
       dir / "only  ",
       {},
       "你选择的路径不是有效文件夹。",
       dir / "only_处理结果"},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    BatchTextTool& app = make_app();
    app.set_var("find_var", "hit");
    if (c.chosen) {
      choose(app.choose_folder_button, c.folder);
    } else {
      app._set_root_dir("/elsewhere");
      interp_->call(app.folder_entry, "delete", 0, "end");
      interp_->call(app.folder_entry, "insert", 0, path_to_utf8(c.folder));
    }
    EXPECT_EQ(app.var_text("output_dir_var"), str(c.output)) << c.name;
    const auto [rows, messages] = scan();
    EXPECT_EQ(rows, c.rows) << c.name;
    EXPECT_EQ(messages,
              c.refusal.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.refusal})
        << c.name;
  }
}

// An export folder chosen with a blank at the end of its name gets the copies.
TEST_F(FolderActionsPosixTest, AnExportFolderEndingInABlankIsKept) {
  testing::TempDir dir;
  testing::write_file(dir / "src/a.txt", "hit");
  BatchTextTool& app = make_app();
  app._set_root_dir(str(dir / "src"));
  app.set_var("find_var", "hit");
  app.set_var("replace_var", "done");
  app.set_flag("backup_var", false);
  choose(app.choose_output_button, dir / "out ");
  EXPECT_EQ(app.var_text("output_dir_var"), str(dir / "out "));
  interp_->set_var("box_answer", "yes");
  press(app.run_button);
  wait_idle();
  EXPECT_EQ(testing::read_file(dir / "out /a.txt"), "done");
  EXPECT_FALSE(fs::exists(dir / "out"));
}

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
