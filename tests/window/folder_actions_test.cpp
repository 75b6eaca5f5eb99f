// Folder choosers, opening paths with the desktop, clearing results, and the selected row.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/path_terms.h"
#include "platform_helpers.h"
#include "support/temp_dir.h"
#include "support/tk_fixture.h"

namespace tessivo {
namespace {

namespace fs = std::filesystem;

// These tests press the window's own buttons and then read back what changed: Tk variables, the
// log widget, the recorded message boxes and the paths handed to the desktop. SetUp() replaces
// tk_chooseDirectory with a script that records its arguments in ::choosers and returns
// ::chooser_answer, so no dialog opens. It runs after the base SetUp(), since it needs interp_.
// Tests that open paths create a DesktopStandIn first and ask its wait_for_call() which arguments
// arrived.
class FolderActionsTest : public testing::TkTest {
 protected:
  void SetUp() override {
    TkTest::SetUp();
    interp_->script(
        "set ::choosers {}; set ::chooser_answer {}\n"
        "proc tk_chooseDirectory {args} { lappend ::choosers $args; return $::chooser_answer }");
  }
  // The answer stays in force for later presses until it is replaced. An empty one stands for
  // cancel, which is what the real dialog returns then.
  void answer_chooser(const std::string& folder) { interp_->set_var("chooser_answer", folder); }
  // A Tk text widget keeps a newline of its own at the end; "end-1c" leaves it out, so an empty
  // log reads as "".
  std::string log_contents() { return eval_text({app_->log_text, "get", "1.0", "end-1c"}); }
  // Runs the button's command directly and pumps no events. A test that depends on a bound event,
  // such as a changed selection, has to call update() itself.
  void press(const std::string& button) { interp_->call(button, "invoke"); }
};

TEST_F(FolderActionsTest, ChoosingTheSourceFolder) {
  BatchTextTool& app = make_app();
  // A dropped file is in place beforehand, so that a cancel (still one entry) can be told from a
  // real choice (none).
  app.dropped_file_paths = {"/d/x/a.txt"};
  answer_chooser("");
  press(app.choose_folder_button);
  EXPECT_EQ(app.dropped_file_paths.size(), 1u);  // cancel changes nothing and logs nothing
  EXPECT_EQ(log_contents(), "");

  answer_chooser("/data/报告 {1}");
  press(app.choose_folder_button);
  EXPECT_TRUE(app.dropped_file_paths.empty());
  EXPECT_EQ(app.var_text("root_dir_var"), "/data/报告 {1}");
  // The default export folder lies beside the source and adds a suffix to its name; blanks and
  // braces in the name must come through unquoted.
  EXPECT_EQ(app.var_text("output_dir_var"), testing::native_separators("/data/报告 {1}_处理结果"));
  EXPECT_EQ(log_contents(), "已选择文件夹：/data/报告 {1}\n");
  // Each chooser call appended one argument list, so the last entry belongs to the second press.
  const auto opts = interp_->to_list(interp_->get_var("choosers"));
  EXPECT_NE(opts.back().utf8().find("请选择总文件夹"), std::string::npos);
}

TEST_F(FolderActionsTest, ExportFolderChosenByHandStaysUntilReset) {
  BatchTextTool& app = make_app();
  answer_chooser("");
  press(app.choose_output_button);
  EXPECT_FALSE(app.manual_output_dir);
  EXPECT_EQ(log_contents(), "");

  answer_chooser("/mine/out");
  press(app.choose_output_button);
  EXPECT_TRUE(app.manual_output_dir);
  EXPECT_EQ(app.var_text("output_dir_var"), "/mine/out");
  // A new source folder would normally move the default export folder along; after a choice by
  // hand it must not.
  answer_chooser("/data/src");
  press(app.choose_folder_button);
  EXPECT_EQ(app.var_text("output_dir_var"), "/mine/out");

  press(app.reset_output_button);
  EXPECT_FALSE(app.manual_output_dir);
  EXPECT_EQ(app.var_text("output_dir_var"), testing::native_separators("/data/src_处理结果"));
  // After the reset the export folder follows the source again, from /data/src to /data/next.
  answer_chooser("/data/next");
  press(app.choose_folder_button);
  EXPECT_EQ(app.var_text("output_dir_var"), testing::native_separators("/data/next_处理结果"));
  EXPECT_EQ(log_contents(),
            "已设置导出目录：/mine/out\n已选择文件夹：/data/src\n已恢复默认导出目录：" +
                testing::native_separators("/data/src_处理结果") + "\n已选择文件夹：/data/next\n");
}

TEST_F(FolderActionsTest, AnyKeyReleasedInTheExportFieldMarksItManual) {
  BatchTextTool& app = make_app();
  interp_->call("focus", "-force", app.output_entry);
  update();
  // Tab leaves the text as it is, so this shows that the key release itself sets the flag. Key
  // events go to the window with the focus, hence the forced focus before it.
  interp_->call("event", "generate", app.output_entry, "<KeyRelease>", "-keysym", "Tab");
  update();
  EXPECT_TRUE(app.manual_output_dir);
}

TEST_F(FolderActionsTest, ClearResultsKeepsFileListMode) {
  BatchTextTool& app = make_app();
  app.dropped_file_paths = {"/d/x/a.txt"};
  app.scan_results = {_make_item("/d/x/a.txt", "-", std::nullopt, STATUS_IMPORTED)};
  app._rebuild_tree(app.scan_results);
  interp_->call(app.tree, "selection", "set", "/d/x/a.txt");
  update();
  press(app.clear_button);
  EXPECT_TRUE(app.scan_results.empty());
  EXPECT_EQ(eval_text({app.tree, "children", ""}), "");
  // No events were pumped since the press, so these texts are already set when the button's
  // command returns.
  EXPECT_EQ(app.var_text("selected_path_var"), "未选中文件");
  EXPECT_EQ(app.var_text("result_summary_var"), "结果区为空");
  EXPECT_EQ(app.var_text("status_var"), "结果已清空");
  EXPECT_EQ(log_contents(), "已清空扫描结果。\n");
  EXPECT_EQ(app.dropped_file_paths.size(), 1u);
}

TEST_F(FolderActionsTest, OpeningWithoutAnOpenerShowsTheError) {
  testing::DesktopStandIn desktop;
  desktop.remove_opener();
  BatchTextTool& app = make_app();
  // The folder exists, so the error comes from the absent opener and not from a bad path.
  app._set_root_dir(path_to_utf8(desktop.dir().path()));
  press(app.open_folder_button);
  const auto shown = boxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(testing::option_of(shown[0], "-icon"), "error");
  EXPECT_EQ(testing::option_of(shown[0], "-message"),
            "打开失败：" + testing::DesktopStandIn::missing_opener_reason());
}

TEST_F(FolderActionsTest, EmptyFieldsWarn) {
  BatchTextTool& app = make_app();
  app.set_var("root_dir_var", "  ");
  press(app.open_folder_button);
  // U+3000, the ideographic space, counts as blank just as the ASCII spaces above do.
  app.set_var("output_dir_var", "\u3000");
  press(app.open_output_button);
  const auto shown = boxes();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(testing::option_of(shown[0], "-message"), "请先选择文件夹。");
  EXPECT_EQ(testing::option_of(shown[1], "-message"), "请先设置导出目录。");
  EXPECT_EQ(testing::option_of(shown[1], "-icon"), "warning");
}

TEST_F(FolderActionsTest, OpenExportCreatesTheFolderFirst) {
  testing::DesktopStandIn desktop;
  BatchTextTool& app = make_app();
  // Two levels are absent, so the parent has to be created as well.
  const fs::path out = desktop.dir() / "新的/导出";
  app.set_var("output_dir_var", path_to_utf8(out));
  press(app.open_output_button);
  EXPECT_TRUE(fs::is_directory(out));
  // The opener gets the folder in the system's own form (on Windows the '/' typed or chosen
  // become '\').
  EXPECT_EQ(desktop.wait_for_call(), std::vector<std::string>{display_path(out)});

  // A folder that cannot be created ends the action quietly (the error goes to stderr).
  testing::write_file(desktop.dir() / "file", "x");
  // "file" is a regular file, so no folder can be made below it.
  app.set_var("output_dir_var", path_to_utf8(desktop.dir() / "file/sub"));
  ::testing::internal::CaptureStderr();
  press(app.open_output_button);
  EXPECT_TRUE(::testing::internal::GetCapturedStderr().starts_with(
      "tessivo: 无法创建导出目录 " + path_to_utf8(desktop.dir() / "file/sub") + "："));
  EXPECT_TRUE(boxes().empty());
}

TEST_F(FolderActionsTest, SelectedRowActions) {
  testing::DesktopStandIn desktop;
  BatchTextTool& app = make_app();
  // With nothing selected each button only informs.
  for (const std::string* button :
       {&app.open_file_button, &app.open_file_folder_button, &app.copy_path_button}) {
    press(*button);
  }
  auto shown = boxes();
  // One box for each button pressed, and no call to the opener.
  ASSERT_EQ(shown.size(), 3u);
  for (const auto& box : shown) {
    EXPECT_EQ(testing::option_of(box, "-message"), "请先在结果区选中一个文件。");
  }

  const fs::path file =
      normal_path(desktop.dir() / ("out/报告 {1}/a $b" + testing::opened_file_suffix()));
  testing::write_file(file, "x");
  const std::string path = path_to_utf8(file);
  app._rebuild_tree({_make_item(path_from_utf8(path), "utf-8", 2, STATUS_EXPORTED)});
  // "selection set" takes a list of row ids. Passed bare, this path would be split at its blanks;
  // as a one-element list it stays a single id.
  interp_->call(app.tree, "selection", "set", tcl::Obj::list({tcl::Obj::text(path)}));
  // Lets the selection event run, which fills selected_path_var.
  update();
  EXPECT_EQ(app.var_text("selected_path_var"), path);

  press(app.copy_path_button);
  EXPECT_EQ(eval_text({"clipboard", "get"}), path);
  EXPECT_EQ(app.var_text("status_var"), "已复制完整路径");
  press(app.open_file_button);
  EXPECT_EQ(desktop.wait_for_call(), std::vector<std::string>{path});
  press(app.open_file_folder_button);
  EXPECT_EQ(desktop.wait_for_call(), std::vector<std::string>{path_to_utf8(file.parent_path())});

  interp_->call(app.tree, "selection", "set", "");
  update();
  EXPECT_EQ(app.var_text("selected_path_var"), "未选中文件");
}

}  // namespace
}  // namespace tessivo
