// The window at start-up: title, size, defaults, layout, the log and the queue poll.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "engine/path_terms.h"
#include "support/temp_dir.h"
#include "support/tk_fixture.h"
#include "window/batch_text_tool.h"

namespace tessivo {
namespace {

using testing::TkTest;

// Starts the application window in a live Tcl interpreter and compares what Tk reports about it
// with expected texts, sizes and states. The tests get the application from make_app(), drive it
// through its own methods, its Tcl variables or its message queue, and read the outcome back with
// Tk commands such as winfo, cget and get. Changes to geometry or queued messages show only once
// the event loop has run, so update() or pump() comes between acting and checking. Tests that need
// several start-ups call TearDown() and SetUp() themselves, and references into the old
// application end there.
class ShellTest : public TkTest {
 protected:
  // Fits only the winfo queries that answer with an integer, such as width, reqheight or rootx.
  // Text answers, such as the widget class, go through eval_text() instead.
  int winfo(const std::string& what, const std::string& widget) {
    return static_cast<int>(interp_->to_int(interp_->call("winfo", what, widget)));
  }
  // A Tk text widget keeps a newline of its own at the end, and "end-1c" leaves it out. What comes
  // back is what was logged: after "one" and "two" it is "one\ntwo\n".
  std::string log_contents() { return eval_text({app_->log_text, "get", "1.0", "end-1c"}); }
};

TEST_F(ShellTest, StartsWithTheDefaults) {
  BatchTextTool& app = make_app();
  // The default folder is the process's current directory, so the expectation is worked out at run
  // time in the same display form. From /work/proj the export folder would have to be
  // /work/proj_处理结果.
  const std::string cwd = display_path(std::filesystem::current_path());
  EXPECT_EQ(app.var_text("root_dir_var"), cwd);
  EXPECT_EQ(app.var_text("output_dir_var"), cwd + "_处理结果");
  const struct {
    const char* name;
    const char* value;
  } texts[] = {
      {"file_type_var", "全部（含DOCX）"},
      {"operation_display_var", "查找并替换"},
      {"operation_var", "replace"},
      {"find_var", ""},
      {"replace_var", ""},
      {"add_var", ""},
      {"match_mode_var", "contains"},
      {"status_var", "就绪"},
      {"selected_path_var", "未选中文件"},
      {"result_summary_var", "结果区为空"},
      {"filter_hint_var", "当前未启用文件名筛选"},
  };
  // The variable's name is added to the failure message, because the loop gives each row the same
  // source line.
  for (const auto& t : texts) EXPECT_EQ(app.var_text(t.name), t.value) << t.name;
  EXPECT_TRUE(app.var_flag("include_subfolders_var"));
  EXPECT_TRUE(app.var_flag("backup_var"));
  // Line breaks are made the platform's until the box under the backup box is ticked.
  EXPECT_FALSE(app.var_flag("keep_line_breaks_var"));
  const std::string line_breaks = app.folder_inner + ".options.line_breaks";
  EXPECT_EQ(eval_text({line_breaks, "cget", "-text"}), "保留原有换行符");
  // Reading the flag alone would not show that this box controls it. The -variable option proves
  // the link between widget and variable.
  EXPECT_EQ(eval_text({line_breaks, "cget", "-variable"}), "keep_line_breaks_var");
  // DOCX jobs see only the body until the box under the file type is ticked.
  EXPECT_FALSE(app.var_flag("docx_all_parts_var"));
  const std::string docx_parts = app.side_inner + ".scope.inner.docx_parts";
  EXPECT_EQ(eval_text({docx_parts, "cget", "-text"}),
            "DOCX 同时处理页眉、页脚、脚注、尾注、批注、文本框和内容控件");
  EXPECT_EQ(eval_text({docx_parts, "cget", "-variable"}), "docx_all_parts_var");
  // A run takes every target until the box in group 4 is ticked.
  EXPECT_FALSE(app.var_flag("only_selected_var"));
  const std::string only_selected = app.side_inner + ".run.inner.only_selected";
  EXPECT_EQ(eval_text({only_selected, "cget", "-text"}), "仅处理结果区中选中的文件");
  EXPECT_EQ(eval_text({only_selected, "cget", "-variable"}), "only_selected_var");
  EXPECT_TRUE(app._get_skip_folders().empty());
  EXPECT_FALSE(app.worker_running);
  EXPECT_FALSE(app.manual_output_dir);
  EXPECT_TRUE(app.scan_results.empty());
  EXPECT_TRUE(app.dropped_file_paths.empty());
  EXPECT_FALSE(app.stop_event->is_set());
  EXPECT_TRUE(boxes().empty());
}

TEST_F(ShellTest, StatusAndDropHintFollowDragAndDrop) {
  const struct {
    bool has_dnd;
    const char* status;
    const char* hint;
  } cases[] = {
      {true, "就绪（支持拖入文件/文件夹）",
       "支持拖入：文件夹 / 文件（拖文件会自动取其所在目录，并立即显示到结果区）"},
      {false, "就绪", "未安装拖拽组件（tkdnd），可用按钮选择目录"},
  };
  for (const auto& c : cases) {
    // The framework has already run SetUp() for this test, so the pass begins by taking that
    // window down. The window of the last pass is left to the framework's own TearDown().
    TearDown();
    SetUp();
    // Whether dropping works is passed in here, so both wordings are checked on one machine, with
    // or without tkdnd installed.
    BatchTextTool& app = make_app(c.has_dnd);
    EXPECT_EQ(app.var_text("status_var"), c.status);
    EXPECT_EQ(eval_text({app.folder_inner + ".options.hint", "cget", "-text"}), c.hint);
  }
}

TEST_F(ShellTest, DragAndDropProbeLoadsTkdndWhenInstalled) {
  // Drops work where the tests run: Debian's tkdnd on Linux, OLE on Windows. A missing package
  // reports false.
  EXPECT_TRUE(load_drag_and_drop(*interp_));
  EXPECT_FALSE(interp_->try_call("package", "require", "tessivo_no_such_package"));
}

TEST_F(ShellTest, TitleSizeAndDefaultTheme) {
  make_app();
  EXPECT_EQ(eval_text({"wm", "title", "."}), APP_TITLE);
  // Tk answers with width and height as one list, which reads as two numbers with a space between.
  EXPECT_EQ(eval_text({"wm", "minsize", "."}), "1120 720");
  EXPECT_EQ(winfo("width", "."), 1280);
  EXPECT_EQ(winfo("height", "."), 840);
  // "vista" where Tk offers it (Windows); without it the theme stays the default, silently.
  const auto themes = interp_->to_list(interp_->call("ttk::style", "theme", "names"));
  const bool has_vista = std::any_of(themes.begin(), themes.end(),
                                     [](const tcl::Obj& theme) { return theme.utf8() == "vista"; });
  // With no further argument, "theme use" returns the current theme and changes nothing.
  EXPECT_EQ(eval_text({"ttk::style", "theme", "use"}), has_vista ? "vista" : "default");
  EXPECT_TRUE(boxes().empty());
}

TEST_F(ShellTest, SidebarKeepsItsWidthAtEverySize) {
  BatchTextTool& app = make_app();
  const struct {
    const char* geometry;
    int width;
    int height;
  } cases[] = {
      {"1280x840", 1280, 840},
      {"1600x1000", 1600, 1000},
      {"1120x720", 1120, 720},
      {"800x500", 1120, 720},  // clamped to the minimum size
  };
  for (const auto& c : cases) {
    // This only asks for a size. The window takes it while events are processed, so measuring
    // before update() would give the previous size. The 800x500 row then has to read 1120x720,
    // which leaves the left pane 1120 - 20 - 10 = 1090 pixels less the sidebar's width.
    interp_->call("wm", "geometry", ".", c.geometry);
    update();
    EXPECT_EQ(winfo("width", "."), c.width) << c.geometry;
    EXPECT_EQ(winfo("height", "."), c.height) << c.geometry;
    EXPECT_EQ(winfo("width", app.side_frame), SIDEBAR_WIDTH) << c.geometry;
    // The five groups always span the canvas.
    EXPECT_EQ(winfo("width", app.side_inner), winfo("width", app.side_canvas)) << c.geometry;
    // The left pane takes the rest: 10 padding on each side, 10 between the columns.
    EXPECT_EQ(winfo("width", ".outer.left"), c.width - 20 - 10 - SIDEBAR_WIDTH) << c.geometry;
  }
}

TEST_F(ShellTest, RunGroupStaysTidyAtTheMinimumSize) {
  BatchTextTool& app = make_app();
  interp_->call("wm", "geometry", ".", "1120x720");
  update();
  const std::string inner = app.side_inner + ".run.inner";
  // Top to bottom: the two buttons, stop, the box, the hint; each whole and inside the group.
  const std::string rows[] = {app.scan_button, app.stop_button, inner + ".only_selected",
                              inner + ".hint"};
  // Lower edge of the row above. Each widget must start at or below it, so rows may touch but not
  // overlap; the first is held against 0, the group's top edge.
  int bottom = 0;
  for (const std::string& widget : rows) {
    // winfo x and y count from the widget's parent. Comparing them across rows needs widgets with
    // a common parent; one moved into a frame of its own would need root coordinates, as in the
    // folder group's test below.
    EXPECT_GE(winfo("y", widget), bottom) << widget;
    bottom = winfo("y", widget) + winfo("height", widget);
    // The requested size is what the widget needs for its content. Tk may give it less when space
    // is short, and the text would then be cut off.
    EXPECT_GE(winfo("width", widget), winfo("reqwidth", widget)) << widget;
    EXPECT_GE(winfo("height", widget), winfo("reqheight", widget)) << widget;
    EXPECT_LE(winfo("x", widget) + winfo("width", widget), winfo("width", inner)) << widget;
  }
  // The run button is missing from the rows above because it shares a line with the scan button,
  // and the stacking check would reject it.
  EXPECT_EQ(winfo("y", app.run_button), winfo("y", app.scan_button));
  EXPECT_LE(bottom, winfo("height", inner));
}

// Group 1 at the smallest window, with fonts as at 100 % and at 150 % of the desktop's scale (96
// and 144 dots per inch, that is 4/3 and 2 pixels per point): its rows, the option boxes among
// them, stacked in order, each inside the group and wide enough for its text. A button is wide
// enough when it holds its label: its padding and the theme's minimum width may give way.
TEST_F(ShellTest, FolderGroupStaysTidyAtTheMinimumSizeAndScaled) {
  const struct {
    const char* name;
    const char* pixels_per_point;
  } scales[] = {{"100 %", "1.3333333"}, {"150 %", "2.0"}};
  for (const auto& scale : scales) {
    TearDown();
    SetUp();
    // Must come before make_app(): fonts given in points become pixels by this factor, so it has
    // to be in place when the widgets are made. A 9-point font is 12 pixels high at 1.3333333 and
    // 18 at 2.0.
    interp_->call("tk", "scaling", scale.pixels_per_point);
    BatchTextTool& app = make_app();
    interp_->call("wm", "geometry", ".", "1120x720");
    update();
    const std::string& inner = app.folder_inner;
    const std::string options = inner + ".options";
    // Each inner list is one line of the group, from left to right, and the lists run from top to
    // bottom. The checks below depend on both orders.
    const std::vector<std::string> rows[] = {
        {app.folder_entry},
        {app.choose_folder_button, app.open_folder_button, app.clear_button},
        {options + ".recurse"},
        {options + ".backup"},
        {options + ".line_breaks"},
        {options + ".hint"},
        {inner + ".output_caption"},
        {app.output_entry},
        {app.choose_output_button, app.open_output_button, app.reset_output_button},
        {inner + ".output_hint"},
    };
    // Measured through screen coordinates because some widgets sit in the nested options frame,
    // where winfo x would count from that frame and not from the group.
    const auto left_in_inner = [&](const std::string& widget) {
      return winfo("rootx", widget) - winfo("rootx", inner);
    };
    const auto top_in_inner = [&](const std::string& widget) {
      return winfo("rooty", widget) - winfo("rooty", inner);
    };
    // What `widget` needs: its requested width, for a button that of the same label without
    // padding or minimum width.
    interp_->call("ttk::style", "configure", "Probe.TButton", "-padding", 0);
    // For a ttk button this builds a throwaway button with the same label, reads its requested
    // width and destroys it, which frees the name for the next call. The probe is never placed in
    // the window, so it does not disturb the layout being measured. Its style name ends in
    // .TButton, so the font and other settings still come from the normal button style.
    const auto needed_width = [&](const std::string& widget) {
      if (eval_text({"winfo", "class", widget}) != "TButton") return winfo("reqwidth", widget);
      const std::string probe = ".width_probe";
      interp_->call("ttk::button", probe, "-text", eval_text({widget, "cget", "-text"}), "-width",
                    0, "-style", "Probe.TButton");
      const int width = winfo("reqwidth", probe);
      interp_->call("destroy", probe);
      return width;
    };
    int bottom = 0;
    for (const std::vector<std::string>& row : rows) {
      // Collects the lowest edge in this row, while `bottom` stays at the row above until the row
      // is done. With `bottom` at 30 and two buttons at 34, 26 and 28 high, the edges are 60 and
      // 62, and the next row must start at 62 or lower. Raising `bottom` inside the loop would
      // make the second button fail against the first.
      int row_bottom = bottom;
      int right = 0;
      for (const std::string& widget : row) {
        const std::string where = widget + " at " + scale.name;
        EXPECT_GE(top_in_inner(widget), bottom) << where;
        EXPECT_GE(left_in_inner(widget), right) << where;
        // Updated only after the overlap check above, which needs the right edge of the neighbour,
        // and before the check below, which needs this widget's own.
        right = left_in_inner(widget) + winfo("width", widget);
        row_bottom = std::max(row_bottom, top_in_inner(widget) + winfo("height", widget));
        EXPECT_GE(winfo("width", widget), needed_width(widget)) << where;
        EXPECT_GE(winfo("height", widget), winfo("reqheight", widget)) << where;
        EXPECT_LE(right, winfo("width", inner)) << where;
      }
      bottom = row_bottom;
    }
    EXPECT_LE(bottom, winfo("height", inner)) << scale.name;
  }
}

// The long DOCX box of group 2 wraps so that its box and its text stay inside the group, at the
// same two scales.
TEST_F(ShellTest, TheDocxBoxWrapsInsideItsGroup) {
  for (const char* pixels_per_point : {"1.3333333", "2.0"}) {
    TearDown();
    SetUp();
    interp_->call("tk", "scaling", pixels_per_point);
    BatchTextTool& app = make_app();
    interp_->call("wm", "geometry", ".", "1120x720");
    update();
    const std::string inner = app.side_inner + ".scope.inner";
    const std::string box = inner + ".docx_parts";
    // The two checks work as a pair. A text that did not wrap would ask for more width than the
    // group has, and then either get less than it asked for or stick out on the right.
    EXPECT_GE(winfo("width", box), winfo("reqwidth", box)) << pixels_per_point;
    EXPECT_LE(winfo("x", box) + winfo("width", box), winfo("width", inner)) << pixels_per_point;
  }
}

TEST_F(ShellTest, ExtraHeightGoesToTheResultsNotTheLog) {
  BatchTextTool& app = make_app();
  // Taken at the starting height of 840. The new height is 1040 at the same width, so the tree
  // must gain the whole difference of 200 pixels.
  const int log_height = winfo("height", ".outer.left.log");
  const int tree_height = winfo("height", app.tree);
  interp_->call("wm", "geometry", ".", "1280x1040");
  update();
  EXPECT_EQ(winfo("height", ".outer.left.log"), log_height);
  EXPECT_EQ(winfo("height", app.tree), tree_height + 200);
}

TEST_F(ShellTest, SidebarScrollRegionCoversTheGroups) {
  BatchTextTool& app = make_app();
  interp_->call("wm", "geometry", ".", "1120x720");
  update();
  const auto region = interp_->to_list(interp_->call(app.side_canvas, "cget", "-scrollregion"));
  // The region is left, top, right and bottom. The test stops here on any other length, since the
  // next line reads the fourth entry.
  ASSERT_EQ(region.size(), 4u);
  EXPECT_EQ(interp_->to_int(region[3]), winfo("reqheight", app.side_inner));
  // The groups are taller than a 720-pixel window, so the sidebar scrolls.
  EXPECT_GT(winfo("reqheight", app.side_inner), winfo("height", app.side_canvas));
  // Tk lists packed widgets in packing order, so the comparison below checks the order of the
  // groups as well as their titles.
  const auto groups = interp_->to_list(interp_->call("pack", "slaves", app.side_inner));
  std::vector<std::string> titles;
  titles.reserve(groups.size());
  for (const tcl::Obj& group : groups) titles.push_back(eval_text({group.utf8(), "cget", "-text"}));
  EXPECT_EQ(titles, (std::vector<std::string>{"1）导入目录", "2）处理范围", "3）操作设置",
                                              "4）执行操作", "5）选中文件"}));
}

TEST_F(ShellTest, TreeColumnsInOrder) {
  BatchTextTool& app = make_app();
  EXPECT_EQ(eval_text({app.tree, "cget", "-columns"}), "status hits type encoding path");
  // Without "tree" in this option, the treeview hides its built-in first column and shows only the
  // named ones.
  EXPECT_EQ(eval_text({app.tree, "cget", "-show"}), "headings");
  EXPECT_EQ(eval_text({app.tree, "cget", "-selectmode"}), "extended");
  const struct {
    const char* id;
    const char* heading;
    int width;
    const char* anchor;
    bool stretch;
  } cases[] = {
      {"status", "状态", 100, "center", false}, {"hits", "命中/变更", 90, "center", false},
      {"type", "类型", 70, "center", false},    {"encoding", "编码", 105, "center", false},
      {"path", "文件路径", 340, "w", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(eval_text({app.tree, "heading", c.id, "-text"}), c.heading);
    EXPECT_EQ(eval_text({app.tree, "column", c.id, "-anchor"}), c.anchor);
    // Read as a boolean, because Tcl has several spellings for true and false. Only the path
    // column stretches, so it alone takes up extra width.
    EXPECT_EQ(interp_->to_bool(interp_->call(app.tree, "column", c.id, "-stretch")), c.stretch);
  }
  EXPECT_EQ(interp_->to_int(interp_->call(app.tree, "column", "status", "-width")), 100);
}

TEST_F(ShellTest, LogAppendsLinesAndStaysReadOnly) {
  BatchTextTool& app = make_app();
  app.log("第一行");
  // Braces, brackets and the dollar sign mean something to Tcl, so this line comes back unchanged
  // only if the text is passed on as plain data.
  app.log("second {line} [x] $y");
  EXPECT_EQ(log_contents(), "第一行\nsecond {line} [x] $y\n");
  // A disabled text widget ignores insertions made by the program too. Both lines being there and
  // the state being disabled means log() opens the widget for writing and closes it again.
  EXPECT_EQ(eval_text({app.log_text, "cget", "-state"}), "disabled");
  // A text widget's height is counted in lines, not pixels.
  EXPECT_EQ(interp_->to_int(interp_->call(app.log_text, "cget", "-height")), 7);
}

TEST_F(ShellTest, HostileValuesShowAsTheyAreAndRunNothing) {
  testing::TempDir dir;
  const std::filesystem::path before = std::filesystem::current_path();
  // "touch PWNED" would write to the current directory. Moving into the temporary one puts the
  // file, if the bracketed part ever ran, where the check at the end looks.
  std::filesystem::current_path(dir.path());
  BatchTextTool& app = make_app();
  // The last value is built with its length, since a plain literal would end at the zero byte: 8
  // bytes of "/tmp/nul", the zero and 4 of "name" make 13.
  const std::string values[] = {"/tmp/a;[exec touch PWNED] {b} $y", "/tmp/报告😀/x{y}",
                                std::string("/tmp/nul\0name", 13)};
  for (const std::string& value : values) {
    app._set_root_dir(value);
    update();
    EXPECT_EQ(app.var_text("root_dir_var"), value);
    EXPECT_EQ(eval_text({app.folder_entry, "get"}), value);
    app.set_var("status_var", value);
    update();
    EXPECT_EQ(eval_text({app.status_label, "cget", "-text"}), value);
    app.log(value);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "PWNED"));
  // Goes back before `dir` leaves scope, and because the directory belongs to the whole process:
  // the default folder in other tests depends on it.
  std::filesystem::current_path(before);
}

TEST_F(ShellTest, RootChangeReimposesTheDefaultExportUnlessSetByHand) {
  BatchTextTool& app = make_app();
  app._set_root_dir("/data/proj");
  EXPECT_EQ(app.var_text("output_dir_var"), testing::native_separators("/data/proj_处理结果"));
  // A root of nothing but spaces counts as no root, so the export folder becomes empty and not a
  // bare suffix.
  app._set_root_dir("   ");
  EXPECT_EQ(app.var_text("output_dir_var"), "");
  // From here the export folder counts as chosen by hand: the next root change must leave it alone
  // and still update the root itself.
  app.manual_output_dir = true;
  app.set_var("output_dir_var", "/mine");
  app._set_root_dir("/data/other");
  EXPECT_EQ(app.var_text("output_dir_var"), "/mine");
  EXPECT_EQ(app.var_text("root_dir_var"), "/data/other");
}

TEST_F(ShellTest, PollAppliesQueuedMessagesInOrder) {
  BatchTextTool& app = make_app();
  app.queue->post_text(MSG_LOG, "one");
  // A message of another kind stands between the two log lines, so the poll has to tell kinds
  // apart without losing the order of the log.
  app.queue->post_text(MSG_STATUS, "正在扫描... 已检查 200 个目标文件");
  app.queue->post_text(MSG_LOG, "two");
  // Posting only fills the queue. The window changes when the poll runs from the event loop, which
  // this keeps going for a while.
  pump(300);
  EXPECT_EQ(log_contents(), "one\ntwo\n");
  EXPECT_EQ(app.var_text("status_var"), "正在扫描... 已检查 200 个目标文件");

  // The poll goes on: later messages arrive too.
  app.queue->post_text(MSG_LOG, "three");
  pump(300);
  EXPECT_EQ(log_contents(), "one\ntwo\nthree\n");
}

TEST_F(ShellTest, ScanDoneFillsTheTree) {
  BatchTextTool& app = make_app();
  app._set_busy(true, "正在扫描...");
  EXPECT_EQ(eval_text({app.run_button, "cget", "-state"}), "disabled");
  EXPECT_EQ(eval_text({app.stop_button, "cget", "-state"}), "normal");
  // Seven files checked and two found. The hits add up to 3, but the summary and the status below
  // count files, so both must say 2.
  JobSummary summary{
      7, {_make_item("/d/a.txt", "gbk", 2), _make_item("/d/b.docx", "docx", 1)}, false};
  app.queue->post(WorkerMessage{std::string(MSG_SCAN_DONE), summary});
  pump(300);
  EXPECT_FALSE(app.worker_running);
  EXPECT_EQ(eval_text({app.run_button, "cget", "-state"}), "normal");
  EXPECT_EQ(eval_text({app.stop_button, "cget", "-state"}), "disabled");
  EXPECT_EQ(paths_of_rows(interp_->call(app.tree, "children", "")),
            (std::vector<std::string>{"/d/a.txt", "/d/b.docx"}));
  // The row is looked up by its path. None of the five values contains a space, so Tcl's list form
  // reads as the plain words.
  EXPECT_EQ(eval_text({app.tree, "item", app.row_id("/d/a.txt"), "-values"}),
            "待处理 2 TXT gbk /d/a.txt");
  EXPECT_EQ(app.var_text("result_summary_var"), "共 2 个文件");
  EXPECT_EQ(app.var_text("status_var"), "扫描完成：检查 7 个目标文件，命中 2 个文件");
  EXPECT_EQ(app.scan_results.size(), 2u);
  EXPECT_TRUE(boxes().empty());
}

TEST_F(ShellTest, MessageBoxesCarryTheTitle) {
  BatchTextTool& app = make_app();
  // Has to be set before the question is asked, because ask_yes_no() returns the answer directly.
  // "no" must come back as false.
  interp_->set_var("box_answer", "no");
  EXPECT_FALSE(app.ask_yes_no("确认开始执行吗？"));
  app.show_warning("请先选择总文件夹。");
  const auto shown = boxes();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(testing::option_of(shown[0], "-title"), APP_TITLE);
  EXPECT_EQ(testing::option_of(shown[0], "-type"), "yesno");
  EXPECT_EQ(testing::option_of(shown[1], "-icon"), "warning");
  EXPECT_EQ(testing::option_of(shown[1], "-message"), "请先选择总文件夹。");
}

TEST_F(ShellTest, ClosingWhileAJobRunsLeavesTheJobSafe) {
  BatchTextTool& app = make_app();
  // The thread works on its own copies of these two handles, captured by value. It never touches
  // `app`, which is gone before the thread ends.
  auto queue = app.queue;
  auto stop = app.stop_event;
  app.worker_running = true;
  // Posts about once a millisecond while the window is still polling, so the queue is in use from
  // both sides when the window closes.
  std::thread job([queue, stop] {
    while (!stop->is_set()) {
      queue->post_text(MSG_LOG, "working");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  pump(150);
  // The window goes first, then the application, then the interpreter it was built on. `app` must
  // not be used after this.
  interp_->call("destroy", ".");
  app_.reset();
  interp_.reset();
  // The job goes on posting into a queue nobody reads any more.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The loop ends only on this event, so it must be set before join(), which would otherwise wait
  // forever. Nothing between the thread's start and join() may leave the test early, since
  // destroying a joinable std::thread ends the program.
  stop->set();
  job.join();
  // Read after join(), when nothing posts any more. What is left was posted with no poll to
  // collect it, and shows that the queue outlived the window.
  EXPECT_FALSE(queue->drain().empty());
}

}  // namespace
}  // namespace tessivo
