// Jobs from the window and their messages back: the checks before a scan or a run, the busy
// state, queue polling, the results tree and the reports at the end of a job.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <system_error>
#include <thread>
#include <variant>

#include "engine/error_text.h"
#include "engine/file_query.h"
#include "engine/job_checks.h"
#include "engine/path_terms.h"
#include "engine/run_job.h"
#include "engine/scan_job.h"
#include "engine/text_util.h"
#include "engine/utf8.h"
#include "window/batch_text_tool.h"

namespace tessivo {

using tcl::Obj;

namespace {

// The longest stretch, in milliseconds, that one poll or one tree-fill step keeps the event
// loop busy.
constexpr int SLICE_MS = 25;
// Log lines put into the log with one insert.
constexpr std::size_t LOG_LINES_PER_INSERT = 2000;

// A filter as written in the run confirmation: in single quotes, with backslashes, quotes and
// control characters escaped, so what is shown is unambiguous.
std::string quoted_filter(std::string_view filter) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out = "'";
  for (const char c : filter) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\'':
        out += "\\'";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // The byte is tested as unsigned, so the bytes of a Chinese character, 0x80 and above,
        // pass through unchanged even where char is signed. A control byte is written from its two
        // halves: 0x1B gives 1 and 11, hence \x1b.
        if (byte < 0x20 || byte == 0x7F) {
          out += "\\x";
          out += HEX[byte >> 4];
          out += HEX[byte & 0x0F];
        } else {
          out += c;
        }
    }
  }
  return out + "'";
}

}  // namespace

// The gate shared by scan and run. Each refusal shows its own message and returns nothing, so a
// caller can simply return. The busy test comes first, so no field is read while a job is running.
std::optional<BaseCheck> BatchTextTool::_validate_base() {
  if (worker_running) {
    show_info("当前有任务正在执行，请稍后。");
    return std::nullopt;
  }
  const std::string root = trim(var_text("root_dir_var"));
  if (root.empty()) {
    show_warning("请先选择总文件夹。");
    return std::nullopt;
  }
  // Dropped files take the place of the folder as the source, so the root is not tested then. One
  // file that still exists is enough to go on; the refusal comes when none is left.
  if (!dropped_file_paths.empty()) {
    if (std::none_of(dropped_file_paths.begin(), dropped_file_paths.end(), is_existing_file)) {
      show_warning("当前拖入文件已失效，请重新拖入或重新选择目录。");
      return std::nullopt;
    }
  } else if (!is_existing_directory(path_from_utf8(root))) {
    show_warning("你选择的路径不是有效文件夹。");
    return std::nullopt;
  }
  // The export folder is left empty here and filled in further down, after the remaining checks.
  BaseCheck check{path_from_utf8(root), _get_name_filters(), var_text("match_mode_var"), {}};

  const std::string file_type = var_text("file_type_var");
  if (!HAS_DOCX && _allowed_exts(file_type).count(std::string(DOCX_EXT)) != 0 &&
      (file_type == FILE_TYPE_ALL || file_type == FILE_TYPE_DOCX)) {
    show_warning("当前环境未安装 " + std::string(DOCX_COMPONENT_NAME) +
                 "，暂时无法处理 DOCX 文件。");
    return std::nullopt;
  }

  // A blank field gets one chance to take the default. _sync_default_output_dir does nothing once
  // manual_output_dir is set, so the second read can be blank as well, which is why emptiness is
  // tested again.
  check.output_dir = trim(var_text("output_dir_var"));
  if (check.output_dir.empty()) {
    _sync_default_output_dir();
    check.output_dir = trim(var_text("output_dir_var"));
  }
  if (check.output_dir.empty()) {
    show_warning("请先设置导出目录。");
    return std::nullopt;
  }
  return check;
}

bool BatchTextTool::_storable_text(std::string_view field, std::string_view text, bool for_docx) {
  const std::optional<std::string> refused = unstorable_character(text, for_docx);
  if (!refused) return true;
  show_warning("“" + std::string(field) + "”中含有无法写入文件的字符 " + *refused +
               "，请删除后再试。");
  return false;
}

