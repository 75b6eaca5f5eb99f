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

class FolderActionsTest : public testing::TkTest {
 protected:
  void SetUp() override {
    TkTest::SetUp();
    interp_->script(
        "set ::choosers {}; set ::chooser_answer {}\n"
        "proc tk_chooseDirectory {args} { lappend ::choosers $args; return $::chooser_answer }");
  }
  void answer_chooser(const std::string& folder) { interp_->set_var("chooser_answer", folder); }
  std::string log_contents() { return eval_text({app_->log_text, "get", "1.0", "end-1c"}); }
  void press(const std::string& button) { interp_->call(button, "invoke"); }
  // Sends `key` to `widget` as typed while it has the keyboard focus.
  void type_key(const std::string& widget, const std::string& key) {
    interp_->call("focus", "-force", widget);
    update();
    interp_->call("event", "generate", widget, key);
    update();
  }
  // The paths of the selected rows, and of every row, in the tree's order.
  std::vector<std::string> selected_rows() {
    return paths_of_rows(interp_->call(app_->tree, "selection"));
  }
  std::vector<std::string> tree_rows() {
    return paths_of_rows(interp_->call(app_->tree, "children", ""));
  }
};

TEST_F(FolderActionsTest, ChoosingTheSourceFolder) {
  BatchTextTool& app = make_app();
  app.dropped_file_paths = {"/d/x/a.txt"};
  answer_chooser("");
  press(app.choose_folder_button);
  EXPECT_EQ(app.dropped_file_paths.size(), 1u);  // cancel changes nothing and logs nothing
  EXPECT_EQ(log_contents(), "");

  answer_chooser("/data/报告 {1}");
  press(app.choose_folder_button);
  EXPECT_TRUE(app.dropped_file_paths.empty());
  EXPECT_EQ(app.var_text("root_dir_var"), "/data/报告 {1}");
  EXPECT_EQ(app.var_text("output_dir_var"), testing::native_separators("/data/报告 {1}_处理结果"));
  EXPECT_EQ(log_contents(), "已选择文件夹：/data/报告 {1}\n");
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
  answer_chooser("/data/src");
  press(app.choose_folder_button);
  EXPECT_EQ(app.var_text("output_dir_var"), "/mine/out");

  press(app.reset_output_button);
  EXPECT_FALSE(app.manual_output_dir);
  EXPECT_EQ(app.var_text("output_dir_var"), testing::native_separators("/data/src_处理结果"));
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
  interp_->call("event", "generate", app.output_entry, "<KeyRelease>", "-keysym", "Tab");
  update();
  EXPECT_TRUE(app.manual_output_dir);
}

