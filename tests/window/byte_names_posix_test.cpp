// Rows for file names that are bytes but not UTF-8 (Latin-1, GBK): each row keeps its own file
// through selection, copying, opening, the preview and a run, though Tcl reads such names alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/path_terms.h"
#include "platform_helpers.h"
#include "support/temp_dir.h"
#include "support/tk_fixture.h"

namespace tessivo {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

class ByteNamesTest : public testing::TkTest {
 protected:
  void press(const std::string& button) {
    interp_->call(button, "invoke");
    update();
  }
  void wait_idle() {
    for (int i = 0; i < 1000 && app_->worker_running; ++i) pump(10);
    ASSERT_FALSE(app_->worker_running);
  }
  // The window over `src`, replacing "hit" with "done" and keeping no backup.
  BatchTextTool& make_in(const fs::path& src) {
    BatchTextTool& app = make_app();
    app._set_root_dir(path_to_utf8(src));
    app.set_var("find_var", "hit");
    app.set_var("replace_var", "done");
    app.set_flag("backup_var", false);
    return app;
  }
  // Scans and returns the rows' exact paths in tree order.
  std::vector<std::string> scan() {
    ::testing::internal::CaptureStderr();
    press(app_->scan_button);
    wait_idle();
    pump(50);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    return paths_of_rows(interp_->call(app_->tree, "children", ""));
  }
  std::string preview() { return eval_text({app_->preview_text, "get", "1.0", "end-1c"}); }
};

// café in UTF-8 and in Latin-1 read alike in Tcl, and 中文 in GBK comes from Chinese Windows;
// files named before and after them show that the list goes on whole.
const char* const NAMES[] = {"a.txt", "caf\xC3\xA9.txt", "caf\xE9.txt", "\xD6\xD0\xCE\xC4.txt",
                             "z.txt"};

TEST_F(ByteNamesTest, EachRowKeepsItsOwnFile) {
  testing::DesktopStandIn desktop;
  const fs::path src = desktop.dir() / "src";
  std::vector<fs::path> files;
  std::set<std::string> expected_rows;
  for (std::size_t i = 0; i < std::size(NAMES); ++i) {
    files.push_back(src / NAMES[i]);
    write_file(files.back(), testing::numbered("hit in file ", static_cast<long long>(i)));
    expected_rows.insert(files.back().native());
  }
  BatchTextTool& app = make_in(src);
  const std::vector<std::string> rows = scan();
  EXPECT_EQ(std::set<std::string>(rows.begin(), rows.end()), expected_rows);
  ASSERT_EQ(rows.size(), files.size());

  for (std::size_t i = 0; i < files.size(); ++i) {
    const fs::path& file = files[i];
    const std::string shown = path_display_text(file);
    const std::string id = app.row_id(file);
    ASSERT_FALSE(id.empty()) << shown;
    const auto values = interp_->to_list(interp_->call(app.tree, "item", id, "-values"));
    EXPECT_EQ(values.back().utf8(), shown);
    select_rows({file});
    update();
    EXPECT_EQ(app.var_text("selected_path_var"), shown);
    press(app.copy_path_button);
    EXPECT_EQ(eval_text({"clipboard", "get"}), shown);
    press(app.open_file_button);
    EXPECT_EQ(desktop.wait_for_call(), std::vector<std::string>{file.native()}) << shown;
    press(app.open_file_folder_button);
    EXPECT_EQ(desktop.wait_for_call(), std::vector<std::string>{src.native()}) << shown;

    interp_->call(app.log_tabs, "select", app.preview_page);
    update();
    for (int wait = 0; wait < 2000 && preview().find("正在生成预览") != std::string::npos; ++wait) {
      pump(5);
    }
    EXPECT_EQ(preview().rfind("路径：" + display_path(file), 0), 0u) << preview();
    EXPECT_NE(preview().find(testing::numbered("改前：hit in file ", static_cast<long long>(i))),
              std::string::npos)
        << preview();
    interp_->call(app.log_tabs, "select", app.log_tabs + ".log");
    update();
  }
  EXPECT_TRUE(boxes().empty());
}

TEST_F(ByteNamesTest, ARunOnTheSelectedRowExportsExactlyThatFile) {
  testing::TempDir dir;
  const fs::path src = dir / "src";
  for (const char* name : NAMES) write_file(src / name, std::string("hit ") + name);
  BatchTextTool& app = make_in(src);
  interp_->call(app.side_inner + ".run.inner.only_selected", "invoke");
  interp_->set_var("box_answer", "yes");
  for (const char* name : {"caf\xC3\xA9.txt", "caf\xE9.txt", "\xD6\xD0\xCE\xC4.txt"}) {
    EXPECT_EQ(scan().size(), std::size(NAMES));
    select_rows({src / name});
    update();
    press(app.run_button);
    wait_idle();
    const fs::path out = dir / "src_处理结果";
    std::vector<std::string> exported;
    for (const auto& entry : fs::recursive_directory_iterator(out)) {
      exported.push_back(entry.path().filename().native());
    }
    EXPECT_EQ(exported, std::vector<std::string>{name}) << path_display_text(name);
    EXPECT_EQ(read_file(out / name), std::string("done ") + name) << path_display_text(name);
    for (const char* source : NAMES) {
      EXPECT_EQ(read_file(src / source), std::string("hit ") + source) << path_display_text(source);
    }
    fs::remove_all(out);
  }
}

// A source folder named in bytes that are not UTF-8 is exported beside itself under its own
// bytes, however the default export folder comes to be; its \xNN display text never becomes a
// folder, and its UTF-8 look-alike is never touched.
TEST_F(ByteNamesTest, ASourceFolderNotInUtf8IsExportedUnderItsOwnBytes) {
  testing::TempDir dir;
  const fs::path src = dir / "caf\xE9";
  const fs::path twin = dir / "caf\xC3\xA9";
  write_file(src / "a.txt", "hit latin-1");
  write_file(twin / "a.txt", "hit utf-8");
  const fs::path out = dir / "caf\xE9_处理结果";
  const std::string shown = display_path(dir.path()) + "/caf\\xE9_处理结果";
  const struct {
    const char* how;
    std::function<void(BatchTextTool&)> setup;
  } cases[] = {
      {"default", [](BatchTextTool&) {}},
      {"reset after choosing another",
       [&](BatchTextTool& app) {
         app.manual_output_dir = true;
         app.set_var("output_dir_var", path_to_utf8(dir / "mine"));
         press(app.reset_output_button);
       }},
      {"export field emptied", [](BatchTextTool& app) { app.set_var("output_dir_var", ""); }},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    BatchTextTool& app = make_in(src);
    EXPECT_EQ(app.var_text("root_dir_var"), path_display_text(src)) << c.how;
    c.setup(app);
    interp_->set_var("box_answer", "yes");
    press(app.run_button);
    wait_idle();
    EXPECT_EQ(app.var_text("output_dir_var"), shown) << c.how;
    EXPECT_EQ(read_file(out / "a.txt"), "done latin-1") << c.how;
    const auto messages = boxes();
    ASSERT_FALSE(messages.empty()) << c.how;
    EXPECT_TRUE(testing::option_of(messages[0], "-message")
                    .starts_with("确认开始执行吗？\n\n目录：" + path_display_text(src) +
                                 "\n导出目录：" + shown + "\n"))
        << c.how << ": " << testing::option_of(messages[0], "-message");
    std::vector<std::string> made;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      made.push_back(path_display_text(entry.path().filename()));
    }
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, (std::vector<std::string>{"caf\\xE9", "caf\\xE9_处理结果", "café"})) << c.how;
    fs::remove_all(out);
  }
}

}  // namespace
}  // namespace tessivo
