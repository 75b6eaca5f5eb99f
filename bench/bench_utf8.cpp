// Throughput of UTF-8 validation, the first step of every decode: the scalar reference against
// the vectorised validator, on Chinese, ASCII and mixed text of a few MB, in CPU time. Prints the
// median of several runs; asserts nothing about time. Pin it for steady figures:
//   taskset -c 0 build/bench/bench_utf8
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cpu_timing.h"
#include "engine/utf8.h"

namespace {

using tessivo::bench::cpu_seconds;

constexpr std::size_t MB = 1024 * 1024;
constexpr std::size_t SIZE = 4 * MB;
constexpr int RUNS = 15;
// Validations per run, so that one run is long enough for the clock.
constexpr int PASSES = 8;

// `line` repeated until the text holds at least `size` bytes.
std::string repeat(std::string_view line, std::size_t size) {
  std::string text;
  text.reserve(size + line.size());
  while (text.size() < size) text.append(line);
  return text;
}

// The median rate of `validate` over `text`, in GB/s; `answer` gets its result.
double median_rate(bool (*validate)(std::string_view), const std::string& text, bool& answer) {
  std::vector<double> seconds;
  for (int run = 0; run < RUNS; ++run) {
    const double start = cpu_seconds();
    bool all = true;
    for (int pass = 0; pass < PASSES; ++pass) all = validate(text) && all;
    seconds.push_back(cpu_seconds() - start);
    answer = all;
  }
  std::sort(seconds.begin(), seconds.end());
  return static_cast<double>(text.size()) * PASSES / seconds[RUNS / 2] / 1e9;
}

void compare(const char* label, const std::string& text) {
  bool scalar_answer = false;
  bool fast_answer = false;
  const double scalar = median_rate(tessivo::is_valid_utf8_scalar, text, scalar_answer);
  const double fast = median_rate(tessivo::is_valid_utf8, text, fast_answer);
  std::printf("  %-36s scalar %6.2f GB/s   fast %6.2f GB/s   x%.1f%s\n", label, scalar, fast,
              fast / scalar, scalar_answer == fast_answer ? "" : "   ANSWERS DIFFER");
}

// The cost of one call on a keyword-sized text, where the vector path is all set-up and tail.
void per_call(const char* label, const std::string& text) {
  constexpr int calls = 1000000;
  const auto time = [&](bool (*validate)(std::string_view)) {
    std::vector<double> seconds;
    for (int run = 0; run < RUNS; ++run) {
      const double start = cpu_seconds();
      int valid = 0;
      for (int i = 0; i < calls; ++i) {
        // Through a volatile view, so that the compiler cannot hoist the call out of the loop.
        const char* volatile data = text.data();
        valid += validate(std::string_view(data, text.size())) ? 1 : 0;
      }
      seconds.push_back(cpu_seconds() - start);
      if (valid != calls && valid != 0) std::printf("  (answers vary)\n");
    }
    std::sort(seconds.begin(), seconds.end());
    return seconds[RUNS / 2] / calls * 1e9;
  };
  std::printf("  %-36s scalar %6.1f ns/call  fast %6.1f ns/call\n", label,
              time(tessivo::is_valid_utf8_scalar), time(tessivo::is_valid_utf8));
}

}  // namespace

int main() {
  const std::string chinese =
      repeat("旧公司名称已经更新为新公司名称，请在配置文件中同步修改。\n", SIZE);
  const std::string ascii =
      repeat("server.host = example.internal  # the primary address, port 8080\n", SIZE);
  const std::string mixed = repeat(
      "旧公司名称已经更新为新公司名称，请在配置文件中同步修改。Version 2.1, path=/srv/app\n"
      "int count = 0;  // 计数 Grüße 😀\n",
      SIZE);
  std::printf("UTF-8 validation, %zu MB buffers, median of %d runs of %d passes (CPU time):\n",
              SIZE / MB, RUNS, PASSES);
  compare("Chinese UTF-8", chinese);
  compare("ASCII", ascii);
  compare("mixed (CJK, ASCII, 2-/4-byte)", mixed);
  // A failing check ends at the first ill-formed bytes; this one holds them near the end.
  compare("Chinese UTF-8, ill-formed at the end", chinese + "\xE4\xB8");
  per_call("a 19-byte keyword (旧公司名称 abc)", "旧公司名称 abc");
  return 0;
}
