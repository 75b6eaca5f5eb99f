// Folder choosers, opening paths with the desktop, clearing results, and the selected row.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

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
  // Pumps events until the running job has delivered its summary.
  void wait_idle() {
    update();
    for (int i = 0; i < 1000 && app_->worker_running; ++i) pump(10);
    ASSERT_FALSE(app_->worker_running);
  }
  // Puts `text` into `entry` the way a paste over the whole field does.
  void paste_into(const std::string& entry, const std::string& text) {
    interp_->call("clipboard", "clear");
    interp_->call("clipboard", "append", "--", text);
    interp_->call("focus", "-force", entry);
    interp_->call(entry, "selection", "range", 0, "end");
    update();
    interp_->call("event", "generate", entry, "<<Paste>>");
    update();
  }
  // Types one key at the end of `entry`.
  void type_at_end(const std::string& entry, const std::string& keysym) {
    interp_->call(entry, "icursor", "end");
    type_key(entry, "<KeyPress-" + keysym + ">");
  }
  void drop(const std::vector<fs::path>& paths) {
    std::vector<tcl::Obj> words;
    words.reserve(paths.size());
    for (const fs::path& path : paths) words.push_back(tcl::Obj::text(path_to_utf8(path)));
    interp_->call("::tessivo::on_drop", tcl::Obj::list(words));
    update();
  }
  std::vector<std::string> box_messages() {
    std::vector<std::string> out;
    for (const auto& box : boxes()) out.push_back(testing::option_of(box, "-message"));
    return out;
  }
};