// The conflict test runs before anything is created, so a refused location leaves no new folder
// behind. create_directories reports no error for a folder that already exists, so its error code
// decides and its return value is ignored.
bool BatchTextTool::_make_export_folder(const BaseCheck& base) {
  const fs::path output = path_from_utf8(base.output_dir);
  if (const std::optional<std::string> conflict =
          export_folder_conflict(base.root, output, dropped_file_paths)) {
    show_warning(*conflict);
    return false;
  }
  std::error_code error;
  fs::create_directories(output, error);
  if (error) {
    show_error("无法创建导出目录：" + display_path(output) + "\n\n原因：" + describe_error(error));
    return false;
  }
  return true;
}

// Builds the check for a preview, which needs a keyword and writes nothing: the replace and add
// texts stay empty and no export folder is made. The keyword is trimmed before the empty test, so
// a field of spaces counts as blank.
std::optional<JobCheck> BatchTextTool::_validate_scan() {
  std::optional<BaseCheck> base = _validate_base();
  if (!base) return std::nullopt;
  const std::string operation = var_text("operation_var");
  if (operation == MODE_ADD_START || operation == MODE_ADD_END) {
    show_info("“开头添加 / 结尾添加”不需要扫描预览，请直接点击“开始执行”。");
    return std::nullopt;
  }
  std::string keyword = trim(var_text("find_var"));
  if (keyword.empty()) {
    show_warning("请填写查找内容。");
    return std::nullopt;
  }
  // A control character in a keyword just never matches; only what no text can hold is refused.
  if (!_storable_text("查找内容", keyword, false)) return std::nullopt;
  JobCheck check;
  check.base = std::move(*base);
  check.operation = operation;
  check.find_text = std::move(keyword);
  return check;
}

// Reads the form into one JobCheck and then tests that copy. The order matters: text checks come
// first, the export folder is made next, and the question about empty added text comes last, so a
// refused text neither creates a folder nor asks anything.
std::optional<JobCheck> BatchTextTool::_validate_run() {
  std::optional<BaseCheck> base = _validate_base();
  if (!base) return std::nullopt;
  JobCheck check;
  check.base = std::move(*base);
  check.operation = var_text("operation_var");
  check.find_text = var_text("find_var");
  check.replace_text = var_text("replace_var");
  check.add_text = var_text("add_var");
  check.backup = var_flag("backup_var");
  const std::string& op = check.operation;
  if (op == MODE_REPLACE) {
    if (check.find_text.empty()) {
      show_warning("请填写查找内容。");
      return std::nullopt;
    }
    // Both texts are compared exactly as typed; a difference in case or in a single space is
    // enough to go on.
    if (check.find_text == check.replace_text) {
      show_warning("查找内容与替换内容相同，无需替换。");
      return std::nullopt;
    }
  } else if (op == MODE_DELETE) {
    if (check.find_text.empty()) {
      show_warning("请填写要删除的关键词。");
      return std::nullopt;
    }
  } else if (op == MODE_FIND) {
    show_info("“仅查找（预览）”请使用“扫描预览”。");
    return std::nullopt;
  }
  const bool adds = op == MODE_ADD_START || op == MODE_ADD_END;
  // True when the chosen option covers DOCX at all, even beside other types. It is passed on for
  // the replacement and added texts, which get written into files; the keyword is merely searched
  // for and is tested without it.
  const bool for_docx = _allowed_exts(var_text("file_type_var")).count(std::string(DOCX_EXT)) != 0;
  if ((op == MODE_REPLACE || op == MODE_DELETE) &&
      !_storable_text("查找内容", check.find_text, false)) {
    return std::nullopt;
  }
  if (op == MODE_REPLACE && !_storable_text("替换为", check.replace_text, for_docx)) {
    return std::nullopt;
  }
  if (adds && !_storable_text("添加内容", check.add_text, for_docx)) return std::nullopt;
  // Made before any question is asked; it stays when the answer is no.
  if (!_make_export_folder(check.base)) return std::nullopt;
  if (adds && check.add_text.empty() &&
      !ask_yes_no("添加内容为空，继续执行会写入空内容。仍要继续吗？")) {
    return std::nullopt;
  }
  return check;
}

