// The change preview tab: which row it shows and when, its tagged rendering of the real
// preview, its refusals, stopping an older preview, and a large file under a live event loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/change_preview.h"
#include "engine/path_terms.h"
#include "engine/platform.h"
#include "engine/stop_point.h"
#include "engine/text_files.h"
#include "support/docx_builder.h"
#include "support/temp_dir.h"
#include "support/tk_fixture.h"

namespace tessivo {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::write_file;

// These four texts are compared with what the widget holds, so a change of wording in the window
// has to be made here too.
constexpr std::string_view NO_SELECTION = "请在结果区选中一个文件以预览修改。";
// wait_preview and wait_fresh poll for exactly this text. If it differed from what the window
// shows, both would return at once and the checks after them would read an unfinished preview.
constexpr std::string_view WORKING = "正在生成预览…";
// This is compared with the first line alone, because the old preview stays in the widget below
// it.
constexpr std::string_view OUT_OF_DATE = "（设置已更改，正在更新预览…）";
constexpr std::string_view OUT_OF_SCOPE = "按当前的处理范围和文件名筛选，执行时不会处理此文件。";

// A preview body that counts its calls and hands on to the real one. The counter is shared, as
// a worker thread may outlive a test's locals.
PreviewBody counting(const std::shared_ptr<std::atomic<int>>& calls) {
  // The counter is captured by value, so the body holds its own share of it. Counting comes before
  // the real work, so a preview that throws or is stopped halfway still counts as one call.
  return [calls](const fs::path& path, const JobSettings& settings, const KeywordMatcher& matcher) {
    ++*calls;
    return preview_changes(path, settings, matcher);
  };
}

// Waits, with a bound, until `done` holds.
void wait_for(const std::function<bool()>& done) {
  // No Tk events run in this loop, so `done` must depend on another thread or pump events itself.
  // Running out of time is not reported here, so the caller has to check the condition afterwards.
  const Clock::time_point end = Clock::now() + std::chrono::seconds(20);
  while (!done() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The fixture drives the real window through its widgets and reads the preview back from the text
// widget. Tests that need a new window for each row of a case table call TearDown and SetUp at the
// top of each pass. A reference to the app from an earlier pass must not be used after that.
class PreviewTabTest : public testing::TkTest {
 protected:
  // Builds the window with its root folder and find and replace texts set, but starts no scan.
  // Rows come from put_rows or from a start_scan in the test.
  BatchTextTool& make_in(const fs::path& root, std::string_view find, std::string_view with) {
    BatchTextTool& app = make_app();
    app._set_root_dir(path_to_utf8(root));
    app.set_var("find_var", find);
    app.set_var("replace_var", with);
    return app;
  }
  // Lists `files` in the results tree as a scan would.
  void put_rows(const std::vector<fs::path>& files) {
    std::vector<ScanItem> items;
    items.reserve(files.size());
    // Each row gets the same encoding and number whatever its file holds, even the GBK sample.
    // Counts the preview reports, such as 250 hits, therefore come from reading the file and not
    // from the row.
    for (const fs::path& file : files) items.push_back(_make_item(file, "utf-8", 1));
    app_->scan_results = items;
    // With this flag set the tab refuses to preview and asks for a new scan, so it is cleared for
    // rows that stand for scan results.
    app_->results_from_run = false;
    app_->_rebuild_tree(items);
    update();
  }
  void show_preview_tab() {
    interp_->call(app_->log_tabs, "select", app_->preview_page);
    update();
  }
  void show_log_tab() {
    // The log page is addressed by its widget path, the notebook's path with ".log" added, so
    // renaming that child breaks this helper.
    interp_->call(app_->log_tabs, "select", app_->log_tabs + ".log");
    update();
  }
  void select(const std::vector<fs::path>& rows) {
    select_rows(rows);
    update();
  }
  // A Tk text widget ends with a newline of its own, which "end-1c" leaves out. An empty preview
  // therefore reads as the empty string.
  std::string preview() { return eval_text({app_->preview_text, "get", "1.0", "end-1c"}); }
  std::string preview_line(int number) {
    const std::string index = std::to_string(number) + ".0";
    return eval_text({app_->preview_text, "get", index, index + " lineend"});
  }
  // Pumps events until the preview is no longer being worked out.
  void wait_preview() {
    // The whole text is compared, so this returns at once when the out-of-date mark stands above
    // an old preview; wait_fresh covers that state. After 60 seconds it gives up silently and
    // leaves the failure to the caller's checks.
    const Clock::time_point end = Clock::now() + std::chrono::seconds(60);
    while (preview() == WORKING && Clock::now() < end) pump(5);
    update();
  }
  // The texts that carry `tag`, in order.
  std::vector<std::string> tagged(std::string_view tag) {
    const auto ranges =
        interp_->to_list(interp_->call(app_->preview_text, "tag", "ranges", std::string(tag)));
    std::vector<std::string> texts;
    // Testing i + 1 instead of subtracting from the size keeps an empty list, which a tag nobody
    // carries gives, from wrapping around the unsigned count.
    for (std::size_t i = 0; i + 1 < ranges.size(); i += 2) {
      texts.push_back(interp_->call(app_->preview_text, "get", ranges[i], ranges[i + 1]).utf8());
    }
    return texts;
  }
  // An option that was not set on the tag comes back as the empty string, which is how a test sees
  // that inserted text is not struck through.
  std::string tag_option(std::string_view tag, std::string_view option) {
    return interp_->call(app_->preview_text, "tag", "cget", std::string(tag), std::string(option))
        .utf8();
  }
  bool shows(std::string_view text) { return preview().find(text) != std::string::npos; }
  // Pumps events until a preview marked out of date gives way to the new one.
  void wait_fresh() {
    // Both states have to be waited out: the mark shows as the first line above the old text,
    // while the working message is the whole text.
    const Clock::time_point end = Clock::now() + std::chrono::seconds(60);
    while ((preview_line(1) == OUT_OF_DATE || preview() == WORKING) && Clock::now() < end) pump(5);
    update();
  }
  // The check button of the window variable `variable`; empty when there is none.
  std::string check_button_of(std::string_view variable, const std::string& under = ".") {
    // Searches the widget tree depth first from `under` and returns the first match, so tests find
    // a box by the variable it sets and not by its place in the layout.
    for (const tcl::Obj& child : interp_->to_list(interp_->call("winfo", "children", under))) {
      std::string widget = child.utf8();
      // The class is tested first because other widget classes may have no -variable option, and
      // asking them for it would be a Tcl error.
      if (eval_text({"winfo", "class", widget}) == "TCheckbutton" &&
          eval_text({widget, "cget", "-variable"}) == variable) {
        return widget;
      }
      std::string found = check_button_of(variable, widget);
      if (!found.empty()) return found;
    }
    return {};
  }
  // Types `text` into `widget` as key presses.
  void type(const std::string& widget, std::string_view text) {
    // Tk delivers generated key events to the widget that has the focus, so the focus is forced
    // and the change processed before the first key.
    interp_->call("focus", "-force", widget);
    update();
    // Each byte is sent as a keysym of its own, so `text` must be made of ASCII letters or digits,
    // whose keysym is the character itself. "BYE" becomes the three presses B, Y and E.
    for (const char c : text) {
      interp_->call("event", "generate", widget, "<KeyPress>", "-keysym", std::string(1, c));
    }
  }
};

TEST_F(PreviewTabTest, TheLogStaysInFrontAndTheGroupKeepsItsPlace) {
  BatchTextTool& app = make_app();
  const auto tabs = interp_->to_list(interp_->call(app.log_tabs, "tabs"));
  ASSERT_EQ(tabs.size(), 2u);
  EXPECT_EQ(eval_text({app.log_tabs, "tab", tabs[0].utf8(), "-text"}), "日志");
  EXPECT_EQ(eval_text({app.log_tabs, "tab", tabs[1].utf8(), "-text"}), "预览");
  // Without a tab argument, the notebook's select command returns the current tab and changes
  // nothing.
  EXPECT_EQ(eval_text({app.log_tabs, "select"}), tabs[0].utf8());
  EXPECT_EQ(eval_text({"winfo", "parent", app.log_text}), tabs[0].utf8());
  EXPECT_EQ(eval_text({"winfo", "parent", app.preview_text}), app.preview_page);
  EXPECT_EQ(eval_text({app.preview_text, "cget", "-state"}), "disabled");
  EXPECT_EQ(interp_->to_int(interp_->call(app.preview_text, "cget", "-height")), 7);
  // The progress bar and the status line stay above the notebook, in the same group.
  const auto top_of = [&](const std::string& widget) {
    // Screen coordinates are used, so widgets with different parents can be compared.
    return interp_->to_int(interp_->call("winfo", "rooty", widget));
  };
  EXPECT_LT(top_of(app.status_label), top_of(app.progress));
  EXPECT_LT(top_of(app.progress), top_of(app.log_tabs));
  // At the smallest window the whole group, tab row included, is on the screen.
  interp_->call("wm", "geometry", ".", "1120x720");
  // The new size takes effect only once events are processed; the heights read below would
  // otherwise belong to the old layout.
  update();
  const std::string group = ".outer.left.log";
  // A height equal to the requested height means the layout did not squeeze the group to fit the
  // small window.
  EXPECT_EQ(interp_->to_int(interp_->call("winfo", "height", group)),
            interp_->to_int(interp_->call("winfo", "reqheight", group)));
  // The group's bottom edge, its top plus its height, must not lie below the window's 720 pixels.
  EXPECT_LE(top_of(group) + interp_->to_int(interp_->call("winfo", "height", group)),
            top_of(".") + 720);
}

// Each kind of file, scanned and then previewed for real; the tags hold exactly what is
// removed and inserted, and the header names the encoding the scan shows.
TEST_F(PreviewTabTest, SelectingAScannedRowShowsItsChangesTagged) {
  testing::TempDir dir;
  const struct {
    std::string name;
    std::string file;
    std::string bytes;
    std::size_t hits;
    std::vector<std::string> captions;
  } cases[] = {
      {"utf-8 text", "a.txt", "第一行 old 尾\n无关\nold\n", 2, {"第 1 行", "第 3 行"}},
      {"a BOM", "b.md", "\xEF\xBB\xBFold\n", 1, {"第 1 行"}},
      {"docx",
       "c.docx",
       testing::make_docx_body("<w:p><w:r><w:t>x</w:t></w:r></w:p><w:p><w:r><w:t>old</w:t></w:r>"
                               "</w:p>"),
       1,
       {"第 2 行"}},
  };
  for (const auto& c : cases) {
    // A skipped case leaves before TearDown, so the window of the last case that ran is still
    // there for the tag checks after the loop.
    if (!HAS_DOCX && c.file.ends_with(".docx")) continue;
    // The framework has already run SetUp once for this test, so each pass tears down first. The
    // last window is left for the framework's own TearDown.
    TearDown();
    SetUp();
    // Each case scans a folder of its own, so exactly one row is expected and files of earlier
    // cases cannot add to it.
    testing::TempDir root;
    const fs::path file = root / c.file;
    write_file(file, c.bytes);
    // Braces and the dollar sign have a meaning in Tcl. The replacement must reach the form and
    // the preview as plain text, neither split as a list nor substituted.
    BatchTextTool& app = make_in(root.path(), "old", "新{的}$x");
    app.start_scan();
    // The scan reports through the event loop, so events are pumped while it runs, for 1000 rounds
    // of pump(10) at most.
    for (int i = 0; i < 1000 && app.worker_running; ++i) pump(10);
    ASSERT_EQ(app.scan_results.size(), 1u) << c.name;
    show_preview_tab();
    select({file});
    wait_preview();
    // The encoding's name is read from the row instead of being written here, so the check is that
    // header and tree agree, whatever name the scan chose.
    const std::string encoding = eval_text({app.tree, "set", app.row_id(file), "encoding"});
    // The text files have LF line breaks, which a run on Windows makes CR LF.
    const bool rewrites_breaks =
        !c.file.ends_with(".docx") && platform::line_separator() == std::string_view("\r\n");
    EXPECT_EQ(preview_line(1), "路径：" + display_path(file) + "　编码：" + encoding + "　命中：" +
                                   std::to_string(c.hits) + " 处　操作：查找并替换" +
                                   (rewrites_breaks ? "　换行符：LF → CR LF" : ""))
        << c.name;
    EXPECT_EQ(tagged(PREVIEW_TAG_HEADER), std::vector<std::string>{preview_line(1)}) << c.name;
    // Parentheses make a vector of c.hits copies, so two hits expect {"old", "old"}. The braces in
    // the header check make a list of one element.
    EXPECT_EQ(tagged(PREVIEW_TAG_REMOVED), std::vector<std::string>(c.hits, "old")) << c.name;
    EXPECT_EQ(tagged(PREVIEW_TAG_INSERTED), std::vector<std::string>(c.hits, "新{的}$x")) << c.name;
    for (const std::string& caption : c.captions) EXPECT_TRUE(shows(caption)) << c.name;
    EXPECT_TRUE(shows("改前：")) << c.name;
    EXPECT_TRUE(shows("改后：")) << c.name;
    EXPECT_FALSE(shows("执行时将失败")) << c.name;
    EXPECT_EQ(eval_text({app.preview_text, "cget", "-state"}), "disabled") << c.name;
    // The row's own handling of a selection stays.
    EXPECT_EQ(app.var_text("selected_path_var"), path_to_utf8(file)) << c.name;
  }
  EXPECT_EQ(tag_option(PREVIEW_TAG_REMOVED, "-foreground"), "#c62828");
  EXPECT_EQ(tag_option(PREVIEW_TAG_REMOVED, "-overstrike"), "1");
  EXPECT_EQ(tag_option(PREVIEW_TAG_INSERTED, "-foreground"), "#2e7d32");
  // Nothing sets this option for inserted text, so only removed text is struck through.
  EXPECT_TRUE(tag_option(PREVIEW_TAG_INSERTED, "-overstrike").empty());
  EXPECT_NE(tag_option(PREVIEW_TAG_HEADER, "-font").find("bold"), std::string::npos);
}

// A DOCX document's lines are numbered where its blocks stand, a cell before the paragraphs
// after it, and a manual line break in the replacement (VT, as Word copies it) shows as the
// break the run writes, the lines after it moved on.
TEST_F(PreviewTabTest, DocxLinesStandWhereTheBlocksStand) {
  if (!HAS_DOCX) GTEST_SKIP() << "the DOCX component is not built in";
  // xml:space="preserve" marks the spaces in a run's text as content, so texts such as "a old" are
  // kept exactly as written.
  const auto paragraph = [](std::string_view text) {
    return "<w:p><w:r><w:t xml:space=\"preserve\">" + std::string(text) + "</w:t></w:r></w:p>";
  };
  const struct {
    std::string name;
    std::string body;
    std::string with;
    std::vector<std::string> captions;
    std::vector<std::string> inserted;
    std::string shown;  // a stretch of the preview
  } cases[] = {
      {"a cell first",
       "<w:tbl><w:tr><w:tc>" + paragraph("old") + "</w:tc></w:tr></w:tbl>" + paragraph("x") +
           paragraph("old"),
       "new",
       {"第 1 行", "第 3 行"},
       {"new", "new"},
       "第 3 行\n改前：old\n改后：new"},
      {"a manual line break in the replacement",
       paragraph("a old") + paragraph("b old"),
       "X\vY",
       {"第 1 行", "第 2 行（改后第 3 行）"},
       {"X\nY", "X\nY"},
       "改前：b old\n改后：b X\nY"},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    testing::TempDir root;
    const fs::path file = root / "d.docx";
    write_file(file, testing::make_docx_body(c.body));
    BatchTextTool& app = make_in(root.path(), "old", c.with);
    app.start_scan();
    for (int i = 0; i < 1000 && app.worker_running; ++i) pump(10);
    ASSERT_EQ(app.scan_results.size(), 1u) << c.name;
    show_preview_tab();
    select({file});
    wait_preview();
    std::vector<std::string> captions;
    const std::string text = preview();
    // Splits the text at line feeds. When no further one is found, `end` becomes the text's size
    // and the next start lies one past it, which ends the loop after the last line.
    for (std::size_t start = 0; start <= text.size();) {
      const std::size_t end = std::min(text.find('\n', start), text.size());
      const std::string_view line = std::string_view(text).substr(start, end - start);
      // Only the captions begin with this character and a space, so the before and after lines are
      // passed over.
      if (line.starts_with("第 ")) captions.emplace_back(line);
      start = end + 1;
    }
    EXPECT_EQ(captions, c.captions) << c.name << ":\n" << text;
    EXPECT_EQ(tagged(PREVIEW_TAG_INSERTED), c.inserted) << c.name << ":\n" << text;
    EXPECT_TRUE(shows(c.shown)) << c.name << ":\n" << text;
  }
}

// The header names how the run changes the file's line separators only when it changes them;
// the preview is worked out with the line-break box as the form holds it.
TEST_F(PreviewTabTest, TheHeaderSaysWhenTheLineBreaksChange) {
  testing::TempDir dir;
  const fs::path file = dir / "a.txt";
  write_file(file, "key\r\n");
  const struct {
    std::string name;
    bool keep;
    std::string change;  // what the stand-in preview reports
    std::string tail;    // how the header ends
  } cases[] = {
      {"CR LF made LF", false, "CR LF → LF", " 处　操作：查找并替换　换行符：CR LF → LF"},
      {"LF and CR made CR LF", false, "LF、CR → CR LF",
       " 处　操作：查找并替换　换行符：LF、CR → CR LF"},
      {"kept", true, "", " 处　操作：查找并替换"},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    BatchTextTool& app = make_in(dir.path(), "key", "k");
    app.set_flag("keep_line_breaks_var", c.keep);
    // Starting at -1, which is neither expected value, makes the check fail if the preview body
    // was never called.
    const auto received = std::make_shared<std::atomic<int>>(-1);
    app.preview_job = [received, change = c.change](const fs::path& path,
                                                    const JobSettings& settings,
                                                    const KeywordMatcher& matcher) {
      *received = settings.keep_line_breaks ? 1 : 0;
      // The real preview supplies the hits and the tagged texts, and only the field about line
      // breaks is overwritten.
      ChangePreview preview = preview_changes(path, settings, matcher);
      preview.line_breaks_change = change;
      return preview;
    };
    put_rows({file});
    show_preview_tab();
    select({file});
    wait_preview();
    EXPECT_EQ(*received, c.keep ? 1 : 0) << c.name;
    // Start and end are checked apart, which leaves the encoding and the number of hits between
    // them open.
    EXPECT_TRUE(preview_line(1).starts_with("路径：" + display_path(file))) << c.name;
    EXPECT_TRUE(preview_line(1).ends_with(c.tail)) << c.name << ": " << preview_line(1);
    EXPECT_EQ(tagged(PREVIEW_TAG_HEADER), std::vector<std::string>{preview_line(1)}) << c.name;
    EXPECT_EQ(tagged(PREVIEW_TAG_INSERTED), std::vector<std::string>{"k"}) << c.name;
  }
}

TEST_F(PreviewTabTest, TheFocusedSelectedRowIsPreviewedElseTheFirstSelected) {
  testing::TempDir dir;
  std::vector<fs::path> files;
  for (int i = 0; i < 3; ++i) {
    files.push_back(dir / testing::numbered("f", i, ".txt"));
    write_file(files.back(), testing::numbered("key ", i));
  }
  const struct {
    std::string name;
    std::vector<int> selected;
    // In the second case rows 1 and 2 are selected while the focus is on row 0. The focused row
    // does not count there, and row 1, the first selected, is shown.
    int focus;
    int shown;
  } cases[] = {
      {"focus on a selected row", {0, 2}, 2, 2},
      {"focus on a row not selected", {1, 2}, 0, 1},
      {"one row", {1}, 1, 1},
  };
  BatchTextTool& app = make_in(dir.path(), "key", "k");
  put_rows(files);
  show_preview_tab();
  for (const auto& c : cases) {
    // The focus is placed before the selection is made, so it is already there when the selection
    // makes the tab choose its row.
    interp_->call(app.tree, "focus", app.row_id(files[static_cast<std::size_t>(c.focus)]));
    std::vector<fs::path> rows;
    for (int i : c.selected) rows.push_back(files[static_cast<std::size_t>(i)]);
    select(rows);
    wait_preview();
    EXPECT_EQ(
        preview_line(1).find("路径：" + display_path(files[static_cast<std::size_t>(c.shown)])), 0u)
        << c.name << ": " << preview();
  }
}

// The tree's own keys change the selection; the preview follows them.
TEST_F(PreviewTabTest, ThePreviewFollowsTheTreeKeys) {
  testing::TempDir dir;
  const fs::path a = dir / "a.txt";
  const fs::path b = dir / "b.txt";
  write_file(a, "key\n");
  write_file(b, "key\n");
  BatchTextTool& app = make_in(dir.path(), "key", "k");
  put_rows({a, b});
  show_preview_tab();
  const auto press = [&](const char* key) {
    interp_->call("focus", "-force", app.tree);
    update();
    interp_->call("event", "generate", app.tree, key);
    update();
    wait_preview();
  };
  // The steps share one window and build on each other. From no selection Down reaches the first
  // row, Down again the second and Up the first, and Delete leaves nothing selected.
  const struct {
    const char* key;
    std::string first_line;
  } steps[] = {
      {"<Down>", "路径：" + display_path(a)},
      {"<Down>", "路径：" + display_path(b)},
      {"<Up>", "路径：" + display_path(a)},
      {"<Delete>", std::string(NO_SELECTION)},
  };
  for (const auto& step : steps) {
    press(step.key);
    // Only as much of the line as the expected text is long is compared, since the header goes on
    // after the path.
    EXPECT_EQ(preview_line(1).substr(0, step.first_line.size()), step.first_line) << step.key;
  }
}

TEST_F(PreviewTabTest, WhatThePreviewShowsInsteadOfChanges) {
  testing::TempDir dir;
  const fs::path file = dir / "a.txt";
  write_file(file, "key\n");
  const struct {
    std::string name;
    // Runs after the rows are listed and before one is selected. put_rows clears results_from_run,
    // so a change made earlier would be lost, and with nothing selected a change of the form costs
    // no preview.
    std::function<void(BatchTextTool&)> setup;
    std::string shown;  // the first line
    bool works;         // a preview is worked out
  } cases[] = {
      {"no selection", [](BatchTextTool&) {}, std::string(NO_SELECTION), false},
      {"a run's copies", [](BatchTextTool& a) { a.results_from_run = true; },
       "结果区列出的是上次执行导出的副本，请重新扫描后再预览。", false},
      {"no keyword", [](BatchTextTool& a) { a.set_var("find_var", ""); }, "请填写查找内容。",
       false},
      {"find only", [](BatchTextTool& a) { a.set_var("operation_var", "find"); },
       "“仅查找（预览）”请使用“扫描预览”。", false},
      {"a job running", [](BatchTextTool& a) { a.worker_running = true; },
       "路径：" + display_path(file), true},
      // An add uses no keyword, so a find field that is no valid pattern does not matter, and
      // an empty add text asks nothing.
      {"an add beside a broken pattern",
       [](BatchTextTool& a) {
         a.set_var("operation_var", "add_end");
         a.set_flag("use_regex_var", true);
         a.set_var("find_var", "(");
       },
       "路径：" + display_path(file), true},
      {"an empty add", [](BatchTextTool& a) { a.set_var("operation_var", "add_start"); },
       "路径：" + display_path(file), true},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    BatchTextTool& app = make_in(dir.path(), "key", "k");
    const auto calls = std::make_shared<std::atomic<int>>(0);
    app.preview_job = counting(calls);
    put_rows({file});
    show_preview_tab();
    c.setup(app);
    // The case is recognised by its name, so renaming it would make it select the row.
    if (c.name != "no selection") select({file});
    wait_preview();
    EXPECT_EQ(preview_line(1).substr(0, c.shown.size()), c.shown) << c.name << ": " << preview();
    // A refusal must not call the preview body at all, and a preview that is made must call it
    // exactly once.
    EXPECT_EQ(*calls, c.works ? 1 : 0) << c.name;
    EXPECT_TRUE(boxes().empty()) << c.name;
  }
}

TEST_F(PreviewTabTest, APreviewThatCannotBeMadeSaysWhy) {
  testing::TempDir dir;
  const fs::path file = dir / "a.txt";
  write_file(file, "key\n");
  // The first two cases throw the same type. The Chinese message is shown as it stands, while the
  // library's English one is replaced by a general text.
  const struct {
    std::string name;
    std::function<void()> fail;
    std::string shown;
  } cases[] = {
      {"a failure in Chinese", [] { throw std::runtime_error("读取中断"); },
       "无法生成预览：读取中断"},
      {"a library's failure", [] { throw std::runtime_error("vector::reserve"); },
       "无法生成预览：程序内部错误"},
      {"no memory", [] { throw std::bad_alloc(); }, "无法生成预览：内存不足"},
      {"not an exception", [] { throw 7; }, "无法生成预览：程序内部错误"},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    BatchTextTool& app = make_in(dir.path(), "key", "k");
    app.preview_job = [fail = c.fail](const fs::path&, const JobSettings&,
                                      const KeywordMatcher&) -> ChangePreview {
      // Each `fail` throws, so the return below it is there only to give the lambda a value on
      // every path.
      fail();
      return {};
    };
    put_rows({file});
    show_preview_tab();
    select({file});
    wait_preview();
    // The whole text is compared, so a header or anything left of an earlier text would fail the
    // test.
    EXPECT_EQ(preview(), c.shown) << c.name;
  }
}

// With the log in front nothing is worked out; showing the tab previews with the form as it is
// then.
TEST_F(PreviewTabTest, APreviewIsWorkedOutOnlyWhileItsTabShows) {
  testing::TempDir dir;
  const fs::path a = dir / "a.txt";
  const fs::path b = dir / "b.txt";
  write_file(a, "key\n");
  write_file(b, "key\nkey\n");
  BatchTextTool& app = make_in(dir.path(), "key", "first");
  const auto calls = std::make_shared<std::atomic<int>>(0);
  app.preview_job = counting(calls);
  put_rows({a, b});
  select({a});
  // Gives a preview started by mistake the time to show up in the counter before it is checked for
  // zero.
  pump(100);
  EXPECT_EQ(*calls, 0);
  EXPECT_EQ(preview(), "");

  // Changed while the log is in front. The one preview made afterwards must use "second", so
  // "first" is never worked out.
  app.set_var("replace_var", "second");
  show_preview_tab();
  wait_preview();
  EXPECT_EQ(*calls, 1);
  EXPECT_EQ(tagged(PREVIEW_TAG_INSERTED), std::vector<std::string>{"second"});

  show_log_tab();
  select({b});
  pump(100);
  EXPECT_EQ(*calls, 1);
  show_preview_tab();
  wait_preview();
  EXPECT_EQ(*calls, 2);
  // The second file holds the keyword twice, so two insertions show that the row selected behind
  // the log is the one previewed.
  EXPECT_EQ(tagged(PREVIEW_TAG_INSERTED), (std::vector<std::string>{"second", "second"}));

  // The rows going away takes the preview with them.
  app.clear_results();
  update();
  // The emptied list leaves nothing selected, so the tab falls back to its hint without another
  // preview.
  EXPECT_EQ(preview(), NO_SELECTION);
}

// A newer selection stops the preview in progress (or, when that one does not listen, drops its
// result): only the newest is ever shown.
TEST_F(PreviewTabTest, ANewSelectionReplacesThePreviewInProgress) {
  testing::TempDir dir;
  const fs::path slow = dir / "slow.txt";
  const fs::path quick = dir / "quick.txt";
  write_file(slow, "key\n");
  write_file(quick, "key\n");
  const struct {
    std::string name;
    bool slow_listens;  // the slow preview gives way to its stop flag
  } cases[] = {{"stopped", true}, {"late result dropped", false}};
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    // Shared with the preview body, because a slow preview may still be running on its thread when
    // this pass of the loop has ended.
    struct State {
      std::atomic<bool> slow_started{false};
      std::atomic<bool> slow_stopped{false};
      std::atomic<bool> release{false};
    };
    const auto state = std::make_shared<State>();
    BatchTextTool& app = make_in(dir.path(), "key", "k");
    app.preview_job = [state, listens = c.slow_listens, slow](const fs::path& path,
                                                              const JobSettings& settings,
                                                              const KeywordMatcher& matcher) {
      if (path != slow) {
        // Slower than a poll, so a result of the slow one kept by mistake would be shown.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        return preview_changes(path, settings, matcher);
      }
      state->slow_started = true;
      // The bound lets the thread end by itself should the test fail before it sets `release`.
      const Clock::time_point end = Clock::now() + std::chrono::seconds(20);
      while (!state->release && Clock::now() < end) {
        if (listens) {
          try {
            // Throws JobStopped once this preview has been asked to stop. The exception is noted
            // and thrown on, so the caller still sees that the job was stopped.
            stop_point();
          } catch (const JobStopped&) {
            state->slow_stopped = true;
            throw;
          }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      ChangePreview late;
      late.path = path;
      // This word would appear in the header if the late result were ever displayed, which is what
      // the check on the lines seen looks for.
      late.operation = "SLOW";
      return late;
    };
    put_rows({slow, quick});
    show_preview_tab();
    select({slow});
    // No events run while this waits, so the preview must already have been started by the update
    // in select.
    wait_for([&] { return state->slow_started.load(); });
    EXPECT_EQ(preview(), WORKING) << c.name;
    select({quick});
    if (c.slow_listens) {
      wait_for([&] { return state->slow_stopped.load(); });
      EXPECT_TRUE(state->slow_stopped) << c.name;
    } else {
      // Released only after the other row is selected, so the late result arrives while the newer
      // preview is still in its 150 ms sleep.
      state->release = true;
    }
    std::vector<std::string> seen;
    const Clock::time_point end = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < end && (seen.empty() || seen.back() == WORKING)) {
      pump(5);
      // The first line is recorded after each pump, so a wrong result that was shown only briefly
      // and then replaced is caught as well.
      seen.push_back(preview_line(1));
    }
    pump(100);
    seen.push_back(preview_line(1));
    for (const std::string& line : seen) {
      EXPECT_EQ(line.find("SLOW"), std::string::npos) << c.name;
    }
    EXPECT_EQ(preview_line(1).find("路径：" + display_path(quick)), 0u) << c.name << preview();
    // Frees the slow preview if it is still running, so its thread does not go on until its time
    // limit.
    state->release = true;
  }
}

// Every way of changing a setting the run uses makes the preview shown out of date at once, and
// a new one follows with the form as it is then.
TEST_F(PreviewTabTest, ThePreviewFollowsTheForm) {
  testing::TempDir dir;
  const fs::path file = dir / "a.txt";
  // A CR LF and an LF: whichever the platform's separator is, a run rewrites one of them.
  write_file(file, "hello world\r\nHello world\n");
  const struct {
    std::string name;
    // The changes that type or look for a check button capture the fixture for its helpers. The
    // app is passed in, since each pass builds a new one.
    std::function<void(BatchTextTool&)> change;
    // Case matters by default, so "hello" is found once in the two lines. Unticking the box also
    // finds "Hello", which gives two insertions.
    std::vector<std::string> inserted;  // what the new preview marks as inserted
    std::string first_line;             // how the new preview starts
    // False where the run would leave the separators alone: when the box keeps them, when nothing
    // matches, and when the tab shows a message instead of a header.
    bool breaks_named;                  // its header names the separators the run rewrites
  } cases[] = {
      {"typing into the replace field",
       [this](BatchTextTool& a) {
         a.interp().call(a.replace_entry, "delete", 0, "end");
         type(a.replace_entry, "BYE");
       },
       {"BYE"},
       "路径：",
       true},
      {"pasting into the replace field",
       [this](BatchTextTool& a) {
         // Appending adds to what the clipboard holds, so it is emptied first.
         a.interp().call("clipboard", "clear");
         a.interp().call("clipboard", "append", "BYE");
         // The insertion cursor is put behind the existing "HI", so pasting "BYE" gives "HIBYE".
         a.interp().call(a.replace_entry, "icursor", "end");
         interp_->call("event", "generate", a.replace_entry, "<<Paste>>");
       },
       {"HIBYE"},
       "路径：",
       true},
      {"unticking the case box",
       [this](BatchTextTool& a) { a.interp().call(check_button_of("match_case_var"), "invoke"); },
       {"HI", "HI"},
       "路径：",
       true},
      {"typing a replacement, then unticking the case box",
       [this](BatchTextTool& a) {
         // Two settings change one after the other. The new preview must reflect both: "BYE" as
         // the replacement, and two hits because case no longer matters.
         a.interp().call(a.replace_entry, "delete", 0, "end");
         type(a.replace_entry, "BYE");
         a.interp().call(check_button_of("match_case_var"), "invoke");
       },
       {"BYE", "BYE"},
       "路径：",
       true},
      {"ticking the line-break box",
       [this](BatchTextTool& a) {
         a.interp().call(check_button_of("keep_line_breaks_var"), "invoke");
       },
       {"HI"},
       "路径：",
       false},
      {"ticking the DOCX parts box",
       [this](BatchTextTool& a) {
         // This setting makes no difference to a text file, but the old preview is still marked
         // and worked out again, with the same result.
         a.interp().call(check_button_of("docx_all_parts_var"), "invoke");
       },
       {"HI"},
       "路径：",
       true},
      {"choosing another operation",
       [](BatchTextTool& a) {
         a.set_var("operation_display_var", "结尾添加");
         // ttk sends this event when the user picks an entry, not when the variable is set from
         // code, so it is generated here to take the same path as a real choice.
         a.interp().call("event", "generate", a.operation_combo, "<<ComboboxSelected>>");
         a.set_var("add_var", "END");
       },
       {"END"},
       "路径：",
       true},
      {"a find text set by code",
       [](BatchTextTool& a) { a.set_var("find_var", "world"); },
       {"HI", "HI"},
       "路径：",
       true},
      {"a regular expression",
       [](BatchTextTool& a) {
         a.set_flag("use_regex_var", true);
         a.set_var("find_var", "[Hh]ello");
       },
       {"HI", "HI"},
       "路径：",
       true},
      {"a whole word that no longer matches",
       [](BatchTextTool& a) {
         // "hell" stands only inside "hello", so as a whole word it matches nothing. The file
         // would not be rewritten, and no separators are named.
         a.set_var("find_var", "hell");
         a.set_flag("whole_word_var", true);
       },
       {},
       "路径：",
       false},
      {"the find field emptied",
       [](BatchTextTool& a) { a.set_var("find_var", ""); },
       {},
       "请填写查找内容。",
       false},
      {"a file type the file is not of",
       [](BatchTextTool& a) { a.set_var("file_type_var", "MD"); },
       {},
       std::string(OUT_OF_SCOPE),
       false},
      {"a name filter typed that leaves the file out",
       [this](BatchTextTool& a) { type(a.name_text, "b"); },
       {},
       std::string(OUT_OF_SCOPE),
       false},
      {"a name filter pasted that keeps the file",
       [](BatchTextTool& a) { a.interp().call(a.name_text, "insert", "1.0", "a.t"); },
       {"HI"},
       "路径：",
       true},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    BatchTextTool& app = make_in(dir.path(), "hello", "HI");
    put_rows({file});
    show_preview_tab();
    select({file});
    wait_preview();
    // Shows that the preview before the change is the expected one; without that, the checks on
    // the mark and on the new preview would mean little.
    ASSERT_EQ(tagged(PREVIEW_TAG_INSERTED), std::vector<std::string>{"HI"}) << c.name;
    const std::string shown = preview();

    c.change(app);
    // A single update, without waiting, shows the mark before the new preview can take its place.
    update();
    // The old preview stays in view below the mark, greyed, until the new one arrives.
    EXPECT_EQ(preview_line(1), OUT_OF_DATE) << c.name << ": " << preview();
    EXPECT_EQ(preview(), std::string(OUT_OF_DATE) + "\n" + shown) << c.name;
    // The tag reaches to the very end of the widget, including the final newline that preview()
    // leaves out, hence the added line feed.
    EXPECT_EQ(tagged(PREVIEW_TAG_STALE), std::vector<std::string>{preview() + "\n"}) << c.name;

    wait_fresh();
    EXPECT_TRUE(tagged(PREVIEW_TAG_STALE).empty()) << c.name;
    EXPECT_TRUE(preview_line(1).starts_with(c.first_line)) << c.name << ": " << preview();
    EXPECT_EQ(tagged(PREVIEW_TAG_INSERTED), c.inserted) << c.name << ": " << preview();
    // The header mentions separators only when the run rewrites them, so finding the word at all
    // is enough to tell the cases apart.
    EXPECT_EQ(preview_line(1).find("换行符") != std::string::npos, c.breaks_named)
        << c.name << ": " << preview_line(1);
  }
}

// A preview worked out for settings the form no longer holds is never shown, whether it was the
// first one or a recompute after an earlier change.
TEST_F(PreviewTabTest, APreviewForOlderSettingsIsDropped) {
  testing::TempDir dir;
  const fs::path file = dir / "a.txt";
  write_file(file, "key\n");
  const struct {
    std::string name;
    std::vector<std::string> replacements;  // set one after the other; all but the last are slow
  } cases[] = {
      {"the first preview in progress", {"OLD", "NEW"}},
      {"a recompute in progress", {"FIRST", "OLD", "NEW"}},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    struct State {
      std::atomic<bool> slow_started{false};
      std::atomic<bool> release{false};
    };
    const auto state = std::make_shared<State>();
    // The window starts with the first replacement already in the form; the loop below sets the
    // others.
    BatchTextTool& app = make_in(dir.path(), "key", c.replacements.front());
    // Only "OLD" is slow, and it does not listen to its stop flag, so its result does arrive.
    app.preview_job = [state](const fs::path& path, const JobSettings& settings,
                              const KeywordMatcher& matcher) {
      if (settings.replace_text == "OLD") {
        state->slow_started = true;
        const Clock::time_point end = Clock::now() + std::chrono::seconds(20);
        while (!state->release && Clock::now() < end) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
      return preview_changes(path, settings, matcher);
    };
    put_rows({file});
    show_preview_tab();
    select({file});
    // With FIRST, OLD, NEW the first pass waits for FIRST to be shown, sets OLD and waits until it
    // is being worked out. The second pass sets NEW at once, because OLD cannot finish before
    // `release` is set.
    for (std::size_t i = 1; i < c.replacements.size(); ++i) {
      if (c.replacements[i - 1] != "OLD") wait_fresh();
      app.set_var("replace_var", c.replacements[i]);
      if (c.replacements[i] == "OLD") {
        // The condition pumps events itself, because a recompute is started from the event loop
        // after the change has rested. Merely sleeping would never let it begin.
        wait_for([&] {
          update();
          return state->slow_started.load();
        });
      }
    }
    ASSERT_TRUE(state->slow_started) << c.name;
    // Set only now, when the form holds NEW, so the result for OLD arrives for settings that are
    // no longer current.
    state->release = true;
    std::vector<std::string> seen;
    const Clock::time_point end = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < end &&
           (seen.empty() || seen.back() == OUT_OF_DATE || seen.back() == WORKING)) {
      pump(5);
      seen.push_back(preview_line(1));
      // Checked after each pump and not just at the end, since a wrong result could be replaced by
      // the right one soon afterwards.
      for (const std::string& text : tagged(PREVIEW_TAG_INSERTED)) {
        EXPECT_NE(text, "OLD") << c.name << " (the old result shown)";
      }
    }
    // Leaves time for a late result to arrive after the right one and overwrite it.
    pump(100);
    EXPECT_EQ(tagged(PREVIEW_TAG_INSERTED), std::vector<std::string>{"NEW"}) << c.name;
    EXPECT_TRUE(tagged(PREVIEW_TAG_STALE).empty()) << c.name;
  }
}

// Typing a word costs one preview, not one per key; behind the log a change costs none until the
// tab shows again.
TEST_F(PreviewTabTest, AChangeIsWorkedOutOnceTheFormRestsAndOnlyWhileTheTabShows) {
  testing::TempDir dir;
  const fs::path file = dir / "a.txt";
  write_file(file, "key\n");
  BatchTextTool& app = make_in(dir.path(), "key", "");
  const auto calls = std::make_shared<std::atomic<int>>(0);
  app.preview_job = counting(calls);
  put_rows({file});
  show_preview_tab();
  select({file});
  wait_preview();
  // The later counts build on this one: 2 after the typing and 3 after the tab is shown again.
  ASSERT_EQ(*calls, 1);

  // Five key presses change the field five times, yet only one more preview may follow.
  type(app.replace_entry, "typed");
  update();
  EXPECT_EQ(preview_line(1), OUT_OF_DATE);
  wait_fresh();
  EXPECT_EQ(*calls, 2);
  EXPECT_EQ(tagged(PREVIEW_TAG_INSERTED), std::vector<std::string>{"typed"});

  show_log_tab();
  app.set_var("replace_var", "behind");
  // Twice the settling time is long enough for a recompute to start if the hidden tab did not hold
  // it back.
  pump(2 * PREVIEW_SETTLE_MS);
  EXPECT_EQ(*calls, 2);
  show_preview_tab();
  wait_preview();
  EXPECT_EQ(*calls, 3);
  EXPECT_EQ(tagged(PREVIEW_TAG_INSERTED), std::vector<std::string>{"behind"});
}

// An add shows the line the text joins before and after, with no empty line between them.
TEST_F(PreviewTabTest, AnAddShowsTheLineItJoinsWithoutAnEmptyLine) {
  testing::TempDir dir;
  const struct {
    std::string name;
    std::string bytes;
    std::string operation;
    // After a final line break the added text stands on a line of its own, so "last" is followed
    // by "END". Without a break it joins the line, and "only" becomes "onlyEND".
    std::vector<std::string> lines;  // the preview after its header
  } cases[] = {
      {"end after a final break",
       "first\nlast\n",
       "add_end",
       {"第 2 行", "改前：last", "改后：last", "END"}},
      {"end after a final CR LF",
       "first\r\nlast\r\n",
       "add_end",
       {"第 2 行", "改前：last", "改后：last", "END"}},
      {"end without any break", "only", "add_end", {"第 1 行", "改前：only", "改后：onlyEND"}},
      {"start before a first break", "\nsecond\n", "add_start", {"第 1 行", "改前：", "改后：END"}},
      {"start of a line",
       "first\r\nsecond\r\n",
       "add_start",
       {"第 1 行", "改前：first", "改后：ENDfirst"}},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    const fs::path file = dir / "a.txt";
    write_file(file, c.bytes);
    // The find and replace texts stay empty, as an add uses neither of them.
    BatchTextTool& app = make_in(dir.path(), "", "");
    app.set_var("operation_var", c.operation);
    app.set_var("add_var", "END");
    put_rows({file});
    show_preview_tab();
    select({file});
    wait_preview();
    const std::string content = preview();
    std::string expected;
    // Each line gets its line feed in front, because the compared part of the preview starts at
    // the line feed that ends the header, as in "\n第 1 行\n改前：only\n改后：onlyEND".
    for (const std::string& line : c.lines) expected += "\n" + line;
    EXPECT_EQ(content.substr(content.find('\n')), expected) << c.name << ": " << content;
    EXPECT_EQ(tagged(PREVIEW_TAG_INSERTED), std::vector<std::string>{"END"}) << c.name;
  }
}

TEST_F(PreviewTabTest, DestroyingTheWindowStopsAPreviewWithoutWaitingForIt) {
  testing::TempDir dir;
  const fs::path file = dir / "a.txt";
  write_file(file, "key\n");
  const auto started = std::make_shared<std::atomic<bool>>(false);
  const auto stopped = std::make_shared<std::atomic<bool>>(false);
  BatchTextTool& app = make_in(dir.path(), "key", "k");
  // This body has no time limit and ends only through its stop flag, so the test passes only if
  // destroying the window sets that flag.
  app.preview_job = [started, stopped](const fs::path&, const JobSettings&,
                                       const KeywordMatcher&) -> ChangePreview {
    *started = true;
    try {
      for (;;) {
        stop_point();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    } catch (const JobStopped&) {
      *stopped = true;
      throw;
    }
  };
  put_rows({file});
  show_preview_tab();
  select({file});
  wait_for([&] { return started->load(); });
  // The body is still looping at this point, so a destructor that waited for it before asking it
  // to stop would hang here. The reference `app` must not be used after this line.
  app_.reset();
  // The worker thread sets this flag by itself, so no events are needed, and there is no window
  // left to pump for.
  wait_for([&] { return stopped->load(); });
  EXPECT_TRUE(*stopped);
  pump(50);  // the preview poll is gone with the window
}

TEST_F(PreviewTabTest, ShowsTheFirstTwoHundredHitsAndCountsTheRest) {
  testing::TempDir dir;
  const fs::path file = dir / "many.txt";
  std::string text;
  for (int i = 1; i <= 250; ++i) text += testing::numbered("line ", i, " key\n");
  write_file(file, text);
  make_in(dir.path(), "key", "k");
  put_rows({file});
  show_preview_tab();
  select({file});
  wait_preview();
  // The header counts all the hits, including the 50 that are not listed.
  EXPECT_NE(preview_line(1).find("命中：250 处"), std::string::npos) << preview_line(1);
  EXPECT_EQ(tagged(PREVIEW_TAG_REMOVED).size(), PREVIEW_HIT_LIMIT);
  EXPECT_TRUE(shows("第 200 行"));
  EXPECT_FALSE(shows("第 201 行"));
  const std::string content = preview();
  // Reads the text behind the last line feed, so the note on the remaining hits, 250 - 200 = 50,
  // must be the last line.
  EXPECT_EQ(content.substr(content.rfind('\n') + 1), "还有 50 处未显示");
}

// A file the run would fail on shows the run's reason. GBK text is written as GBK also where the
// encoding detector reads it as GB18030, so it cannot hold an emoji; plain ASCII text holds no
// Chinese.
TEST_F(PreviewTabTest, AFileTheRunWouldFailOnShowsWhy) {
  testing::TempDir dir;
  const std::string gbk = encode_text(
      "这是一个用国标编码保存的中文文件，里面有关键词旧公司名称，还有别的文字。\n", "gbk");
  // Makes sure the sample really is in GBK before anything is concluded from it; the same text in
  // UTF-8 would hold other bytes and could take the emoji.
  ASSERT_NE(gbk.find("\xd6\xd0\xce\xc4"), std::string::npos);  // 中文
  const struct {
    std::string name;
    std::string file;
    std::string bytes;
    std::string find;
    std::string with;
    // The ASCII case is expected to fail only when HAS_CHARDET is true. Otherwise the replacement
    // is expected to go in and to be marked as inserted.
    bool fails;
  } cases[] = {
      {"gbk cannot hold an emoji", "g.txt", gbk, "旧公司名称", "新😀", true},
      {"ascii cannot hold chinese", "a.txt", "plain key text\n", "key", "新", HAS_CHARDET},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    const fs::path file = dir / c.file;
    write_file(file, c.bytes);
    make_in(dir.path(), c.find, c.with);
    put_rows({file});
    show_preview_tab();
    select({file});
    wait_preview();
    EXPECT_EQ(preview_line(1).find("路径："), 0u) << c.name << ": " << preview();
    EXPECT_EQ(preview_line(2).starts_with("执行时将失败："), c.fails)
        << c.name << ": " << preview();
    if (c.fails) {
      // The line must be longer than its fixed opening, so an empty reason fails the test without
      // its wording being fixed here.
      EXPECT_GT(preview_line(2).size(), std::string("执行时将失败：").size()) << c.name;
      EXPECT_FALSE(shows("改后：")) << c.name;
      EXPECT_FALSE(shows("此文件没有需要修改的内容。")) << c.name;
    } else {
      EXPECT_EQ(tagged(PREVIEW_TAG_INSERTED), std::vector<std::string>{c.with}) << c.name;
    }
  }
}

// The one timed check: the event loop keeps running while a 50 MB file is previewed.
TEST_F(PreviewTabTest, ALargeFileDoesNotStallTheWindow) {
  testing::TempDir dir;
  const fs::path file = dir / "large.txt";
  const std::string line = "这是一行普通的中文文本，其中有关键词 key 和一些别的文字。\n";
  std::string text;
  // The loop stops at the first size of 52,428,800 bytes or more, so it overshoots by less than
  // one line. Reserving one line more avoids any reallocation.
  text.reserve((std::size_t{50} << 20) + line.size());
  while (text.size() < (std::size_t{50} << 20)) text += line;
  write_file(file, text);
  // The text consists of whole lines with the keyword once in each, so the division is exact and
  // the result is also the number of hits.
  const std::size_t lines = text.size() / line.size();
  // Clearing alone keeps the memory, so shrinking asks for some 50 MB to be given back before the
  // preview reads the file.
  text.clear();
  text.shrink_to_fit();
  make_in(dir.path(), "key", "钥匙");
  put_rows({file});
  show_preview_tab();
  // A Tcl timer notes the time and sets itself again every 10 ms. It can run only when the event
  // loop does, so a long gap between two notes is a time when the window stood still.
  interp_->script(
      "set ::ticks {}\n"
      "proc ::tick {} { lappend ::ticks [clock milliseconds]; set ::tick_id [after 10 ::tick] }\n"
      "::tick");
  // Taken before the selection, so the time spent starting the preview is measured too.
  const Clock::time_point start = Clock::now();
  select({file});
  const Clock::time_point end = start + std::chrono::seconds(120);
  // The loop is written out because wait_preview gives up after 60 seconds, while this file is
  // allowed 120.
  while (preview() == WORKING && Clock::now() < end) {
    update();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Cancels the pending timer and adds a closing time, so a stall after the last tick, such as
  // while the result is put in the widget, is measured as well.
  interp_->script("after cancel $::tick_id; lappend ::ticks [clock milliseconds]");
  std::int64_t longest = 0;
  const auto ticks = interp_->to_list(interp_->get_var("ticks"));
  // Starts at 1 because each time is compared with the one before it. Times of 100, 110 and 350
  // give gaps of 10 and 240, so the longest is 240 ms.
  for (std::size_t i = 1; i < ticks.size(); ++i) {
    longest = std::max(longest, interp_->to_int(ticks[i]) - interp_->to_int(ticks[i - 1]));
  }
  std::printf("50 MB preview: %.2f s, %zu ticks, longest gap %lld ms\n", seconds, ticks.size(),
              static_cast<long long>(longest));
  EXPECT_LT(longest, 300);
  EXPECT_EQ(preview_line(1).find("路径：" + display_path(file)), 0u) << preview_line(1);
  EXPECT_NE(preview_line(1).find("命中：" + std::to_string(lines) + " 处"), std::string::npos)
      << preview_line(1);
  // However many hits the file has, no more than the limit are put into the widget.
  EXPECT_EQ(tagged(PREVIEW_TAG_INSERTED).size(), PREVIEW_HIT_LIMIT);
  EXPECT_TRUE(shows(
      testing::numbered("还有 ", static_cast<long long>(lines - PREVIEW_HIT_LIMIT), " 处未显示")));
}

}  // namespace
}  // namespace tessivo