// The ways the folder field changes, each leaving it naming `to`.
struct FieldChange {
  const char* how;
  std::function<void(BatchTextTool&, const fs::path& to)> apply;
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

// The default export folder follows the folder field however it comes to name another folder,
// and an export folder set by hand stays.
TEST_F(FolderActionsTest, TheDefaultExportFollowsTheFolderFieldHoweverItChanges) {
  testing::TempDir dir;
  for (const char* name : {"A", "B", "B2"}) fs::create_directories(dir / name);
  const std::vector<FieldChange> changes = {
      {"chosen",
       [this](BatchTextTool& app, const fs::path& to) {
         answer_chooser(path_to_utf8(to));
         press(app.choose_folder_button);
       }},
      {"pasted", [this](BatchTextTool& app,
                        const fs::path& to) { paste_into(app.folder_entry, path_to_utf8(to)); }},
      {"typed",
       [this](BatchTextTool& app, const fs::path& to) {
         // The field names `to` but for its last character, which is typed.
         const std::string text = path_to_utf8(to);
         paste_into(app.folder_entry, text.substr(0, text.size() - 1));
         type_at_end(app.folder_entry, text.substr(text.size() - 1));
       }},
      {"set by code",
       [this](BatchTextTool&, const fs::path& to) {
         interp_->call("set", "::root_dir_var", path_to_utf8(to));
       }},
      {"dropped", [this](BatchTextTool&, const fs::path& to) { drop({to}); }},
  };
  for (const bool by_hand : {false, true}) {
    for (const FieldChange& change : changes) {
      const std::string name = std::string(change.how) + (by_hand ? ", export set by hand" : "");
      TearDown();
      SetUp();
      BatchTextTool& app = make_app(true);
      app._set_root_dir(path_to_utf8(dir / "A"));
      if (by_hand) {
        answer_chooser(path_to_utf8(dir / "mine"));
        press(app.choose_output_button);
      }
      const fs::path to = dir / (std::string(change.how) == "typed" ? "B2" : "B");
      change.apply(app, to);
      EXPECT_EQ(app.var_text("root_dir_var"), path_to_utf8(to)) << name;
      EXPECT_EQ(
          app.var_text("output_dir_var"),
          display_path(by_hand ? dir / "mine"
                               : path_parent(to) / path_from_utf8(path_name(to) + "_处理结果")))
          << name;
      EXPECT_TRUE(boxes().empty()) << name;
    }
  }
}

// Folder A run, then folder B pasted into the field and run: B's copies go beside B, and A's
// copies stay as A's run left them.
TEST_F(FolderActionsTest, APastedFolderIsRunIntoItsOwnExportFolder) {
  testing::TempDir dir;
  testing::write_file(dir.path() / "A" / "config.ini", "name=a hit");
  testing::write_file(dir.path() / "B" / "config.ini", "name=b hit");
  BatchTextTool& app = make_app();
  app.set_var("find_var", "hit");
  app.set_var("replace_var", "done");
  app.set_flag("backup_var", false);
  interp_->set_var("box_answer", "yes");
  answer_chooser(path_to_utf8(dir / "A"));
  press(app.choose_folder_button);
  press(app.run_button);
  wait_idle();
  EXPECT_EQ(testing::read_file(dir / "A_处理结果/config.ini"), "name=a done");

  paste_into(app.folder_entry, path_to_utf8(dir / "B"));
  type_key(app.folder_entry, "<Return>");
  wait_idle();
  EXPECT_EQ(tree_rows(), std::vector<std::string>{path_to_utf8(dir.path() / "B" / "config.ini")});
  press(app.run_button);
  wait_idle();
  EXPECT_EQ(testing::read_file(dir / "B_处理结果/config.ini"), "name=b done");
  EXPECT_EQ(testing::read_file(dir / "A_处理结果/config.ini"), "name=a done");
  const std::vector<std::string> shown = box_messages();
  ASSERT_EQ(shown.size(), 4u);  // two confirmations, each followed by the report
  EXPECT_NE(shown[2].find("\n\n目录：" + path_to_utf8(dir / "B") + "\n导出目录：" +
                          display_path(dir / "B_处理结果") + "\n"),
            std::string::npos)
      << shown[2];
}

// After a drop of files, a folder of the user's in the field ends file-list mode; the drop's own
// setting of the field, or code writing the same text again, does not.
TEST_F(FolderActionsTest, AFolderPutInTheFieldEndsFileListMode) {
  testing::TempDir dir;
  testing::write_file(dir.path() / "A" / "a.txt", "a hit");
  testing::write_file(dir.path() / "A" / "sub" / "b.txt", "b hit");
  testing::write_file(dir.path() / "B" / "c.txt", "c hit");
  const std::vector<fs::path> dropped = {dir.path() / "A" / "a.txt",
                                         dir.path() / "A" / "sub" / "b.txt"};
  const struct {
    std::string how;
    std::function<void(BatchTextTool&)> apply;
    bool ends;
  } cases[] = {
      {"nothing more", [](BatchTextTool&) {}, false},
      {"the same text set by code",
       [this](BatchTextTool& app) {
         interp_->call("set", "::root_dir_var", app.var_text("root_dir_var"));
       },
       false},
      {"another folder set by code",
       [&](BatchTextTool&) { interp_->call("set", "::root_dir_var", path_to_utf8(dir / "B")); },
       true},
      {"a folder pasted",
       [&](BatchTextTool& app) { paste_into(app.folder_entry, path_to_utf8(dir / "B")); }, true},
      {"a key typed and taken back",
       [this](BatchTextTool& app) {
         type_at_end(app.folder_entry, "x");
         type_key(app.folder_entry, "<BackSpace>");
       },
       true},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    BatchTextTool& app = make_app(true);
    app.set_var("find_var", "hit");
    drop(dropped);
    ASSERT_EQ(app.dropped_file_paths, dropped) << c.how;
    c.apply(app);
    EXPECT_EQ(app.dropped_file_paths.empty(), c.ends) << c.how;
    const fs::path root = path_from_utf8(app.var_text("root_dir_var"));
    EXPECT_EQ(
        app.var_text("output_dir_var"),
        display_path(c.ends ? path_parent(root) / path_from_utf8(path_name(root) + "_处理结果")
                            : dir / "A/拖入文件_处理结果"))
        << c.how;
    // The scan works on what the field and the file list say.
    press(app.scan_button);
    wait_idle();
    std::vector<std::string> expected;
    if (!c.ends) {
      for (const fs::path& file : dropped) expected.push_back(path_to_utf8(file));
    } else if (root == dir / "B") {
      expected.push_back(path_to_utf8(dir.path() / "B" / "c.txt"));
    } else {
      expected = {path_to_utf8(dir.path() / "A" / "a.txt"),
                  path_to_utf8(dir.path() / "A" / "sub" / "b.txt")};
    }
    std::vector<std::string> rows = tree_rows();
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, expected) << c.how;
  }
}

// Typed into the field of a window in file-list mode, a folder is run like a chosen one: the
// confirmation names it and its copies go beside it.
TEST_F(FolderActionsTest, ARunAfterTypingAFolderWorksOnThatFolder) {
  testing::TempDir dir;
  testing::write_file(dir.path() / "A" / "a.txt", "a hit");
  testing::write_file(dir.path() / "A" / "b.txt", "b hit");
  testing::write_file(dir.path() / "B" / "c.txt", "c hit");
  BatchTextTool& app = make_app(true);
  app.set_var("find_var", "hit");
  app.set_var("replace_var", "done");
  app.set_flag("backup_var", false);
  drop({dir.path() / "A" / "a.txt", dir.path() / "A" / "b.txt"});
  paste_into(app.folder_entry, path_to_utf8(dir / "B"));
  interp_->set_var("box_answer", "yes");
  press(app.run_button);
  wait_idle();
  EXPECT_EQ(testing::read_file(dir / "B_处理结果/c.txt"), "c done");
  EXPECT_FALSE(fs::exists(dir / "A/拖入文件_处理结果"));
  const std::vector<std::string> shown = box_messages();
  ASSERT_FALSE(shown.empty());
  EXPECT_TRUE(shown[0].starts_with("确认开始执行吗？\n\n目录：" + path_to_utf8(dir / "B") + "\n"))
      << shown[0];
}

}  // namespace
}  // namespace tessivo