// Gathers what the worker needs into a record of its own, on the window's side and before the
// thread starts. Later edits to the form or newly dropped files therefore do not reach a job in
// progress.
JobSettings BatchTextTool::_job_settings(const JobCheck& check) {
  JobSettings settings;
  settings.root_dir = check.base.root;
  settings.dropped_file_paths = dropped_file_paths;
  settings.allowed_exts = _allowed_exts(var_text("file_type_var"));
  settings.include_subfolders = var_flag("include_subfolders_var");
  settings.filters = check.base.filters;
  settings.mode = check.base.mode;
  settings.operation = check.operation;
  settings.find_text = check.find_text;
  settings.replace_text = check.replace_text;
  settings.add_text = check.add_text;
  settings.backup = check.backup;
  settings.output_dir = path_from_utf8(check.base.output_dir);
  return settings;
}

// Runs the body on a detached thread. Nothing joins it: the window learns of the end from the done
// message that _poll_queue takes off the queue.
void BatchTextTool::_start_job(const JobBody& body, JobSettings settings) {
  // The thread owns its settings and shares only the queue and the flag, which it keeps alive.
  try {
    std::thread([body, settings = std::move(settings), queue = queue, stop = stop_event] {
      body(settings, *stop, *queue);
    }).detach();
  } catch (const std::system_error&) {
    // std::thread throws when the system cannot start another thread. The caller has already set
    // the busy state and no done message will arrive to end it, so it is undone here before the
    // error goes on.
    _set_busy(false);
    throw;
  }
}

void BatchTextTool::start_scan() {
  const std::optional<JobCheck> check = _validate_scan();
  if (!check) return;
  // The flag is shared by successive jobs, so a stop asked of the last one would still be set. It
  // has to be cleared before the new thread can look at it.
  stop_event->clear();
  _set_busy(true, "正在扫描...");
  log("开始扫描：范围=" + var_text("file_type_var") +
      "，模式=" + std::string(mode_display_name(var_text("operation_var"))));
  _start_job(scan_job, _job_settings(*check));
}

// Builds the text from the checked values, so what the user confirms is what was validated; the
// file-type option alone is read from the form again. Lines that do not concern the chosen
// operation are left out.
std::string BatchTextTool::_run_confirmation(const JobCheck& check) {
  const std::string mode_name(mode_display_name(check.operation));
  std::vector<std::string> lines = {
      "目录：" + path_to_utf8(check.base.root),
      "导出目录：" + check.base.output_dir,
      "处理范围：" + var_text("file_type_var"),
      "操作模式：" + mode_name,
  };
  if (check.base.filters.empty()) {
    lines.push_back("文件名筛选：未启用");
  } else {
    std::string list = "[";
    for (std::size_t i = 0; i < check.base.filters.size(); ++i) {
      if (i > 0) list += ", ";
      // Filters a and b'c, for example, are listed as ['a', 'b\'c'], so a comma or quote inside a
      // filter cannot be taken for a separator.
      list += quoted_filter(check.base.filters[i]);
    }
    lines.push_back("文件名筛选：" + list + "]（模式：" + check.base.mode + "）");
  }
  lines.push_back(std::string("备份模式：") + (check.backup ? "开启" : "关闭"));
  if (check.operation == MODE_REPLACE || check.operation == MODE_DELETE) {
    lines.push_back("查找内容：" + check.find_text);
  }
  if (check.operation == MODE_REPLACE) lines.push_back("替换为：" + check.replace_text);
  if (check.operation == MODE_ADD_START || check.operation == MODE_ADD_END) {
    // The length is in code points rather than bytes: 添加 counts as 2, though it takes 6 bytes in
    // UTF-8.
    lines.push_back("添加内容长度：" + std::to_string(code_point_count(check.add_text)));
  }
  // This line break and the one put before each entry together leave an empty line under the
  // question.
  std::string question = "确认开始执行吗？\n";
  for (const std::string& line : lines) question += "\n" + line;
  return question;
}

void BatchTextTool::start_run() {
  const std::optional<JobCheck> check = _validate_run();
  if (!check) return;
  if (!ask_yes_no(_run_confirmation(*check))) return;
  stop_event->clear();
  _set_busy(true, "正在执行...");
  log("开始执行：" + std::string(mode_display_name(check->operation)));
  _start_job(run_job, _job_settings(*check));
}

