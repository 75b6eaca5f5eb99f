// Jobs from the window and their messages back: starting a scan or a run once its checks pass,
// the busy state, stop, queue polling, the results tree and the reports at the end of a job.
#include <chrono>
#include <cstdio>
#include <exception>
#include <system_error>
#include <thread>
#include <variant>

#include "engine/form_checks.h"
#include "engine/path_terms.h"
#include "engine/target_selection.h"
#include "engine/text_util.h"
#include "window/batch_text_tool.h"
#include "window/job_inputs.h"

namespace tessivo {

using tcl::Obj;

namespace {

using Clock = std::chrono::steady_clock;

// The longest stretch, in milliseconds, that one poll or one tree-fill step keeps the event
// loop busy.
constexpr int SLICE_MS = 25;
// Messages taken by one poll that make it a flood, after which the next poll comes soon.
constexpr std::size_t FLOOD_MESSAGES = 1000;
// Log lines put into the log with one insert.
constexpr std::size_t LOG_LINES_PER_INSERT = 2000;

// The box icon of a notice.
std::string_view icon_of(Notice::Kind kind) {
  switch (kind) {
    case Notice::Kind::info:
      return "info";
    case Notice::Kind::warning:
      break;
  }
  return "warning";
}

}  // namespace

FormFacts BatchTextTool::_form_facts() const {
  FormFacts facts;
  facts.worker_running = worker_running;
  facts.manual_output_dir = manual_output_dir;
  return facts;
}

bool BatchTextTool::_accept(const FormCheck& check) {
  if (check.output_dir_defaulted) _sync_default_output_dir();
  if (!check.refusal) return true;
  message_box(icon_of(check.refusal->kind), check.refusal->text);
  return false;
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
  const FormCheck check = _validate_scan(_read_job_inputs(*this), _form_facts());
  if (!_accept(check)) return;
  stop_event->clear();
  _set_busy(true, "正在扫描...");
  log("开始扫描：范围=" + check.settings.file_type +
      "，模式=" + std::string(mode_display_name(check.settings.operation)));
  _start_job(scan_job, check.settings);
}

void BatchTextTool::start_run() {
  FormCheck check = _validate_run(_read_job_inputs(*this), _form_facts());
  if (!_accept(check)) return;
  // Refused before the export folder is made, so a refusal leaves nothing behind.
  if (var_flag("only_selected_var")) {
    // The rows of a run are its copies, which a run must never take as its sources.
    if (results_from_run) {
      show_warning("结果区中是上次执行的结果，请先重新扫描。");
      return;
    }
    std::vector<std::filesystem::path> rows = _selected_rows_in_order();
    if (rows.empty()) {
      show_warning("请先在结果区中选中要处理的文件。");
      return;
    }
    check.settings.chosen_targets = std::move(rows);
  }
  if (check.question && !ask_yes_no(*check.question)) return;
  if (!ask_yes_no(_run_confirmation(check.settings))) return;
  // Made only once every question is answered yes, so a run not started leaves no folder.
  if (const std::optional<std::string> failure = _make_export_folder(check.settings.output_dir)) {
    show_error(*failure);
    return;
  }
  stop_event->clear();
  _set_busy(true, "正在执行...");
  std::string started = "开始执行：" + std::string(mode_display_name(check.settings.operation));
  if (check.settings.chosen_targets) {
    // The rows it will take, as the confirmation counted them; the others get their own lines.
    const std::size_t taken = _sort_chosen_targets(check.settings).targets.size();
    started += "（仅结果区中选中的 " + std::to_string(taken) + " 个文件）";
  }
  log(started);
  _start_job(run_job, check.settings);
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

void BatchTextTool::_poll_queue() {
  bool more = false;
  bool flood = false;
  try {
    // Taking the queue counts towards the slice: a flood makes it long.
    slice_deadline_ = Clock::now() + std::chrono::milliseconds(SLICE_MS);
    std::vector<WorkerMessage> drained = queue->drain();
    // A flood goes on as long as messages keep coming.
    flood = drained.size() >= FLOOD_MESSAGES || (in_flood_ && !drained.empty());
    if (pending_next_ == pending_messages_.size()) {
      pending_messages_ = std::move(drained);
      pending_next_ = 0;
    } else {
      pending_messages_.insert(pending_messages_.end(), std::make_move_iterator(drained.begin()),
                               std::make_move_iterator(drained.end()));
    }
    // Apply messages in order for a bounded time; the rest waits for a prompt next poll.
    std::string pending_log;
    std::size_t pending_lines = 0;
    const auto flush_log = [&] {
      if (pending_log.empty()) return;
      _append_log(pending_log);
      pending_log.clear();
      pending_lines = 0;
    };
    while (pending_next_ < pending_messages_.size()) {
      if (Clock::now() >= *slice_deadline_) {
        more = true;
        break;
      }
      WorkerMessage message = std::move(pending_messages_[pending_next_++]);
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
        _handle_scan_done(std::get<JobSummary>(std::move(message.payload)));
      } else if (message.kind == MSG_RUN_DONE) {
        _handle_run_done(std::get<JobSummary>(std::move(message.payload)));
      }
    }
    flush_log();
    if (pending_next_ == pending_messages_.size()) {
      pending_messages_.clear();
      pending_next_ = 0;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tessivo: _poll_queue: %s\n", error.what());
  }
  slice_deadline_.reset();
  in_flood_ = flood;
  // After a flood the next look is soon, so the job's end that follows it is shown without
  // waiting for the interval; a trickle keeps the interval, so the loop is never kept busy.
  _schedule_poll(more || flood ? 1 : POLL_INTERVAL_MS);
}

void BatchTextTool::_schedule_poll(int delay_ms) {
  poll_timer_ = interp_.create_timer(delay_ms, [this] { _poll_queue(); });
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
  ++tree_generation_;
  tree_own_items_.clear();
  tree_own_items_.shrink_to_fit();
  tree_from_scan_results_ = false;
  tree_fill_next_ = 0;
  path_rows_.clear();
  row_base_ += row_items_.size();
  row_items_.clear();
  interp_.call(tree, "delete", interp_.call(tree, "children", ""));
  // The selection went with the rows, so a preview showing is out of date.
  if (_preview_showing()) _refresh_preview();
}

void BatchTextTool::_rebuild_tree(std::vector<ScanItem> items) {
  _clear_tree();
  tree_own_items_ = std::move(items);
  _start_fill();
}

void BatchTextTool::_show_scan_results() {
  _clear_tree();
  tree_from_scan_results_ = true;
  _start_fill();
}

void BatchTextTool::_start_fill() {
  const std::size_t count = tree_items().size();
  set_var("result_summary_var",
          count == 0 ? std::string("结果区为空") : "共 " + std::to_string(count) + " 个文件");
  row_items_.reserve(count);
  path_rows_.reserve(count);
  _fill_tree(tree_generation_);
}

namespace {

// The id of row `number`: "r" and the number. Built by appending, since GCC 12 warns wrongly
// (-Werror=restrict) about "r" + std::to_string.
std::string row_name(std::size_t number) {
  std::string id(1, 'r');
  id += std::to_string(number);
  return id;
}

std::size_t hash_of(const std::filesystem::path::string_type& native) {
  return std::hash<std::filesystem::path::string_type>{}(native);
}

}  // namespace

std::optional<std::size_t> BatchTextTool::row_index(std::string_view id) const {
  if (id.size() < 2 || id.front() != 'r') return std::nullopt;
  const std::size_t last = row_base_ + row_items_.size();
  std::size_t number = 0;
  for (const char digit : id.substr(1)) {
    if (digit < '0' || digit > '9' || number > last) return std::nullopt;
    number = number * 10 + static_cast<std::size_t>(digit - '0');
  }
  if (number <= row_base_ || number > last) return std::nullopt;
  const std::size_t index = number - row_base_ - 1;
  // An item beyond the list would mean the list changed under its rows; no row is safer.
  if (row_items_[index] >= tree_items().size()) return std::nullopt;
  return index;
}

std::optional<std::filesystem::path> BatchTextTool::row_path(std::string_view id) const {
  const std::optional<std::size_t> index = row_index(id);
  if (!index) return std::nullopt;
  return tree_items()[row_items_[*index]].path;
}

std::optional<std::size_t> BatchTextTool::find_row(
    const std::filesystem::path::string_type& native) const {
  const auto [first, last] = path_rows_.equal_range(hash_of(native));
  for (auto row = first; row != last; ++row) {
    const std::size_t item = row_items_[row->second];
    if (item < tree_items().size() && tree_items()[item].path.native() == native) {
      return row->second;
    }
  }
  return std::nullopt;
}

std::string BatchTextTool::row_id(const std::filesystem::path& path) const {
  const std::optional<std::size_t> row = find_row(path.native());
  return row ? row_name(row_base_ + *row + 1) : std::string();
}

namespace {

// The Tcl value of one column cell; consecutive rows mostly repeat the status, hits, type and
// encoding, and then share one value.
class CellValues {
 public:
  const Obj& get(std::string_view text) {
    if (!obj_ || text != text_) {
      text_ = text;
      obj_ = Obj::text(text);
    }
    return obj_;
  }

 private:
  std::string text_;
  Obj obj_;
};

// Rows a tree fill step inserts between looks at the clock.
constexpr std::size_t FILL_ROWS_PER_CLOCK_LOOK = 256;

}  // namespace

void BatchTextTool::_fill_tree(std::uint64_t generation) {
  if (generation != tree_generation_) return;
  // A fill started by a job's message shares the slice of the poll that applies it.
  const Clock::time_point deadline =
      slice_deadline_.value_or(Clock::now() + std::chrono::milliseconds(SLICE_MS));
  const std::vector<ScanItem>& items = tree_items();
  // The words of the two commands a row takes, reused so a row costs only its own values.
  Obj insert_words[] = {
      Obj::text(tree), Obj::text("insert"),  Obj::text(""), Obj::text("end"), Obj::text("-id"),
      Obj(),           Obj::text("-values"), Obj()};
  Obj update_words[] = {Obj::text(tree), Obj::text("item"), Obj(), Obj::text("-values"), Obj()};
  CellValues status, hits, type, encoding;
  std::size_t done = 0;
  while (tree_fill_next_ < items.size()) {
    if (++done % FILL_ROWS_PER_CLOCK_LOOK == 0 && Clock::now() >= deadline) {
      interp_.call("after", 1,
                   Obj::list({Obj::text("::tessivo::fill_tree"),
                              Obj::integer(static_cast<std::int64_t>(generation))}));
      return;
    }
    const std::size_t index = tree_fill_next_++;
    const ScanItem& item = items[index];
    const Obj values = Obj::list({status.get(item.status), hits.get(hits_text(item)),
                                  type.get(to_upper(item.file_type)), encoding.get(item.encoding),
                                  Obj::text(path_display_text(item.path))});
    // A later item for the same path updates its row.
    if (const std::optional<std::size_t> known = find_row(item.path.native())) {
      update_words[2] = Obj::text(row_name(row_base_ + *known + 1));
      update_words[4] = values;
      interp_.eval(update_words);
      continue;
    }
    row_items_.push_back(index);
    path_rows_.emplace(hash_of(item.path.native()), row_items_.size() - 1);
    insert_words[5] = Obj::text(row_name(row_base_ + row_items_.size()));
    insert_words[7] = values;
    interp_.eval(insert_words);
  }
}

void BatchTextTool::_handle_scan_done(JobSummary summary) {
  const std::string checked = std::to_string(summary.checked);
  const std::string n = std::to_string(summary.results.size());
  scan_results = std::move(summary.results);
  // The list stays for as long as its rows do; a scan leaves up to half of it unused.
  scan_results.shrink_to_fit();
  _show_scan_results();
  results_from_run = false;
  _set_busy(false);
  if (summary.stopped) {
    set_var("status_var", "扫描已停止：已检查 " + checked + " 个目标文件，当前命中 " + n + " 个");
    log("扫描任务已停止。");
    return;
  }
  set_var("status_var", "扫描完成：检查 " + checked + " 个目标文件，命中 " + n + " 个文件");
  log("扫描完成：共检查 " + checked + " 个目标文件，命中 " + n + " 个文件。");
  if (scan_results.empty()) show_info("扫描完成，没有找到符合条件的文件。");
}

void BatchTextTool::_handle_run_done(JobSummary summary) {
  const std::string checked = std::to_string(summary.checked);
  const std::string n = std::to_string(summary.results.size());
  _rebuild_tree(std::move(summary.results));
  results_from_run = true;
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
