// Job messages back into the window: queue polling, the busy state, the results tree and the
// reports at the end of a scan or a run.
#include <cstdio>
#include <exception>
#include <variant>

#include "engine/path_terms.h"
#include "engine/text_util.h"
#include "window/batch_text_tool.h"

namespace tessivo {

using tcl::Obj;

void BatchTextTool::_poll_queue() {
  try {
    // Consecutive log lines go into the log in one insert.
    std::string pending_log;
    const auto flush_log = [&] {
      if (pending_log.empty()) return;
      _append_log(pending_log);
      pending_log.clear();
    };
    for (WorkerMessage& message : queue->drain()) {
      if (message.kind == MSG_LOG) {
        pending_log += std::get<std::string>(message.payload);
        pending_log += '\n';
        continue;
      }
      flush_log();
      if (message.kind == MSG_STATUS) {
        set_var("status_var", std::get<std::string>(message.payload));
      } else if (message.kind == MSG_SCAN_DONE) {
        _handle_scan_done(std::get<JobSummary>(message.payload));
      } else if (message.kind == MSG_RUN_DONE) {
        _handle_run_done(std::get<JobSummary>(message.payload));
      }
    }
    flush_log();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tessivo: _poll_queue: %s\n", error.what());
  }
  _schedule_poll();
}

void BatchTextTool::_schedule_poll() {
  interp_.call("after", POLL_INTERVAL_MS, "::tessivo::poll_queue");
}

void BatchTextTool::_set_busy(bool busy, std::string_view status) {
  worker_running = busy;
  interp_.call(run_button, "configure", "-state", busy ? "disabled" : "normal");
  interp_.call(stop_button, "configure", "-state", busy ? "normal" : "disabled");
  if (busy) {
    set_var("status_var", status);
    interp_.call(progress, "start", 10);
  } else {
    set_var("status_var", status.empty() ? STATUS_READY : status);
    interp_.call(progress, "stop");
  }
}

void BatchTextTool::_rebuild_tree(const std::vector<ScanItem>& items) {
  const Obj rows = interp_.call(tree, "children", "");
  interp_.call(tree, "delete", rows);
  for (const ScanItem& item : items) {
    const std::string type = to_upper(item.file_type);
    const std::string path = path_to_utf8(item.path);
    const Obj values = Obj::list({Obj::text(item.status), Obj::text(hits_text(item)),
                                  Obj::text(type), Obj::text(item.encoding), Obj::text(path)});
    // Rows are identified by path: a later item for the same path updates its row.
    if (interp_.to_bool(interp_.call(tree, "exists", path))) {
      interp_.call(tree, "item", path, "-values", values);
    } else {
      interp_.call(tree, "insert", "", "end", "-id", path, "-values", values);
    }
  }
  set_var("result_summary_var", items.empty() ? std::string("结果区为空")
                                              : "共 " + std::to_string(items.size()) + " 个文件");
}

void BatchTextTool::_handle_scan_done(const JobSummary& summary) {
  const std::string checked = std::to_string(summary.checked);
  const std::string n = std::to_string(summary.results.size());
  scan_results = summary.results;
  _rebuild_tree(scan_results);
  _set_busy(false);
  if (summary.stopped) {
    set_var("status_var", "扫描已停止：已检查 " + checked + " 个目标文件，当前命中 " + n + " 个");
    log("扫描任务已停止。");
    return;
  }
  set_var("status_var", "扫描完成：检查 " + checked + " 个目标文件，命中 " + n + " 个文件");
  log("扫描完成：共检查 " + checked + " 个目标文件，命中 " + n + " 个文件。");
  if (summary.results.empty()) show_info("扫描完成，没有找到符合条件的文件。");
}

void BatchTextTool::_handle_run_done(const JobSummary& summary) {
  const std::string checked = std::to_string(summary.checked);
  const std::string n = std::to_string(summary.results.size());
  _rebuild_tree(summary.results);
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
