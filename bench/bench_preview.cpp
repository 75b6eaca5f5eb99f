// Times the change preview of one file (the run's own work on it, then the hits located before
// and after) beside the run's work alone, and prints the peak memory of the process.
//
//   bench_preview FILE KEYWORD REPLACEMENT [regex] [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "engine/change_preview.h"
#include "engine/path_terms.h"
#include "engine/source_work.h"
#include "process_memory.h"

namespace {

using namespace tessivo;
using tessivo::bench::peak_memory_mb;
using Clock = std::chrono::steady_clock;

// The median and the spread of `times`, in seconds.
void print_times(const char* label, std::vector<double> times) {
  std::sort(times.begin(), times.end());
  std::printf("  %-10s median %.3f s   min %.3f s   max %.3f s   (%zu runs)\n", label,
              times[times.size() / 2], times.front(), times.back(), times.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: bench_preview FILE KEYWORD REPLACEMENT [regex] [RUNS]\n");
    return 2;
  }
  const std::filesystem::path file = path_from_utf8(argv[1]);
  JobSettings settings;
  settings.operation = std::string(MODE_REPLACE);
  settings.find_text = argv[2];
  settings.replace_text = argv[3];
  int next = 4;
  if (argc > next && std::string_view(argv[next]) == "regex") {
    settings.match.regex = true;
    ++next;
  }
  const int runs = argc > next ? std::max(1, std::stoi(argv[next])) : 5;
  const KeywordMatcher matcher(settings.find_text, settings.match);
  std::vector<double> work_times;
  std::vector<double> preview_times;
  ChangePreview preview;
  for (int i = 0; i < runs; ++i) {
    Clock::time_point start = Clock::now();
    const SourceRead read = work_out_source(file, settings, matcher);
    work_times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    start = Clock::now();
    preview = preview_changes(file, settings, matcher);
    preview_times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::printf("%s: %s, %zu hits, %zu listed, %zu more%s\n", display_path(file).c_str(),
              preview.encoding.c_str(), preview.hits, preview.entries.size(), preview.more,
              preview.failure ? (", fails: " + *preview.failure).c_str() : "");
  print_times("run work", work_times);
  print_times("preview", preview_times);
  std::printf("  peak memory (VmHWM) %.1f MiB\n", peak_memory_mb());
  return 0;
}
