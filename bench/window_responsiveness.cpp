// How quickly the window takes a flood of job messages, and how long the event loop is ever
// blocked meanwhile. A job thread posts N log lines and then a scan summary with N results; a
// heartbeat timer every 10 ms records the longest gap between its ticks.
//
//   xvfb-run -a build/bench/window_responsiveness [N]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "window/batch_text_tool.h"
#include "window/tcl_bridge.h"

using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A "VmRSS" or "VmHWM" figure of this process in kilobytes, 0 where /proc is missing.
long status_kb(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  std::string error;
  auto interp = tessivo::tcl::Interp::create_with_tk(argv[0], error);
  if (!interp) {
    std::fprintf(stderr, "cannot start Tk: %s\n", error.c_str());
    return 1;
  }
  tessivo::BatchTextTool app(*interp);
  interp->script("update");
  const long rss_before = status_kb("VmRSS");
  const long hwm_before = status_kb("VmHWM");
  app._set_busy(true, "正在扫描...");

  Clock::time_point last_tick = Clock::now();
  double longest_gap = 0;
  bool measuring = true;
  const auto tick = interp->create_command("::bench::tick", [&](tessivo::tcl::Args) {
    const Clock::time_point now = Clock::now();
    if (measuring) longest_gap = std::max(longest_gap, ms(now - last_tick));
    last_tick = now;
    interp->call("after", 10, "::bench::tick");
  });
  interp->call("after", 10, "::bench::tick");

  // The job: log lines as fast as it can, then the summary.
  std::atomic<int64_t> last_post_ns{0};
  auto queue = app.queue;
  std::thread job([queue, count, &last_post_ns] {
    tessivo::JobSummary summary;
    summary.checked = static_cast<std::size_t>(count);
    for (int i = 0; i < count; ++i) {
      const std::string path =
          "/data/项目资料/子目录" + std::to_string(i % 97) + "/文件" + std::to_string(i) + ".txt";
      queue->post_text(tessivo::MSG_LOG, "命中：" + path + "（3 处）");
      summary.results.push_back(tessivo::_make_item(path, "UTF-8", 3));
    }
    queue->post(tessivo::WorkerMessage{std::string(tessivo::MSG_SCAN_DONE), std::move(summary)});
    last_post_ns = Clock::now().time_since_epoch().count();
  });

  const std::string last_path = "/data/项目资料/子目录" + std::to_string((count - 1) % 97) +
                                "/文件" + std::to_string(count - 1) + ".txt";
  const Clock::time_point start = Clock::now();
  Clock::time_point done_at{};
  const auto check = interp->create_command("::bench::check", [&](tessivo::tcl::Args) {
    // Cheap probes only, so the measurement does not stall the loop itself: the last row
    // exists once the tree is full, and the log's line count is an index lookup.
    const bool idle = !app.worker_running;
    const std::string last_row = idle ? app.row_id(last_path) : std::string();
    const bool full =
        !last_row.empty() && interp->to_bool(interp->call(app.tree, "exists", last_row));
    const std::string end = interp->call(app.log_text, "index", "end").utf8();
    const long lines = std::atol(end.c_str()) - 2;  // the last line is empty
    // The scan's own closing line follows the job's lines.
    if (full && lines == count + 1) {
      done_at = Clock::now();
      interp->set_var("::bench_done", "1");
      return;
    }
    interp->call("after", 5, "::bench::check");
  });
  interp->call("after", 5, "::bench::check");
  interp->script("vwait ::bench_done");
  measuring = false;
  job.join();

  const Clock::time_point last_post{Clock::duration(last_post_ns.load())};
  std::printf("messages: %d log lines + %d results\n", count, count);
  std::printf("job posting took:                 %8.1f ms\n", ms(last_post - start));
  std::printf("window filled after last message: %8.1f ms\n", ms(done_at - last_post));
  std::printf("longest event-loop stall:         %8.1f ms\n", longest_gap);
  const long rss_after = status_kb("VmRSS");
  const long hwm_after = status_kb("VmHWM");
  std::printf("RSS before / after:               %8ld / %ld KB\n", rss_before, rss_after);
  std::printf("peak RSS (VmHWM) before / after:  %8ld / %ld KB\n", hwm_before, hwm_after);
  std::printf("memory per result row:            %8.2f KB (RSS), %.2f KB (peak)\n",
              static_cast<double>(rss_after - rss_before) / count,
              static_cast<double>(hwm_after - hwm_before) / count);
  std::printf("status: %s\n", app.var_text("status_var").c_str());
  // Clearing the results, as the next scan or the clear button does.
  const Clock::time_point clear_start = Clock::now();
  app.clear_results();
  std::printf("clearing the rows took:           %8.1f ms\n", ms(Clock::now() - clear_start));
  std::fflush(stdout);
  return 0;
}
