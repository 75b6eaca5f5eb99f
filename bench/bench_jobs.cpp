// Runs the scan job or the run job (replace) headless over a folder, draining the queue on
// another thread as the window does, and prints files/s, MB/s, wall time and peak memory.
// One job per process, so the peak memory printed belongs to that job alone.
//
//   bench_jobs scan ROOT KEYWORD [stop-after=MS]
//   bench_jobs run  ROOT KEYWORD REPLACEMENT EXPORT_FOLDER [no-backup] [stop-after=MS]
// The run empties the export folder first and makes backups, as the window does by default.
// With stop-after, the stop flag is set MS milliseconds into the job, as the Stop button would,
// and the time the job took to end after it is printed. With helpers=N the read-ahead starts N
// helper threads instead of its default, to compare counts on one machine.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "engine/job_types.h"
#include "engine/message_queue.h"
#include "engine/path_terms.h"
#include "engine/read_ahead.h"
#include "engine/run_job.h"
#include "engine/scan_job.h"
#include "process_memory.h"

namespace {

using namespace tessivo;
using tessivo::bench::peak_memory_mb;

// The number and total size of the regular files below `root`, and the largest one.
struct TreeSize {
  std::size_t files = 0;
  std::uintmax_t bytes = 0;
  std::uintmax_t largest = 0;
};

TreeSize measure_tree(const std::filesystem::path& root) {
  TreeSize size;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    ++size.files;
    size.bytes += entry.file_size();
    size.largest = std::max(size.largest, entry.file_size());
  }
  return size;
}

// What the drain thread saw.
struct Drained {
  std::size_t logs = 0;
  std::size_t statuses = 0;
  JobSummary summary;
};

int usage() {
  std::fprintf(stderr,
               "usage: bench_jobs scan ROOT KEYWORD [stop-after=MS] [OPTION...]\n"
               "       bench_jobs run ROOT KEYWORD REPLACEMENT EXPORT_FOLDER [no-backup] "
               "[stop-after=MS] [OPTION...]\n"
               "options: ignore-case, whole-word, regex, helpers=N\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return usage();
  const std::string_view mode = argv[1];
  const bool run = mode == "run";
  if ((!run && mode != "scan") || (run && argc < 6)) return usage();

  JobSettings settings;
  settings.root_dir = path_from_utf8(argv[2]);
  settings.allowed_exts = _allowed_exts(FILE_TYPE_ALL);
  settings.find_text = argv[3];
  settings.operation = std::string(MODE_REPLACE);
  if (run) {
    settings.replace_text = argv[4];
    settings.output_dir = path_from_utf8(argv[5]);
    settings.backup = !(argc > 6 && std::string_view(argv[6]) == "no-backup");
    std::filesystem::remove_all(settings.output_dir);
  }
  int stop_after_ms = -1;
  for (int i = 4; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("stop-after=")) stop_after_ms = std::stoi(std::string(arg.substr(11)));
    if (arg == "ignore-case") settings.match.match_case = false;
    if (arg == "whole-word") settings.match.whole_word = true;
    if (arg == "regex") settings.match.regex = true;
    if (arg.starts_with("helpers=")) job_read_ahead_helpers = std::stoi(std::string(arg.substr(8)));
  }

  const TreeSize tree = measure_tree(settings.root_dir);
  StopFlag stop;
  MessageQueue queue;
  std::atomic<bool> done{false};
  Drained drained;
  // The window drains the queue every few milliseconds; so does this thread.
  std::thread drainer([&] {
    while (true) {
      for (WorkerMessage& message : queue.drain()) {
        if (message.kind == MSG_LOG) ++drained.logs;
        if (message.kind == MSG_STATUS) ++drained.statuses;
        if (message.kind == MSG_SCAN_DONE || message.kind == MSG_RUN_DONE) {
          drained.summary = std::get<JobSummary>(std::move(message.payload));
          done = true;
        }
      }
      if (done) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });

  const auto start = std::chrono::steady_clock::now();
  std::atomic<bool> job_over{false};
  std::chrono::steady_clock::time_point stopped_at;
  std::thread stopper([&] {
    if (stop_after_ms < 0) return;
    const auto when = start + std::chrono::milliseconds(stop_after_ms);
    while (!job_over && std::chrono::steady_clock::now() < when) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (job_over) return;
    stopped_at = std::chrono::steady_clock::now();
    stop.set();
  });
  if (run) {
    _run_worker(settings, stop, queue);
  } else {
    _scan_worker(settings, stop, queue);
  }
  const auto end = std::chrono::steady_clock::now();
  job_over = true;
  stopper.join();
  const double seconds = std::chrono::duration<double>(end - start).count();
  drainer.join();

  const double mb = static_cast<double>(tree.bytes) / 1e6;
  const double largest_mb = static_cast<double>(tree.largest) / (1024.0 * 1024.0);
  std::printf(
      "%s: %zu files, %.1f MB (largest %.1f MiB)\n",
      run ? (settings.backup ? "run (replace, backups on)" : "run (replace, no backups)") : "scan",
      tree.files, mb, largest_mb);
  std::printf("  wall %.3f s   %.0f files/s   %.1f MB/s\n", seconds,
              static_cast<double>(drained.summary.checked) / seconds, mb / seconds);
  std::size_t hits = 0;
  for (const ScanItem& item : drained.summary.results) hits += item.hits.value_or(0);
  std::printf(
      "  checked %zu   results %zu   hits %zu   log lines %zu   status lines %zu   "
      "stopped %s\n",
      drained.summary.checked, drained.summary.results.size(), hits, drained.logs, drained.statuses,
      drained.summary.stopped ? "yes" : "no");
  if (stop.is_set()) {
    std::printf("  stop set after %d ms; the job ended %.1f ms later\n", stop_after_ms,
                std::chrono::duration<double, std::milli>(end - stopped_at).count());
  }
  std::printf("  peak memory (VmHWM) %.1f MiB   limit 100 + 3 x largest = %.1f MiB\n",
              peak_memory_mb(), 100.0 + 3.0 * largest_mb);
  return 0;
}