TEST_F(FolderActionsTest, ClearResultsKeepsFileListMode) {
  BatchTextTool& app = make_app();
  app.dropped_file_paths = {"/d/x/a.txt"};
  app.scan_results = {_make_item("/d/x/a.txt", "-", std::nullopt, STATUS_IMPORTED)};
  app._rebuild_tree(app.scan_results);
  select_rows({"/d/x/a.txt"});
  update();
  press(app.clear_button);
  EXPECT_TRUE(app.scan_results.empty());
  EXPECT_EQ(eval_text({app.tree, "children", ""}), "");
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
  const fs::path out = desktop.dir() / "新的/导出";
  app.set_var("output_dir_var", path_to_utf8(out));
  press(app.open_output_button);
  EXPECT_TRUE(fs::is_directory(out));
  // The opener gets the folder in the system's own form (on Windows the '/' typed or chosen
  // become '\').
  EXPECT_EQ(desktop.wait_for_call(), std::vector<std::string>{display_path(out)});

  // A folder that cannot be created ends the action quietly (the error goes to stderr).
  testing::write_file(desktop.dir() / "file", "x");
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
  ASSERT_EQ(shown.size(), 3u);
  for (const auto& box : shown) {
    EXPECT_EQ(testing::option_of(box, "-message"), "请先在结果区选中一个文件。");
  }

  const fs::path file =
      normal_path(desktop.dir() / ("out/报告 {1}/a $b" + testing::opened_file_suffix()));
  testing::write_file(file, "x");
  const std::string path = path_to_utf8(file);
  app._rebuild_tree({_make_item(path_from_utf8(path), "utf-8", 2, STATUS_EXPORTED)});
  select_rows({file});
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

TEST_F(FolderActionsTest, ResultKeysSelectAndRemoveRowsButNeverFiles) {
  testing::TempDir dir;
  std::vector<ScanItem> items;
  std::vector<std::string> paths;
  // Names Tcl would split or run if a path were ever spliced into a script or a list by hand (on
  // Windows every path adds its backslashes).
  for (const char* name : {"a {1}.txt", "b $x.txt", "c [y];.txt", "d }{.txt"}) {
    const fs::path file = normal_path(dir.path() / "报告 {1}" / name);
    testing::write_file(file, "x");
    items.push_back(_make_item(file, "utf-8", 1));
    paths.push_back(path_to_utf8(file));
  }
  BatchTextTool& app = make_app();
  app.scan_results = items;
  app._rebuild_tree(items);
  update();

  // With no row focused Down takes the first row and Up the last; from a focused row ttk
  // moves on, and stops at either end.
  const struct {
    bool fresh_tree;
    const char* key;
    std::size_t row;
  } steps[] = {
      {false, "<Down>", 0}, {false, "<Down>", 1}, {false, "<Up>", 0},
      {false, "<Up>", 0},   {true, "<Up>", 3},    {false, "<Down>", 3},
  };
  for (const auto& step : steps) {
    if (step.fresh_tree) app._rebuild_tree(items);
    type_key(app.tree, step.key);
    EXPECT_EQ(selected_rows(), std::vector<std::string>{paths[step.row]}) << step.key;
    EXPECT_EQ(app.var_text("selected_path_var"), paths[step.row]) << step.key;
  }

  // Ctrl+A, with or without Shift or Caps Lock, selects every row, and no binding after the
  // tree's own sees it.
  interp_->call("bind", "all", "<Control-a>", "set ::all_saw_select_all 1");
  interp_->call("bind", "all", "<Control-A>", "set ::all_saw_select_all 1");
  for (const char* key : {"<Control-a>", "<Control-A>"}) {
    interp_->call(app.tree, "selection", "set", "");
    type_key(app.tree, key);
    EXPECT_EQ(selected_rows(), paths) << key;
    EXPECT_EQ(app.var_text("selected_path_var"), paths[0]) << key;
  }
  EXPECT_FALSE(interp_->try_call("set", "::all_saw_select_all"));

  // Delete takes the rows off the list; the files stay.
  select_rows({path_from_utf8(paths[2]), path_from_utf8(paths[1])});
  type_key(app.tree, "<Delete>");
  const std::vector<std::string> kept = {paths[0], paths[3]};
  EXPECT_EQ(tree_rows(), kept);
  std::vector<std::string> results;
  for (const ScanItem& item : app.scan_results) results.push_back(path_to_utf8(item.path));
  EXPECT_EQ(results, kept);
  for (const std::string& path : paths) EXPECT_TRUE(fs::exists(path_from_utf8(path))) << path;
  const std::string removed_two = "已从列表中移除 2 行（磁盘上的文件未删除）";
  const std::string logged_once = removed_two + "\n";
  EXPECT_EQ(app.var_text("status_var"), removed_two);
  EXPECT_EQ(log_contents(), logged_once);
  EXPECT_EQ(app.var_text("result_summary_var"), "共 2 个文件");
  EXPECT_EQ(app.var_text("selected_path_var"), "未选中文件");

  // With nothing selected Delete does nothing at all.
  type_key(app.tree, "<Delete>");
  EXPECT_EQ(tree_rows(), kept);
  EXPECT_EQ(log_contents(), logged_once);

  type_key(app.tree, "<Control-a>");
  type_key(app.tree, "<Delete>");
  EXPECT_TRUE(tree_rows().empty());
  EXPECT_TRUE(app.scan_results.empty());
  EXPECT_EQ(app.var_text("result_summary_var"), "结果区为空");
  EXPECT_EQ(log_contents(), logged_once + logged_once);
  for (const std::string& path : paths) EXPECT_TRUE(fs::exists(path_from_utf8(path))) << path;

  // An empty list has nowhere to move to.
  type_key(app.tree, "<Down>");
  EXPECT_TRUE(selected_rows().empty());
  EXPECT_TRUE(boxes().empty());
}

TEST_F(FolderActionsTest, RowsRemovedWhileTheTreeFillsStayCountedRight) {
  testing::TempDir dir;
  constexpr std::size_t COUNT = 20000;
  std::vector<ScanItem> items;
  for (std::size_t i = 0; i < COUNT; ++i) {
    items.push_back(_make_item(
        dir.path() / testing::numbered("f", static_cast<long long>(i), ".txt"), "utf-8", 1));
  }
  // A later item for the first path, which the fill reaches after that row is gone.
  items.push_back(_make_item(items.front().path, "utf-8", 2, STATUS_EXPORTED));
  BatchTextTool& app = make_app();
  app._rebuild_tree(items);
  const std::vector<std::string> first_rows = tree_rows();
  if (first_rows.size() >= COUNT) GTEST_SKIP() << "the tree filled in one step";
  select_rows({path_from_utf8(first_rows[0]), path_from_utf8(first_rows[1])});
  app._remove_selected_rows();
  EXPECT_EQ(app.var_text("result_summary_var"), "共 " + std::to_string(COUNT - 1) + " 个文件");

  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 2000 && tree_rows().size() < COUNT - 1; ++i) pump(5);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  const std::vector<std::string> rows = tree_rows();
  ASSERT_EQ(rows.size(), COUNT - 1);
  EXPECT_EQ(rows.back(), first_rows[0]);
  const tcl::Obj last_row = interp_->to_list(interp_->call(app.tree, "children", "")).back();
  EXPECT_EQ(interp_->to_list(interp_->call(app.tree, "item", last_row, "-values"))[0].utf8(),
            STATUS_EXPORTED);
}