// Stopping is cooperative: this raises the flag and changes the texts, while the busy state lasts
// until the worker's done message is handled.
void BatchTextTool::request_stop() {
  if (!worker_running) return;
  stop_event->set();
  set_var("status_var", "已请求停止，正在等待当前文件处理结束...");
  log("已请求停止任务。");
}

void BatchTextTool::_on_enter_scan_preview() {
  // Enter during a job is ignored silently, where start_scan would answer with a message box.
  if (!worker_running) start_scan();
}

// The window's end of the queue, run as a one-shot timer that arms itself again at the end. Since
// that happens last, no further poll is due while a handler has a message box open, so messages
// are not handled nested inside one another.
void BatchTextTool::_poll_queue() {
  using Clock = std::chrono::steady_clock;
  bool more = false;
  try {
    // New messages go behind those left from the last poll, which keeps the worker's order across
    // polls.
    for (WorkerMessage& message : queue->drain()) pending_messages_.push_back(std::move(message));
    // Apply messages in order for a bounded time; the rest waits for a prompt next poll.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(SLICE_MS);
    std::string pending_log;
    std::size_t pending_lines = 0;
    // Log lines are gathered and inserted together. Calling this before each message of another
    // kind keeps the log in step with status changes and final reports. Within one slice, 4500
    // lines in a row become inserts of 2000, 2000 and 500.
    const auto flush_log = [&] {
      if (pending_log.empty()) return;
      _append_log(pending_log);
      pending_log.clear();
      pending_lines = 0;
    };
    while (!pending_messages_.empty()) {
      // The time is tested between messages, so a long handler can overrun the slice, but no
      // further message starts after it.
      if (Clock::now() >= deadline) {
        more = true;
        break;
      }
      // The message leaves the queue before it is handled, so one whose handler throws is not
      // tried again at each poll.
      WorkerMessage message = std::move(pending_messages_.front());
      pending_messages_.pop_front();
      if (message.kind == MSG_LOG) {
        // Consecutive log lines go into the log in few inserts.
        pending_log += std::get<std::string>(message.payload);
        pending_log += '\n';
        if (++pending_lines == LOG_LINES_PER_INSERT) flush_log();
        continue;
      }
      flush_log();
      if (message.kind == MSG_STATUS) {
        set_var("status_var", std::get<std::string>(message.payload));
      } else if (message.kind == MSG_SCAN_DONE) {
        // The payload is moved out, so a long result list is not copied. A payload of another type
        // than the kind calls for makes std::get throw, which ends in the catch below.
        _handle_scan_done(std::get<JobSummary>(std::move(message.payload)));
      } else if (message.kind == MSG_RUN_DONE) {
        _handle_run_done(std::get<JobSummary>(std::move(message.payload)));
      }
    }
    flush_log();
  } catch (const std::exception& error) {
    // Errors stop here so that the timer is armed again. Otherwise a single failure would end
    // polling, and a running job could not clear its busy state.
    std::fprintf(stderr, "tessivo: _poll_queue: %s\n", error.what());
  }
  _schedule_poll(more ? 1 : POLL_INTERVAL_MS);
}

void BatchTextTool::_schedule_poll(int delay_ms) {
  interp_.call("after", delay_ms, "::tessivo::poll_queue");
}

// Keeps worker_running, the two buttons, the status line and the progress bar in step. The scan
// button is left enabled; a click on it during a job is answered by _validate_base.
void BatchTextTool::_set_busy(bool busy, std::string_view status) {
  worker_running = busy;
  interp_.call(run_button, "configure", "-state", busy ? "disabled" : "normal");
  interp_.call(stop_button, "configure", "-state", busy ? "normal" : "disabled");
  if (busy) {
    set_var("status_var", status);
    // The bar moves one step every 10 milliseconds.
    interp_.call(progress, "start", 10);
  } else {
    set_var("status_var", status.empty() ? STATUS_READY : status);
    interp_.call(progress, "stop");
  }
}

