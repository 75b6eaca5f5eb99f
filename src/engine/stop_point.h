// The stop flag from the window to a job, and the stop points that let the long loops inside one
// file give way to it, so that Stop takes effect within a second even in a file of hundreds of
// megabytes or a paragraph of a million hits.
#pragma once

#include <atomic>
#include <cstddef>

namespace tessivo {

// A flag the window sets and a job reads.
class StopFlag {
 public:
  void set() { flag_.store(true, std::memory_order_release); }
  void clear() { flag_.store(false, std::memory_order_release); }
  bool is_set() const { return flag_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> flag_{false};
};

// How much work a long loop may do between two looks at the stop flag.
inline constexpr std::size_t STOP_CHECK_BYTES = std::size_t{8} << 20;
inline constexpr std::size_t STOP_CHECK_HITS = 10000;

// Thrown by stop_point() when the job's stop flag is set. Deliberately not a std::exception,
// so that the per-file `catch (const std::exception&)` of a job never logs it as a failure;
// every `catch (...)` in the engine rethrows it.
struct JobStopped {};

// While alive, makes stop_point() on the constructing thread throw JobStopped once `flag` is
// set. Scopes nest; the innermost one counts. Must be destroyed on the thread that made it.
class StopScope {
 public:
  explicit StopScope(const StopFlag& flag);
  StopScope(const StopScope&) = delete;
  StopScope& operator=(const StopScope&) = delete;
  ~StopScope();

 private:
  const StopFlag* previous_;
};

// Throws JobStopped when this thread is inside a StopScope whose flag is set; otherwise does
// nothing (outside any scope it never throws).
void stop_point();

// Counts work done in one long loop and calls stop_point() after every STOP_CHECK_BYTES
// bytes or STOP_CHECK_HITS hits.
class StopPacer {
 public:
  void bytes(std::size_t count) {
    bytes_ += count;
    if (bytes_ >= STOP_CHECK_BYTES) {
      bytes_ = 0;
      stop_point();
    }
  }
  void hit() {
    if (++hits_ >= STOP_CHECK_HITS) {
      hits_ = 0;
      stop_point();
    }
  }

 private:
  std::size_t bytes_ = 0;
  std::size_t hits_ = 0;
};

}  // namespace tessivo