// Rows filled from scan_results itself: removing some while the fill goes on leaves every other
// row standing for its own file, and the fill takes up the items after them.
TEST_F(FolderActionsTest, RowsOfAScanRemovedWhileTheTreeFillsKeepTheirFiles) {
  testing::TempDir dir;
  constexpr std::size_t COUNT = 20000;
  BatchTextTool& app = make_app();
  for (std::size_t i = 0; i < COUNT; ++i) {
    app.scan_results.push_back(_make_item(
        dir.path() / testing::numbered("f", static_cast<long long>(i), ".txt"), "utf-8", 1));
  }
  app._show_scan_results();
  const std::vector<std::string> first_rows = tree_rows();
  if (first_rows.size() >= COUNT) GTEST_SKIP() << "the tree filled in one step";
  select_rows({path_from_utf8(first_rows[0]), path_from_utf8(first_rows.back())});
  app._remove_selected_rows();
  EXPECT_EQ(app.var_text("result_summary_var"), "共 " + std::to_string(COUNT - 2) + " 个文件");
  for (int i = 0; i < 2000 && tree_rows().size() < COUNT - 2; ++i) pump(5);
  std::vector<std::string> expected;
  for (const ScanItem& item : app.scan_results) expected.push_back(path_to_utf8(item.path));
  EXPECT_EQ(expected.size(), COUNT - 2);
  EXPECT_EQ(tree_rows(), expected);
  // The path column says the same as the kept path.
  const tcl::Obj last_row = interp_->to_list(interp_->call(app.tree, "children", "")).back();
  EXPECT_EQ(interp_->to_list(interp_->call(app.tree, "item", last_row, "-values"))[4].utf8(),
            expected.back());
}

}  // namespace
}  // namespace tessivo
