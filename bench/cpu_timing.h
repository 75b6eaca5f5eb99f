// CPU timings for the benchmarks: unlike wall time, a thread's CPU time holds still while other
// programs have the processor, so figures stay comparable on a shared machine.
#pragma once

#include <algorithm>
#include <ctime>
#include <functional>

namespace tessivo::bench {

// The CPU time of this thread, in seconds.
inline double cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Best of `rounds` CPU timings of `work`, in seconds.
inline double best_seconds(int rounds, const std::function<void()>& work) {
  double best = 1e30;
  for (int i = 0; i < rounds; ++i) {
    const double start = cpu_seconds();
    work();
    best = std::min(best, cpu_seconds() - start);
  }
  return best;
}

}  // namespace tessivo::bench
