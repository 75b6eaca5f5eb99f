// Checks before a job, the confirmation, the busy state, stop, the Enter key, and scans and
// runs end to end through the buttons.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <system_error>
#include <thread>

#include "engine/path_terms.h"
#include "engine/platform.h"
#include "platform_helpers.h"
#include "support/docx_builder.h"
#include "support/temp_dir.h"
#include "support/tk_fixture.h"
#include "window/job_inputs.h"

namespace tessivo {
namespace {

namespace fs = std::filesystem;
using testing::option_of;
using testing::read_file;
using testing::write_file;

class JobControlTest : public testing::TkTest {
 protected:
  // Goes through _set_root_dir instead of setting root_dir_var, because the tests also rely on the
  // export folder that follows from the root, such as src_处理结果 beside src. The reference belongs
  // to the current window, so a loop that renews the fixture must call this again.
  BatchTextTool& make_in(const fs::path& root) {
    BatchTextTool& app = make_app();
    app._set_root_dir(path_to_utf8(root));
    return app;
  }
  // A Tk text widget keeps a newline of its own at the end; "end-1c" leaves it out, so an
  // untouched log reads as "".
  std::string log_contents() { return eval_text({app_->log_text, "get", "1.0", "end-1c"}); }
  // The update after the click lets pending events run, so a quick job may already have reported
  // its end when this returns. A test that needs the state right after the click invokes the
  // button itself.
  void press(const std::string& button) {
    interp_->call(button, "invoke");
    update();
  }
  // Pumps events until the running job has delivered its summary.
  void wait_idle() {
    // The number of rounds is bounded so that a job that never reports fails the test instead of
    // hanging it.
    for (int i = 0; i < 1000 && app_->worker_running; ++i) pump(10);
    // An ASSERT in a helper leaves only the helper: the failure is recorded, but the calling test
    // carries on with its next line.
    ASSERT_FALSE(app_->worker_running);
  }
  // Boxes pile up in the Tcl variable "boxes" for the life of the window, so the result covers
  // every press so far, oldest first. Tests take back() for the newest or empty the variable
  // before the press they care about.
  std::vector<std::string> box_messages() {
    std::vector<std::string> out;
    for (const auto& box : boxes()) out.push_back(option_of(box, "-message"));
    return out;
  }
  // Each row's values joined by blanks, as they read (not quoted as a Tcl list would quote a
  // path holding '\').
  std::vector<std::string> tree_rows() {
    std::vector<std::string> rows;
    // The empty item name is the root of a ttk tree, so this yields the top-level rows in the
    // order shown.
    for (const tcl::Obj& id : interp_->to_list(interp_->call(app_->tree, "children", ""))) {
      std::string row;
      const tcl::Obj values = interp_->call(app_->tree, "item", id, "-values");
      for (const tcl::Obj& value : interp_->to_list(values)) {
        // A row with the values 待处理, 2, TXT, ASCII and a path becomes "待处理 2 TXT ASCII <path>",
        // without a blank at either end.
        if (!row.empty()) row += ' ';
        row += value.utf8();
      }
      rows.push_back(row);
    }
    return rows;
  }
  // Makes the stand-in message box answer each box with the next word of `answers`.
  void answer_in_turn(const std::string& answers) {
    // With "yes no" the first box gets "yes" and leaves "no" for the second. The procedure defined
    // here does not read box_answer, so setting that variable has no effect afterwards in the same
    // interpreter.
    interp_->set_var("box_answers", answers);
    interp_->script(
        "proc tk_messageBox {args} {\n"
        "  lappend ::boxes $args\n"
        "  set answer [lindex $::box_answers 0]\n"
        "  set ::box_answers [lrange $::box_answers 1 end]\n"
        "  return $answer\n"
        "}");
  }
  void choose_operation(const std::string& id) {
    app_->set_var("operation_var", id);
    app_->_refresh_mode_ui();
  }
  void press_enter_in(const std::string& widget) {
    // Tk hands key events to the widget that has the focus, so the focus is forced and allowed to
    // settle before Return is generated; otherwise the key could miss the widget under test.
    interp_->call("focus", "-force", widget);
    update();
    interp_->call("event", "generate", widget, "<Return>");
    update();
  }
};

// The confirmation's line for line breaks made the separator of the platform the run is on.
std::string unified_line_breaks() {
  // The parentheses around the choice are needed: + binds tighter than ==, so without them the
  // text would be joined to the separator before the comparison.
  return std::string("换行符：统一为 ") + (platform::line_separator() == "\r\n" ? "CR LF" : "LF");
}

// A job that runs until it is asked to stop, then reports a stopped summary.
JobBody until_stopped(std::string_view done_kind) {
  // The kind is copied into a string because the body runs after this function has returned, when
  // the view's characters might be gone.
  return [kind = std::string(done_kind)](const JobSettings&, const StopFlag& stop,
                                         MessageQueue& queue) {
    while (!stop.is_set()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The 3 comes back as "已检查 3 个目标文件" in the status text that BusyStateStopAndEnter expects, and
    // the final true marks the job as stopped.
    queue.post(WorkerMessage{kind, JobSummary{3, {}, true}});
  };
}

// Every check itself is tested without a window (form_checks_test); here each kind of refusal
// reaches its box and leaves the window idle.
TEST_F(JobControlTest, EveryRefusalShowsItsMessage) {
  testing::TempDir dir;
  write_file(dir / "src/a.txt", "x");
  const fs::path src = dir / "src";
  // Each setup runs on a window that already has a folder and the keyword "x", so a case needs to
  // spoil just the one thing it is about.
  const struct {
    std::string name;
    std::function<void(BatchTextTool&)> setup;
    bool scan;
    std::string icon;
    std::string message;
  } cases[] = {
      {"busy", [](BatchTextTool& a) { a.worker_running = true; }, true, "info",
       "当前有任务正在执行，请稍后。"},
      {"no root", [](BatchTextTool& a) { a.set_var("root_dir_var", " \u3000"); }, true, "warning",
       "请先选择总文件夹。"},
      {"drops gone", [&](BatchTextTool& a) { a.dropped_file_paths = {src / "gone.txt"}; }, true,
       "warning", "当前拖入文件已失效，请重新拖入或重新选择目录。"},
      {"no export",
       [](BatchTextTool& a) {
         // The flag matters: without it a blank export field is filled with the default again, as
         // AnEmptiedExportFieldShowsTheDefaultAgain shows, and this refusal would not be reached.
         a.manual_output_dir = true;
         a.set_var("output_dir_var", "  ");
       },
       true, "warning", "请先设置导出目录。"},
      {"add needs no scan", [](BatchTextTool& a) { a.set_var("operation_var", "add_end"); }, true,
       "info", "“开头添加 / 结尾添加”不需要扫描预览，请直接点击“开始执行”。"},
      {"replace without find", [](BatchTextTool& a) { a.set_var("find_var", ""); }, false,
       "warning", "请填写查找内容。"},
      {"find is for scans", [](BatchTextTool& a) { a.set_var("operation_var", "find"); }, false,
       "info", "“仅查找（预览）”请使用“扫描预览”。"},
  };
  for (const auto& c : cases) {
    // Gives the case a fresh window with no boxes and an empty log. The first pass takes down the
    // fixture that the framework set up, and the framework's closing TearDown matches the last
    // SetUp here.
    TearDown();
    SetUp();
    BatchTextTool& app = make_in(src);
    app.set_var("find_var", "x");
    c.setup(app);
    if (c.scan) {
      // Called directly and not through the button, since invoking a disabled Tk button does
      // nothing and the check would then go untested.
      app.start_scan();
    } else {
      app.start_run();
    }
    EXPECT_EQ(box_messages(), std::vector<std::string>{c.message}) << c.name;
    // The comparison above does not end the test when it fails, so this guards the access to the
    // first box.
    ASSERT_FALSE(boxes().empty()) << c.name;
    EXPECT_EQ(option_of(boxes()[0], "-icon"), c.icon) << c.name;
    // The busy case set worker_running itself with no job behind it, so the flag is still true
    // there and says nothing about a start.
    if (c.name != "busy") {
      EXPECT_FALSE(app.worker_running) << c.name;
    }
    EXPECT_EQ(log_contents(), "") << c.name;
  }
}

// Unlike the "no export" case, manual_output_dir is left alone here, so a field holding one blank
// counts as empty and gets back the text read before it was blanked.
TEST_F(JobControlTest, AnEmptiedExportFieldShowsTheDefaultAgain) {
  testing::TempDir dir;
  write_file(dir / "src/a.txt", "x");
  BatchTextTool& app = make_in(dir / "src");
  const std::string default_dir = app.var_text("output_dir_var");
  app.set_var("output_dir_var", " ");
  app.set_var("find_var", " ");
  app.start_scan();
  // The keyword is refused after the export folder was taken from the default.
  EXPECT_EQ(box_messages(), std::vector<std::string>{"请填写查找内容。"});
  EXPECT_EQ(app.var_text("output_dir_var"), default_dir);
}

// The export folder is made once every question has been answered yes, before the job starts,
// and never by a scan: a run that does not start leaves no folder behind.
TEST_F(JobControlTest, OnlyARunThatStartsMakesTheExportFolder) {
  testing::TempDir dir;
  write_file(dir / "src/a.txt", "x");
  const fs::path out = dir / "src_处理结果";
  const std::string empty_add = "添加内容为空，继续执行会写入空内容。仍要继续吗？";
  const struct {
    std::string name;
    std::string operation;
    std::string answers;  // one per question, in turn
    std::size_t questions;
    bool starts;
  } cases[] = {
      {"no to the confirmation", "replace", "no", 1, false},
      {"no to the empty add text", "add_start", "no", 1, false},
      {"yes to the empty add text, no to the confirmation", "add_start", "yes no", 2, false},
      {"yes to the confirmation", "replace", "yes", 1, true},
      {"yes to both", "add_start", "yes yes", 2, true},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    // The folder outlives the window: one made by a case that starts would make the checks for its
    // absence fail in a later case.
    fs::remove_all(out);
    BatchTextTool& app = make_in(dir / "src");
    // A scan writes nothing, whatever it is refused for.
    app.set_var("operation_var", "add_start");
    // An add operation has no preview, so this press brings one refusal box and no job.
    press(app.scan_button);
    ASSERT_EQ(box_messages().size(), 1u) << c.name;
    EXPECT_FALSE(fs::exists(out)) << c.name;

    choose_operation(c.operation);
    app.set_var("find_var", "x");
    app.set_var("replace_var", "y");
    app.set_var("add_var", "");
    // Shared with the job, which outlives this pass of the loop.
    const auto folder_at_start = std::make_shared<std::atomic<int>>(-1);
    // The body posts no closing message, so worker_running stays true once the job has started and
    // can be compared with c.starts without a race. It also means wait_idle would not succeed
    // here. The shared number is -1 until the body runs, then 1 if the folder exists and 0 if not.
    app.run_job = [folder_at_start](const JobSettings& settings, const StopFlag&, MessageQueue&) {
      *folder_at_start = fs::is_directory(settings.output_dir) ? 1 : 0;
    };
    // Drops the box of the refused scan, so the count below covers the run's questions alone.
    interp_->set_var("boxes", "");
    answer_in_turn(c.answers);
    press(app.run_button);
    // For "yes no" with add_start, the "yes" goes to the empty-text question and the "no" to the
    // confirmation: two boxes, no folder and no job. A single "no" ends it after the first box.
    ASSERT_EQ(boxes().size(), c.questions) << c.name;
    // The add question comes first, and the confirmation last unless the add question was
    // answered no.
    const bool asks_add = c.operation == "add_start";
    if (asks_add) {
      EXPECT_EQ(box_messages()[0], empty_add) << c.name;
    }
    if (!asks_add || c.questions == 2) {
      EXPECT_TRUE(box_messages().back().starts_with("确认开始执行吗？")) << c.name;
    }
    // Checked as soon as the press returns, so the folder has to be made while the click is
    // handled and not later by the job.
    EXPECT_EQ(fs::is_directory(out), c.starts) << c.name;
    EXPECT_EQ(app.worker_running, c.starts) << c.name;
    // A refused run must leave the log empty too; the wait below is only for jobs that start.
    if (!c.starts) {
      EXPECT_EQ(log_contents(), "") << c.name;
      continue;
    }
    // Waits for the body to leave its mark, as no summary will arrive to wait for. If it never
    // runs, the value stays -1 and the check below fails.
    for (int i = 0; i < 500 && *folder_at_start < 0; ++i) pump(10);
    EXPECT_EQ(*folder_at_start, 1) << c.name << ": the folder must be there when the job starts";
  }
}

TEST_F(JobControlTest, AnExportFolderThatCannotBeMadeIsReportedAndAScanStillRuns) {
  testing::TempDir dir;
  write_file(dir / "blocker", "x");
  // A source name that fits, whose default export folder name does not (over 255 bytes, and
  // over the 255 UTF-16 units Windows counts).
  const std::string long_name(252, 'a');
  // Wine 8 reports such a name as a missing file, so there the reason cannot be the one asked for.
  std::error_code too_long;
  // Tries the name on this system: 252 letters and the suffix make 265 bytes in UTF-8, or 257
  // UTF-16 units, while the 252 letters alone fit in 255. The overload with an error code keeps a
  // refusal from being thrown as an exception.
  fs::create_directory(dir / (long_name + "_处理结果"), too_long);
  // Comparing with std::errc lets the POSIX and the Windows error code for this condition both
  // match.
  const bool too_long_refused = too_long == std::errc::filename_too_long;
  const struct {
    std::string name;
    fs::path src;
    std::string output;  // empty: the default export folder
    std::string reason;
    bool needs_permissions;
  } cases[] = {
      {"a file in the way", dir / "src", path_to_utf8(dir / "blocker"), "不是文件夹", false},
      {"a file as a parent", dir / "src", path_to_utf8(dir / "blocker/out"), "不是文件夹", false},
      {"a name too long", dir / long_name, "", "文件名过长", false},
      {"a parent not writable", dir / "locked/src", "", "权限不足", true},
  };
  for (const auto& c : cases) {
    // Taking away write permission hinders nobody where the bits do not bind the user, as with
    // root on POSIX, so the case would prove nothing there.
    if (c.needs_permissions && !testing::permission_bits_bind()) continue;
    if (c.src == dir / long_name && !too_long_refused) continue;
    TearDown();
    SetUp();
    write_file(c.src / "a.txt", "x");
    if (c.needs_permissions) {
      // Done after the source file is written, because nothing new can be made in the folder
      // afterwards. Only the parent is locked: src inside it stays readable, but its default
      // export folder would have to be created beside it, in the locked folder.
      fs::permissions(dir / "locked", fs::perms::owner_write, fs::perm_options::remove);
    }
    BatchTextTool& app = make_in(c.src);
    // Cases without an output of their own keep the default, which is then read back so that the
    // expected message names the folder really tried.
    if (!c.output.empty()) app.set_var("output_dir_var", c.output);
    const std::string output = app.var_text("output_dir_var");
    app.set_var("find_var", "x");
    app.set_var("replace_var", "y");
    // Shared with the job, which would outlive this pass of the loop if it were ever started.
    const auto started = std::make_shared<std::atomic<bool>>(false);
    app.run_job = [started](const JobSettings&, const StopFlag&, MessageQueue&) {
      *started = true;
    };
    interp_->set_var("box_answer", "yes");
    press(app.run_button);
    // Made once the run is confirmed, so its error follows the confirmation.
    ASSERT_EQ(boxes().size(), 2u) << c.name;
    // Box 0 is the question and box 1 the error, since the folder is attempted only after the
    // "yes".
    EXPECT_TRUE(box_messages()[0].starts_with("确认开始执行吗？")) << c.name;
    EXPECT_EQ(option_of(boxes()[1], "-icon"), "error") << c.name;
    EXPECT_EQ(option_of(boxes()[1], "-title"), APP_TITLE) << c.name;
    EXPECT_EQ(box_messages()[1],
              "无法创建导出目录：" + display_path(path_from_utf8(output)) + "\n\n原因：" + c.reason)
        << c.name;
    // A failed start has to leave the window as it was: idle, ready, with the run button usable
    // and nothing logged.
    EXPECT_FALSE(app.worker_running) << c.name;
    EXPECT_EQ(app.var_text("status_var"), STATUS_READY) << c.name;
    EXPECT_EQ(eval_text({app.run_button, "cget", "-state"}), "normal") << c.name;
    EXPECT_EQ(log_contents(), "") << c.name;

    // A scan needs no export folder.
    press(app.scan_button);
    wait_idle();
    EXPECT_EQ(app.var_text("status_var"), "扫描完成：检查 1 个目标文件，命中 1 个文件") << c.name;
    // Still the two boxes of the run: a scan that finds something ends without a box of its own.
    EXPECT_EQ(boxes().size(), 2u) << c.name;
    EXPECT_FALSE(*started) << c.name;
    // Gives the owner full access again, because entries inside a folder without write permission
    // cannot be deleted when the temporary folder goes away.
    if (c.needs_permissions) fs::permissions(dir / "locked", fs::perms::owner_all);
  }
  // Placed after the loop so that the remaining cases have been checked before the test is
  // reported as skipped.
  if (!too_long_refused) {
    GTEST_SKIP() << "the case \"a name too long\" did not run: this system does not refuse a "
                    "folder name over its limit as too long (Wine 8 calls it a missing file): "
                 << too_long.message();
  }
}

TEST_F(JobControlTest, ARunIntoTheSourcesIsRefusedBeforeTheFolderIsMade) {
  testing::TempDir dir;
  write_file(dir / "src/a.txt", "x");
  write_file(dir / "src/docs/b.txt", "x");
  // The link lies beside src but leads into it, so comparing path text alone would not find it
  // inside the source folder. The expected message still names the link as it was entered.
  const bool linked = testing::make_folder_link(dir / "src/docs", dir / "docs_link");
  const std::string folder_message =
      "导出目录不能是源文件夹，也不能位于源文件夹之内，否则导出的副本会写进源文件夹。\n\n"
      "源文件夹：" +
      display_path(dir / "src") + "\n导出目录：";
  const std::string drop_message =
      "导出目录位于拖入文件所在的文件夹之内，导出的副本可能覆盖那里的文件。\n\n导出目录：";
  // The last two cases differ only in the folder: src/docs/out lies in the dropped file's folder
  // and is refused, while b_处理结果 in the same place is that file's default and is accepted.
  const struct {
    std::string name;
    std::vector<std::string> dropped;
    fs::path output;
    std::string message;  // empty: the run is asked for
  } cases[] = {
      {"inside the source folder",
       {},
       dir / "src/keep",
       folder_message + display_path(dir / "src/keep") + "\n\n请另选导出目录。"},
      {"the source folder itself",
       {},
       dir / "src",
       folder_message + display_path(dir / "src") + "\n\n请另选导出目录。"},
      {"a link into the source folder",
       {},
       dir / "docs_link",
       folder_message + display_path(dir / "docs_link") + "\n\n请另选导出目录。"},
      {"the default beside it", {}, dir / "src_处理结果", ""},
      {"beside a dropped file",
       {"src/docs/b.txt"},
       dir / "src/docs/out",
       drop_message + display_path(dir / "src/docs/out") +
           "\n\n请另选导出目录，或点击“恢复默认”。"},
      {"the default for the drop", {"src/docs/b.txt"}, dir / "src/docs/b_处理结果", ""},
  };
  for (const auto& c : cases) {
    // Without links on this system the path does not exist, and the case would test an ordinary
    // folder beside the sources.
    if (c.output == dir / "docs_link" && !linked) continue;
    TearDown();
    SetUp();
    BatchTextTool& app = make_in(dir / "src");
    std::vector<std::string> dropped;
    for (const std::string& file : c.dropped) dropped.push_back(display_path(dir / file));
    // The drop is applied before the export field is filled, so the folder of the case is the last
    // one set.
    if (!dropped.empty()) app._apply_drop(dropped);
    app.set_var("output_dir_var", path_to_utf8(c.output));
    app.set_var("find_var", "x");
    app.set_var("replace_var", "y");
    // Accepted cases stop at the confirmation, so they write no copies that could disturb later
    // cases in the same folder.
    interp_->set_var("box_answer", "no");
    press(app.run_button);
    ASSERT_EQ(boxes().size(), 1u) << c.name;
    if (c.message.empty()) {
      EXPECT_TRUE(box_messages()[0].starts_with("确认开始执行吗？")) << c.name;
      EXPECT_FALSE(fs::exists(c.output)) << c.name << ": answered no, so nothing is made";
      continue;
    }
    EXPECT_EQ(box_messages()[0], c.message) << c.name;
    EXPECT_EQ(option_of(boxes()[0], "-icon"), "warning") << c.name;
    EXPECT_FALSE(app.worker_running) << c.name;
    // Two fixed folders are checked instead of c.output, because in some cases c.output is the
    // source folder or the link, which exist anyway.
    EXPECT_FALSE(fs::exists(dir / "src/keep")) << c.name;
    EXPECT_FALSE(fs::exists(dir / "src/docs/out")) << c.name;

    // A scan writes nothing, so it may use any export folder.
    press(app.scan_button);
    wait_idle();
    EXPECT_TRUE(app.var_text("status_var").starts_with("扫描完成：")) << c.name;
  }
  if (!linked) {
    GTEST_SKIP() << "the case \"a link into the source folder\" did not run: this system makes "
                    "no folder links (Wine 8 has no junctions and its CreateSymbolicLinkW makes "
                    "nothing)";
  }
}

// A form feed is refused only when the file type takes in DOCX, whose XML cannot hold it, and
// passes for TXT. A lone surrogate is refused for TXT as well, since no encoding can store it.
TEST_F(JobControlTest, TextsThatNoExportedFileCanHoldAreRefused) {
  testing::TempDir dir;
  write_file(dir / "src/a.txt", "x");
  const auto refusal = [](const std::string& field, const std::string& description) {
    return "“" + field + "”中含有无法写入文件的字符 " + description + "，请删除后再试。";
  };
  const std::string form_feed = "U+000C（XML 文档不允许的控制字符）";
  const std::string surrogate = "U+D800（单独的代理字符，任何编码都无法保存）";
  // The texts come from Tcl itself, holding what an entry could hold (a NUL or a lone surrogate
  // in Tcl's own form); the other cases are tested without a window (form_checks_test).
  const struct {
    std::string name;
    std::string operation;
    std::string file_type;
    std::string var;
    std::string escaped;  // the text with Tcl's backslash escapes, substituted by Tcl
    bool scan;
    std::string message;  // empty: the job is accepted
  } cases[] = {
      {"form feed replacement, DOCX included", "replace", "全部（含DOCX）", "replace_var",
       R"(a\fb)", false, refusal("替换为", form_feed)},
      {"form feed replacement, text only", "replace", "TXT", "replace_var", R"(a\fb)", false, ""},
      // Tcl holds a NUL in two bytes of its own; what reaches the check is the NUL itself.
      {"NUL added, DOCX included", "add_end", "全部（含DOCX）", "add_var", R"(a\x00b)", false,
       refusal("添加内容", "U+0000（XML 文档不允许的控制字符）")},
      {"lone surrogate searched for", "replace", "TXT", "find_var", R"(a\ud800)", false,
       refusal("查找内容", surrogate)},
      {"lone surrogate added", "add_start", "TXT", "add_var", R"(\ud800)", false,
       refusal("添加内容", surrogate)},
      {"lone surrogate scanned for", "replace", "全部（含DOCX）", "find_var", R"(\ud800x)", true,
       refusal("查找内容", surrogate)},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    fs::remove_all(dir / "src_处理结果");  // made by the runs accepted before
    BatchTextTool& app = make_in(dir / "src");
    app.set_var("operation_var", c.operation);
    app.set_var("file_type_var", c.file_type);
    // Starts with texts that pass the checks; the case then replaces just the variable it names,
    // so a refusal must come from that field.
    app.set_var("find_var", "x");
    app.set_var("replace_var", "y");
    app.set_var("add_var", "z");
    // With commands and variables switched off, subst handles backslashes only, so the escapes
    // turn into the characters themselves. The result goes into the variable as a Tcl value
    // without being rebuilt from a C++ string, which keeps Tcl's own form of a NUL or a lone
    // surrogate.
    interp_->set_var(c.var, interp_->call("subst", "-nocommands", "-novariables", c.escaped));
    interp_->set_var("box_answer", "no");
    press(c.scan ? app.scan_button : app.run_button);
    // Returns at once for a refused job or a run answered "no"; it matters when a scan is
    // accepted.
    wait_idle();
    // An accepted run is recognised by reaching its confirmation, and an accepted scan by
    // finishing.
    if (c.message.empty()) {
      if (c.scan) {
        EXPECT_TRUE(app.var_text("status_var").starts_with("扫描完成：")) << c.name;
      } else {
        ASSERT_EQ(boxes().size(), 1u) << c.name;
        EXPECT_TRUE(box_messages()[0].starts_with("确认开始执行吗？"))
            << c.name << ": " << box_messages()[0];
      }
      continue;
    }
    EXPECT_EQ(box_messages(), std::vector<std::string>{c.message}) << c.name;
    ASSERT_FALSE(boxes().empty()) << c.name;
    EXPECT_EQ(option_of(boxes()[0], "-icon"), "warning") << c.name;
    EXPECT_FALSE(fs::exists(dir / "src_处理结果")) << c.name;
    EXPECT_EQ(log_contents(), "") << c.name;
  }
}

TEST_F(JobControlTest, ConfirmationListsTheSettings) {
  testing::TempDir dir;
  fs::create_directories(dir / "src");
  BatchTextTool& app = make_in(dir / "src");
  interp_->call(app.name_text, "insert", "1.0", "a\nb");
  app.set_var("match_mode_var", "wildcard");
  // The blanks around the keyword are part of the test: a run searches for them too, so the
  // confirmation has to show them untrimmed.
  app.set_var("find_var", " 旧 ");
  app.set_var("replace_var", "新");
  // Answering "no" keeps the window idle, so the same window can be asked again with other
  // settings; each press adds one box, and back() is the newest.
  interp_->set_var("box_answer", "no");
  press(app.run_button);
  const std::string out = path_to_utf8(dir / "src_处理结果");
  EXPECT_EQ(box_messages(),
            std::vector<std::string>{"确认开始执行吗？\n\n目录：" + path_to_utf8(dir / "src") +
                                     "\n导出目录：" + out +
                                     "\n处理范围：全部（含DOCX）\n操作模式：查找并替换\n"
                                     "文件名筛选：['a', 'b']（模式：wildcard）\n备份模式：开启\n" +
                                     unified_line_breaks() + "\n查找内容： 旧 \n替换为：新"});
  EXPECT_EQ(option_of(boxes()[0], "-type"), "yesno");
  EXPECT_FALSE(app.worker_running);

  interp_->call(app.name_text, "delete", "1.0", "end");
  interp_->call(app.name_text, "insert", "1.0", "it's\\");
  app.set_flag("backup_var", false);
  app.set_var("operation_var", "add_end");
  // The length is counted in code points: 😀a gives 2, where UTF-8 bytes would give 5 and UTF-16
  // units 3.
  app.set_var("add_var", "😀a");
  press(app.run_button);
  EXPECT_TRUE(box_messages().back().ends_with(
      "文件名筛选：['it\\'s\\\\']（模式：wildcard）\n备份模式：关闭\n" + unified_line_breaks() +
      "\n添加内容长度：2"))
      << box_messages().back();

  // The folders to skip, one per line, reach the settings and the confirmation.
  interp_->call(app.skip_text, "insert", "1.0", " .git \n\nnode_modules\n");
  // Lines are trimmed and blank ones dropped, so " .git ", an empty line and "node_modules" give
  // two names.
  EXPECT_EQ(_read_job_inputs(app).skip_folders, (std::vector<std::string>{".git", "node_modules"}));
  press(app.run_button);
  EXPECT_NE(box_messages().back().find("\n跳过目录：['.git', 'node_modules']\n备份模式："),
            std::string::npos)
      << box_messages().back();

  // Ticking the DOCX box reaches the settings and the confirmation.
  interp_->call(app.side_inner + ".scope.inner.docx_parts", "invoke");
  EXPECT_TRUE(_read_job_inputs(app).docx_all_parts);
  press(app.run_button);
  EXPECT_NE(
      box_messages().back().find(
          "\n处理范围：全部（含DOCX）\nDOCX 范围：同时处理页眉、页脚、脚注、尾注、批注、文本框和内容控件\n"),
      std::string::npos)
      << box_messages().back();
}

TEST_F(JobControlTest, MatchOptionsThatDifferAreConfirmedAndReachTheJob) {
  testing::TempDir dir;
  fs::create_directories(dir / "src");
  BatchTextTool& app = make_in(dir / "src");
  app.set_var("find_var", "(旧)公司");
  app.set_var("replace_var", "新$1");
  // Ends in a dot so that a check button's name can be appended directly to form its Tk path.
  const auto options = [&] { return app.match_options_frame + "."; };
  // This click turns an option off and the next turns one on: matching case is set in a new window
  // and the regular expression is not. That leaves {false, false, true}, in the order case, whole
  // word, regular expression.
  interp_->call(options() + "match_case", "invoke");
  interp_->call(options() + "use_regex", "invoke");
  interp_->set_var("box_answer", "no");
  press(app.run_button);
  EXPECT_TRUE(box_messages().back().ends_with(
      "\n查找内容：(旧)公司\n匹配方式：不区分大小写、正则表达式\n替换为：新$1"))
      << box_messages().back();

  // What the boxes say is what the job gets.
  auto received = std::make_shared<MatchOptions>();
  // The value is shared because the body runs while the window's event loop goes on. It is read
  // only after wait_idle, when the job has written it and posted its summary.
  app.run_job = [received](const JobSettings& settings, const StopFlag&, MessageQueue& queue) {
    *received = settings.match;
    // The message is what ends the busy state, so a body that leaves it out would make wait_idle
    // fail. The summary says "stopped", which spares the test a completion box.
    queue.post(WorkerMessage{std::string(MSG_RUN_DONE), JobSummary{0, {}, true}});
  };
  app.scan_job = [received](const JobSettings& settings, const StopFlag&, MessageQueue& queue) {
    *received = settings.match;
    queue.post(WorkerMessage{std::string(MSG_SCAN_DONE), JobSummary{0, {}, true}});
  };
  interp_->set_var("box_answer", "yes");
  press(app.run_button);
  wait_idle();
  EXPECT_EQ(*received, (MatchOptions{false, false, true}));
  // Adds the whole-word option to the two already changed, so the scan must receive {false, true,
  // true} and not a leftover of the run's settings.
  interp_->call(options() + "whole_word", "invoke");
  press(app.scan_button);
  wait_idle();
  EXPECT_EQ(*received, (MatchOptions{false, true, true}));
}

// The line-break box, as it starts and ticked: what the confirmation says, and what the run and
// the scan get.
TEST_F(JobControlTest, TheLineBreakBoxIsConfirmedAndReachesTheJob) {
  testing::TempDir dir;
  fs::create_directories(dir / "src");
  const struct {
    std::string name;
    bool tick;
    std::string confirmed;
  } cases[] = {
      {"as it starts", false, "\n备份模式：开启\n" + unified_line_breaks() + "\n查找内容："},
      {"ticked", true, "\n备份模式：开启\n换行符：保留原样\n查找内容："},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    BatchTextTool& app = make_in(dir / "src");
    app.set_var("find_var", "旧");
    app.set_var("replace_var", "新");
    if (c.tick) interp_->call(app.folder_inner + ".options.line_breaks", "invoke");
    // Shows that the box starts unticked and that one click sets the variable, before its effect
    // is checked.
    EXPECT_EQ(app.var_flag("keep_line_breaks_var"), c.tick) << c.name;
    interp_->set_var("box_answer", "no");
    press(app.run_button);
    ASSERT_FALSE(boxes().empty()) << c.name;
    EXPECT_NE(box_messages().back().find(c.confirmed), std::string::npos)
        << c.name << ": " << box_messages().back();

    // The run adds its value first and the scan second, so comparing with two entries also proves
    // that each job ran exactly once.
    auto received = std::make_shared<std::vector<bool>>();
    app.run_job = [received](const JobSettings& settings, const StopFlag&, MessageQueue& queue) {
      received->push_back(settings.keep_line_breaks);
      queue.post(WorkerMessage{std::string(MSG_RUN_DONE), JobSummary{0, {}, true}});
    };
    app.scan_job = [received](const JobSettings& settings, const StopFlag&, MessageQueue& queue) {
      received->push_back(settings.keep_line_breaks);
      queue.post(WorkerMessage{std::string(MSG_SCAN_DONE), JobSummary{0, {}, true}});
    };
    interp_->set_var("box_answer", "yes");
    press(app.run_button);
    wait_idle();
    press(app.scan_button);
    wait_idle();
    EXPECT_EQ(*received, (std::vector<bool>{c.tick, c.tick})) << c.name;
  }
}

TEST_F(JobControlTest, AnInvalidPatternIsRefusedAndNoJobStarts) {
  testing::TempDir dir;
  write_file(dir / "src/a.txt", "x");
  // The expected positions count characters from 1: "[公司" is reported at character 3 although it
  // is 7 bytes long in UTF-8. A pattern cut short is reported at its last character, and a faulty
  // first one, as in "*a", at 1.
  const struct {
    std::string name;
    bool scan;
    std::string operation;
    std::string find;
    std::string replace;
    std::string message;
  } cases[] = {
      {"scanned for", true, "replace", "a(b", "y",
       "正则表达式无效：U_REGEX_MISMATCHED_PAREN（第 3 个字符）"},
      {"found only", true, "find", "[公司", "y",
       "正则表达式无效：U_REGEX_MISSING_CLOSE_BRACKET（第 3 个字符）"},
      {"replaced", false, "replace", "a(b", "y",
       "正则表达式无效：U_REGEX_MISMATCHED_PAREN（第 3 个字符）"},
      {"deleted", false, "delete", "*a", "y", "正则表达式无效：U_REGEX_RULE_SYNTAX（第 1 个字符）"},
      {"a group the pattern lacks", false, "replace", "(a)", "$5",
       "替换文本引用了不存在的分组：U_INDEX_OUTOFBOUNDS_ERROR（第 1 个字符）"},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    BatchTextTool& app = make_in(dir / "src");
    // Shared with the jobs, which would outlive this pass of the loop if they were ever started.
    const auto started = std::make_shared<std::atomic<bool>>(false);
    // One body serves the scan and the run, since all that matters is whether either was started.
    const JobBody record = [started](const JobSettings&, const StopFlag&, MessageQueue&) {
      *started = true;
    };
    app.scan_job = record;
    app.run_job = record;
    app.set_var("operation_var", c.operation);
    app.set_var("find_var", c.find);
    app.set_var("replace_var", c.replace);
    interp_->call(app.match_options_frame + ".use_regex", "invoke");
    // With "yes" ready, a pattern that slipped through to the confirmation would start the job and
    // be noticed through the flag.
    interp_->set_var("box_answer", "yes");
    press(c.scan ? app.scan_button : app.run_button);
    EXPECT_EQ(box_messages(), std::vector<std::string>{c.message}) << c.name;
    ASSERT_FALSE(boxes().empty()) << c.name;
    EXPECT_EQ(option_of(boxes()[0], "-icon"), "warning") << c.name;
    EXPECT_EQ(option_of(boxes()[0], "-title"), APP_TITLE) << c.name;
    EXPECT_FALSE(app.worker_running) << c.name;
    EXPECT_FALSE(*started) << c.name;
    EXPECT_EQ(log_contents(), "") << c.name;
    EXPECT_FALSE(fs::exists(dir / "src_处理结果")) << c.name;
  }
}

TEST_F(JobControlTest, BusyStateStopAndEnter) {
  testing::TempDir dir;
  fs::create_directories(dir / "src");
  BatchTextTool& app = make_in(dir / "src");
  // The job runs until the stop button is pressed, so the busy state can be examined without a
  // race against its end.
  app.run_job = until_stopped(MSG_RUN_DONE);
  app.set_var("find_var", "a");
  app.set_var("replace_var", "b");
  interp_->set_var("box_answer", "yes");
  press(app.run_button);
  ASSERT_TRUE(app.worker_running);
  EXPECT_EQ(app.var_text("status_var"), "正在执行...");
  EXPECT_EQ(eval_text({app.run_button, "cget", "-state"}), "disabled");
  EXPECT_EQ(eval_text({app.stop_button, "cget", "-state"}), "normal");
  // The scan button stays usable during a run; a press then meets the "busy" refusal instead of
  // starting a second job.
  EXPECT_EQ(eval_text({app.scan_button, "cget", "-state"}), "normal");

  // Enter in the find field does nothing while a job runs, and the entry never sees it.
  interp_->call("bind", app.find_entry, "<Return>", "+set ::entry_saw_return 1");
  // Tk runs the binding of the widget class after the widget's own, unless that one breaks off.
  // The variable set here therefore tells whether the key got past the window's handler.
  interp_->call("bind", "TEntry", "<Return>", "set ::class_saw_return 1");
  app.set_var("operation_var", "replace");
  press_enter_in(app.find_entry);
  // "set" with a single argument reads the variable and fails if it was never set, so a failed
  // call means the class binding did not run.
  EXPECT_FALSE(interp_->try_call("set", "::class_saw_return"));
  const auto boxes_before = boxes().size();
  EXPECT_TRUE(app.worker_running);

  // Invoked without the update that press() makes: a poll due by then would already report the
  // end of the job.
  interp_->call(app.stop_button, "invoke");
  EXPECT_EQ(app.var_text("status_var"), "已请求停止，正在等待当前文件处理结束...");
  wait_idle();
  EXPECT_TRUE(app.var_text("status_var").starts_with("任务已停止：已检查 3 个目标文件"));
  EXPECT_EQ(boxes().size(), boxes_before);  // no completion box after a stop
  EXPECT_EQ(eval_text({app.stop_button, "cget", "-state"}), "disabled");
  // The three lines are searched for as one piece, which also fixes their order and that nothing
  // was logged between them.
  EXPECT_NE(log_contents().find("开始执行：查找并替换\n已请求停止任务。\n执行任务已停止。"),
            std::string::npos);
  EXPECT_TRUE(app.stop_event->is_set());
}

// The file lacks the keyword on purpose: a scan without hits ends with a box, while one with hits
// does not.
TEST_F(JobControlTest, EnterStartsAScanWhenIdle) {
  testing::TempDir dir;
  write_file(dir / "src/a.txt", "none");
  BatchTextTool& app = make_in(dir / "src");
  app.set_var("find_var", "keyword");
  press_enter_in(app.find_entry);
  wait_idle();
  EXPECT_EQ(app.var_text("status_var"), "扫描完成：检查 1 个目标文件，命中 0 个文件");
  EXPECT_EQ(app.var_text("result_summary_var"), "结果区为空");
  EXPECT_EQ(box_messages(), std::vector<std::string>{"扫描完成，没有找到符合条件的文件。"});
}

TEST_F(JobControlTest, ScanTrimsTheKeywordAndRunDoesNot) {
  testing::TempDir dir;
  write_file(dir / "src/a.txt", "xabcx and  abc  here");
  BatchTextTool& app = make_in(dir / "src");
  // Trimmed to "abc", the keyword occurs twice in the file; with its two blanks on each side it
  // occurs once. Hence 2 hits for the scan, and one replacement for the run that turns "and  abc
  // here" into "andZhere".
  app.set_var("find_var", "  abc  ");
  press(app.scan_button);
  wait_idle();
  EXPECT_EQ(tree_rows(),
            std::vector<std::string>{"待处理 2 TXT ASCII " + display_path(dir / "src/a.txt")});

  app.set_var("replace_var", "Z");
  interp_->set_var("box_answer", "yes");
  press(app.run_button);
  wait_idle();
  EXPECT_EQ(read_file(dir / "src_处理结果/a.txt"), "xabcx andZhere");
  // After the run the rows stand for the exported copies: the state, the count and the path have
  // all changed from those of the scan.
  EXPECT_EQ(tree_rows(), std::vector<std::string>{"已导出 1 TXT ASCII " +
                                                  display_path(dir / "src_处理结果/a.txt")});
  EXPECT_EQ(app.scan_results.size(), 1u);  // a run does not replace the scan's results
  EXPECT_EQ(box_messages().back(), "执行完成。\n\n共检查 1 个目标文件\n成功处理 1 个文件");
}

TEST_F(JobControlTest, ClearingResultsKeepsTheDroppedFilesForTheNextScan) {
  testing::TempDir dir;
  write_file(dir / "x/a.txt", "keyword");
  write_file(dir / "x/b.txt", "keyword");
  write_file(dir / "x/c.txt", "keyword");
  BatchTextTool& app = make_app();
  // b.txt lies in the same folder and also holds the keyword but is not dropped, so it would show
  // up if the scan fell back from the dropped files to their folder.
  app._apply_drop({display_path(dir / "x/a.txt"), display_path(dir / "x/c.txt")});
  press(app.clear_button);
  EXPECT_TRUE(tree_rows().empty());
  app.set_var("find_var", "keyword");
  press(app.scan_button);
  wait_idle();
  EXPECT_EQ(tree_rows(),
            (std::vector<std::string>{"待处理 1 TXT ASCII " + display_path(dir / "x/a.txt"),
                                      "待处理 1 TXT ASCII " + display_path(dir / "x/c.txt")}));
}

TEST_F(JobControlTest, ScanThenRunEndToEnd) {
  testing::TempDir dir;
  const fs::path src = dir / "资料";
  write_file(src / "a.txt", "旧公司名称\r\n第二行旧公司\r\n");
  write_file(src / "sub/b.md", std::string("\xBE\xC9\xB9\xAB\xCB\xBE", 6) + " gbk");  // 旧公司
  // The keyword is split over two runs of text with different formatting, so it is found only if
  // the text of a paragraph is joined before the search.
  write_file(src / "sub/c.docx",
             testing::make_docx_body("<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>旧公</w:t></w:r>"
                                     "<w:r><w:t>司</w:t></w:r></w:p>"));
  // A target without the keyword: it counts as checked, is not listed and is not exported. The
  // .pdf below holds the keyword but is not a target, so it appears in no count.
  write_file(src / "none.json", "{\"k\": \"v\"}");
  write_file(src / "skip.pdf", "旧公司");
  BatchTextTool& app = make_in(src);
  app.set_var("find_var", "旧公司");
  press(app.scan_button);
  wait_idle();
  ASSERT_EQ(app.scan_results.size(), 3u);
  EXPECT_EQ(app.var_text("result_summary_var"), "共 3 个文件");
  // Keyed by file name because the order of the results follows the walk over the folder, which
  // the test must not depend on.
  std::map<std::string, std::string> scanned;
  for (const ScanItem& item : app.scan_results) {
    scanned[path_name(item.path)] = hits_text(item) + " " + item.encoding;
  }
  EXPECT_EQ(scanned["a.txt"], "2 UTF-8");
  EXPECT_EQ(scanned["b.md"], "1 GB18030");
  EXPECT_EQ(scanned["c.docx"], "1 docx");

  app.set_var("replace_var", "新公司");
  interp_->set_var("box_answer", "yes");
  press(app.run_button);
  wait_idle();
  const fs::path out = dir / "资料_处理结果";
  EXPECT_EQ(tree_rows().size(), 3u);
  const std::string eol(platform::line_separator());  // the platform's own: CR LF on Windows
  // The source has CR LF, and the export takes the platform's separator because keeping line
  // breaks is off by default; on Linux the copy therefore ends its lines in LF.
  EXPECT_EQ(read_file(out / "a.txt"), "新公司名称" + eol + "第二行新公司" + eol);
  // The backup lies beside the exported copy and holds the source's bytes, including its original
  // line breaks.
  EXPECT_EQ(read_file(out / "a.txt.bak"), "旧公司名称\r\n第二行旧公司\r\n");
  // The copy is written back in the encoding it was read in: the new text is expected as GB18030
  // bytes, not as UTF-8.
  EXPECT_EQ(read_file(out / "sub/b.md"), std::string("\xD0\xC2\xB9\xAB\xCB\xBE", 6) + " gbk");
  EXPECT_TRUE(fs::exists(out / "sub/c.docx"));
  EXPECT_FALSE(fs::exists(out / "none.json"));
  EXPECT_EQ(read_file(src / "a.txt"), "旧公司名称\r\n第二行旧公司\r\n");
  // The four checked files are a.txt, b.md, c.docx and none.json; the last has no hit, which
  // leaves three processed.
  EXPECT_EQ(app.var_text("status_var"), "执行完成：检查 4 个目标文件，成功处理 3 个文件");
}

// The rows of the results tree, in tree order, as they are named in Tk.
std::vector<tcl::Obj> row_ids(tcl::Interp& interp, const BatchTextTool& app) {
  // These names belong to the rows now in the tree. A finished run puts other rows there, so they
  // have to be fetched again afterwards.
  return interp.to_list(interp.call(app.tree, "children", ""));
}

// The names of the files under `folder`, sorted.
std::vector<std::string> file_names(const fs::path& folder) {
  // Names are collected without their folders, and backups would be among them, so callers that
  // compare whole lists turn the backup off first.
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) names.push_back(path_name(entry.path()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(JobControlTest, ARunOnSelectedRowsExportsExactlyThose) {
  testing::TempDir dir;
  const fs::path src = dir / "src";
  for (int i = 0; i < 10; ++i) write_file(src / testing::numbered("f", i, ".txt"), "old");
  BatchTextTool& app = make_in(src);
  app.set_var("find_var", "old");
  app.set_var("replace_var", "new");
  app.set_flag("backup_var", false);
  press(app.scan_button);
  wait_idle();
  const std::vector<tcl::Obj> ids = row_ids(*interp_, app);
  ASSERT_EQ(ids.size(), 10u);
  // Selected out of tree order; the run takes them in tree order.
  interp_->call(app.tree, "selection", "set", tcl::Obj::list({ids[7], ids[2], ids[4]}));
  update();
  std::vector<std::string> chosen;
  // The names are read from the rows, as the walk need not list f0 to f9 in order. The indices
  // ascend here, unlike in the selection, because the run takes the rows from top to bottom.
  for (const std::size_t i : {2, 4, 7}) chosen.push_back(path_name(*app.row_path(ids[i].utf8())));
  interp_->call(app.side_inner + ".run.inner.only_selected", "invoke");
  ASSERT_TRUE(app.var_flag("only_selected_var"));
  interp_->set_var("box_answer", "yes");
  press(app.run_button);
  wait_idle();
  const fs::path out = dir / "src_处理结果";
  std::vector<std::string> sorted_chosen = chosen;
  std::sort(sorted_chosen.begin(), sorted_chosen.end());
  // file_names returns sorted names, so they are compared with a sorted copy; chosen keeps the
  // tree order for the check on the exported rows.
  EXPECT_EQ(file_names(out), sorted_chosen);
  for (const std::string& name : chosen) EXPECT_EQ(read_file(out / name), "new") << name;
  std::vector<std::string> exported;
  for (const tcl::Obj& id : row_ids(*interp_, app)) {
    // Normalised so that two spellings of the same path do not count as a difference.
    exported.push_back(display_path(app.row_path(id.utf8())->lexically_normal()));
  }
  std::vector<std::string> expected;
  expected.reserve(chosen.size());
  for (const std::string& name : chosen) expected.push_back(display_path(out / name));
  EXPECT_EQ(exported, expected);
  // One confirmation before the run and one completion box after it.
  ASSERT_EQ(boxes().size(), 2u);
  EXPECT_NE(
      box_messages()[0].find("\n处理范围：全部（含DOCX）\n处理对象：仅结果区中选中的 3 个文件\n"
                             "操作模式：查找并替换\n"),
      std::string::npos)
      << box_messages()[0];
  EXPECT_NE(log_contents().find("开始执行：查找并替换（仅结果区中选中的 3 个文件）\n"),
            std::string::npos)
      << log_contents();
  EXPECT_EQ(app.var_text("status_var"), "执行完成：检查 3 个目标文件，成功处理 3 个文件");

  // With the box off, the rows of a run stand in the way of nothing and every target is taken.
  interp_->call(app.side_inner + ".run.inner.only_selected", "invoke");
  // Removes the three copies of the first run, so the ten counted below all come from the second.
  fs::remove_all(out);
  // One row is selected although the box is off: the run must ignore it and take all ten files.
  interp_->call(app.tree, "selection", "set", tcl::Obj::list({row_ids(*interp_, app)[0]}));
  press(app.run_button);
  wait_idle();
  EXPECT_EQ(file_names(out).size(), 10u);
  // Boxes 0 and 1 belong to the first run, so 2 is the confirmation of the second.
  EXPECT_TRUE(box_messages()[2].find("处理对象") == std::string::npos) << box_messages()[2];
  // The line break right after the operation tells this line from that of the first run, where a
  // note on the selected files follows.
  EXPECT_NE(log_contents().find("开始执行：查找并替换\n"), std::string::npos) << log_contents();
}

TEST_F(JobControlTest, ARunOnSelectedRowsNeedsRowsOfAScan) {
  testing::TempDir dir;
  write_file(dir / "src/a.txt", "old");
  write_file(dir / "src/b.txt", "old");
  const std::string no_rows = "请先在结果区中选中要处理的文件。";
  const std::string rows_of_a_run = "结果区中是上次执行的结果，请先重新扫描。";
  // In the last case no row is selected and the keyword is blank as well; the keyword's message
  // must win, which shows the order of the checks.
  const struct {
    std::string name;
    bool run_first;  // the tree shows the copies of a run
    bool select;
    std::string find;
    std::string message;
  } cases[] = {
      {"no row selected", false, false, "old", no_rows},
      {"rows of a run", true, true, "old", rows_of_a_run},
      {"rows of a run, none selected", true, false, "old", rows_of_a_run},
      {"the usual checks come first", false, false, "", "请填写查找内容。"},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    fs::remove_all(dir / "src_处理结果");
    BatchTextTool& app = make_in(dir / "src");
    app.set_var("find_var", "old");
    app.set_var("replace_var", "new");
    press(app.scan_button);
    wait_idle();
    interp_->set_var("box_answer", "yes");
    if (c.run_first) {
      press(app.run_button);
      wait_idle();
      ASSERT_TRUE(app.results_from_run) << c.name;
    }
    if (c.select) app._select_all_rows();
    // Set after the preparing scan and run, which need a proper keyword and must not be limited to
    // selected rows.
    app.set_var("find_var", c.find);
    app.set_flag("only_selected_var", true);
    // Shared with the job, which would outlive this pass of the loop if it were ever started.
    const auto started = std::make_shared<std::atomic<bool>>(false);
    app.run_job = [started](const JobSettings&, const StopFlag&, MessageQueue&) {
      *started = true;
    };
    // Compared with the state before the press and not expected to be absent, because the cases
    // with a run first already have the folder.
    const bool had_export_folder = fs::exists(dir / "src_处理结果");
    const std::string log_before = log_contents();
    interp_->set_var("boxes", "");
    press(app.run_button);
    EXPECT_EQ(box_messages(), std::vector<std::string>{c.message}) << c.name;
    ASSERT_FALSE(boxes().empty()) << c.name;
    EXPECT_EQ(option_of(boxes()[0], "-icon"), "warning") << c.name;
    EXPECT_FALSE(app.worker_running) << c.name;
    EXPECT_FALSE(*started) << c.name;
    EXPECT_EQ(log_contents(), log_before) << c.name;
    EXPECT_EQ(fs::exists(dir / "src_处理结果"), had_export_folder) << c.name;
  }
}

// Rows chosen from a scan that the run will not process, for what changed since the scan: the
// confirmation counts them apart and the log names each with its reason.
TEST_F(JobControlTest, ChosenRowsThatARunWillNotProcessAreCountedApartAndLogged) {
  testing::TempDir dir;
  const fs::path src = dir / "src";
  write_file(dir / "other/c.txt", "old");
  const std::string chosen = "\n处理对象：仅结果区中选中的 ";
  const auto skipped = [&](const std::string& reason, const char* name) {
    return "跳过（" + reason + "）：" + display_path(src / name);
  };
  const auto processed = [&](const char* name) {
    return "已处理：" + display_path(src / name) + "（已导出）";
  };
  // The cases split the same two chosen rows differently: 2 to process, 1 and 1, or 0 and 2. Even
  // with nothing left to process the run is confirmed, started and finished, and its log names
  // both skipped files.
  const struct {
    std::string name;
    std::function<void(BatchTextTool&)> change;
    std::string count;
    std::vector<std::string> lines;  // the run's log lines, in order
    std::size_t checked;
  } cases[] = {
      {"nothing changed",
       [](BatchTextTool&) {},
       "2 个文件\n",
       {processed("a.txt"), processed("b.txt")},
       2},
      {"another folder chosen",
       [&](BatchTextTool& app) { app._set_root_dir(path_to_utf8(dir / "other")); },
       "0 个文件（另有 2 个选中的文件将跳过）\n",
       {skipped("不在当前处理范围内", "a.txt"), skipped("不在当前处理范围内", "b.txt")},
       0},
      {"a name filter added",
       [&](BatchTextTool& app) { interp_->call(app.name_text, "insert", "end", "b."); },
       "1 个文件（另有 1 个选中的文件将跳过）\n",
       {skipped("不在当前处理范围内", "a.txt"), processed("b.txt")},
       1},
      {"a file that became a folder",
       [&](BatchTextTool&) {
         // The file has to go first, as a folder cannot be created under a name that a file still
         // holds.
         fs::remove(src / "a.txt");
         fs::create_directories(src / "a.txt");
       },
       "1 个文件（另有 1 个选中的文件将跳过）\n",
       {skipped("不是普通文件", "a.txt"), processed("b.txt")},
       1},
      {"a file deleted",
       [&](BatchTextTool&) { fs::remove(src / "a.txt"); },
       "1 个文件（另有 1 个选中的文件将跳过）\n",
       {skipped("文件不存在", "a.txt"), processed("b.txt")},
       1},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    // The changes delete files or turn them into folders, so each case rebuilds the sources, and
    // export folders of earlier cases are cleared as well.
    fs::remove_all(src);
    fs::remove_all(dir / "src_处理结果");
    fs::remove_all(dir / "other_处理结果");
    write_file(src / "a.txt", "old");
    write_file(src / "b.txt", "old");
    BatchTextTool& app = make_in(src);
    app.set_var("find_var", "old");
    app.set_var("replace_var", "new");
    app.set_flag("backup_var", false);
    press(app.scan_button);
    wait_idle();
    ASSERT_EQ(app.scan_results.size(), 2u) << c.name;
    app._select_all_rows();
    update();
    app.set_flag("only_selected_var", true);
    // The change falls between choosing the rows and starting the run, so the rows still describe
    // the earlier state of the disk or the settings.
    c.change(app);
    interp_->set_var("boxes", "");
    interp_->set_var("box_answer", "yes");
    const std::string log_before = log_contents();
    press(app.run_button);
    wait_idle();
    ASSERT_FALSE(boxes().empty()) << c.name;
    EXPECT_NE(box_messages()[0].find(chosen + c.count), std::string::npos) << c.name << ":\n"
                                                                           << box_messages()[0];
    // The run's lines: how it started, a line for each row (skipped rows first, the rows in
    // the tree's order, which is the walk's, so not compared), and how it ended.
    std::vector<std::string> lines;
    const std::string added = log_contents().substr(log_before.size());
    for (std::size_t start = 0; start < added.size();) {
      // For "a\nb\n" this gives "a" with start moving to 2, then "b" with start at 4, which ends
      // the loop. When the last line has no break, find returns npos and min cuts it to the end of
      // the text.
      const std::size_t end = std::min(added.find('\n', start), added.size());
      lines.push_back(added.substr(start, end - start));
      start = end + 1;
    }
    const std::string checked = std::to_string(c.checked);
    // One line per chosen row, plus the opening and the closing line. This must hold before the
    // first and last lines are taken off below.
    ASSERT_EQ(lines.size(), c.lines.size() + 2) << c.name << ":\n" << added;
    EXPECT_EQ(lines.front(), "开始执行：查找并替换（仅结果区中选中的 " + checked + " 个文件）")
        << c.name;
    std::string ended = "执行完成：共检查 " + checked;
    // One number serves for checked and processed, because every file that is not skipped holds
    // the keyword.
    ended += " 个目标文件，成功处理 " + checked + " 个文件。";
    EXPECT_EQ(lines.back(), ended) << c.name;
    const auto is_skip = [](const std::string& line) { return line.starts_with("跳过（"); };
    std::vector<std::string> rows(lines.begin() + 1, lines.end() - 1);
    // Also holds when all rows or none are skipped; it fails only if a skipped row follows a
    // processed one. It has to be checked before the sort below destroys the order.
    EXPECT_TRUE(std::is_partitioned(rows.begin(), rows.end(), is_skip))
        << c.name << ": the skipped rows come first\n"
        << added;
    std::vector<std::string> expected = c.lines;
    std::sort(rows.begin(), rows.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(rows, expected) << c.name;
  }
}

}  // namespace
}  // namespace tessivo