void BatchTextTool::_clear_tree() {
  // A fill step may still be waiting in the event loop. The new number makes it outdated, so it
  // returns without adding old rows to the new list.
  ++tree_generation_;
  tree_fill_items_.clear();
  tree_fill_next_ = 0;
  // This set decides between inserting and updating a row, so it must be emptied together with the
  // rows.
  tree_ids_.clear();
  interp_.call(tree, "delete", interp_.call(tree, "children", ""));
}

void BatchTextTool::_rebuild_tree(std::vector<ScanItem> items) {
  _clear_tree();
  set_var("result_summary_var", items.empty() ? std::string("结果区为空")
                                              : "共 " + std::to_string(items.size()) + " 个文件");
  // The clearing above also empties this list, so the new items can be stored only after it. The
  // first slice is then filled at once, before this method returns.
  tree_fill_items_ = std::move(items);
  _fill_tree(tree_generation_);
}

void BatchTextTool::_fill_tree(std::uint64_t generation) {
  using Clock = std::chrono::steady_clock;
  if (generation != tree_generation_) return;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(SLICE_MS);
  while (tree_fill_next_ < tree_fill_items_.size()) {
    // The clock is read at every 256th row: for 1000 items, at 0, 256, 512 and 768. A step resumed
    // at 512 has a fresh deadline, so it normally gets at least to row 768.
    if (tree_fill_next_ % 256 == 0 && Clock::now() >= deadline) {
      interp_.call("after", 1,
                   Obj::list({Obj::text("::tessivo::fill_tree"),
                              Obj::integer(static_cast<std::int64_t>(generation))}));
      return;
    }
    const ScanItem& item = tree_fill_items_[tree_fill_next_++];
    const std::string path = path_to_utf8(item.path);
    const Obj values =
        Obj::list({Obj::text(item.status), Obj::text(hits_text(item)),
                   Obj::text(to_upper(item.file_type)), Obj::text(item.encoding), Obj::text(path)});
    // Rows are identified by path: a later item for the same path updates its row.
    if (tree_ids_.insert(path).second) {
      interp_.call(tree, "insert", "", "end", "-id", path, "-values", values);
    } else {
      interp_.call(tree, "item", path, "-values", values);
    }
  }
  tree_fill_items_.clear();
  tree_fill_items_.shrink_to_fit();
}

// The counts are taken first, because the results are moved away below. The tree gets a copy, as
// the list itself is kept in scan_results.
void BatchTextTool::_handle_scan_done(JobSummary summary) {
  const std::string checked = std::to_string(summary.checked);
  const std::string n = std::to_string(summary.results.size());
  _rebuild_tree(summary.results);
  scan_results = std::move(summary.results);
  // This writes the ready text into the status line, so it has to precede the final status set
  // below.
  _set_busy(false);
  if (summary.stopped) {
    set_var("status_var", "扫描已停止：已检查 " + checked + " 个目标文件，当前命中 " + n + " 个");
    log("扫描任务已停止。");
    return;
  }
  set_var("status_var", "扫描完成：检查 " + checked + " 个目标文件，命中 " + n + " 个文件");
  log("扫描完成：共检查 " + checked + " 个目标文件，命中 " + n + " 个文件。");
  // The message box waits for the user, so it comes after the tree, buttons, status and log are up
  // to date.
  if (scan_results.empty()) show_info("扫描完成，没有找到符合条件的文件。");
}

void BatchTextTool::_handle_run_done(JobSummary summary) {
  const std::string checked = std::to_string(summary.checked);
  const std::string n = std::to_string(summary.results.size());
  // Here the tree is the sole user of the list, so it is moved rather than copied; n was worked
  // out before that.
  _rebuild_tree(std::move(summary.results));
  _set_busy(false);
  if (summary.stopped) {
    set_var("status_var", "任务已停止：已检查 " + checked + " 个目标文件，已处理 " + n + " 个");
    log("执行任务已停止。");
    return;
  }
  set_var("status_var", "执行完成：检查 " + checked + " 个目标文件，成功处理 " + n + " 个文件");
  log("执行完成：共检查 " + checked + " 个目标文件，成功处理 " + n + " 个文件。");
  show_info("执行完成。\n\n共检查 " + checked + " 个目标文件\n成功处理 " + n + " 个文件");
}

}  // namespace tessivo
