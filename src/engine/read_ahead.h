// Work on a job's targets shared between the job thread and helper threads, handed out in
// target order, so that reading and decoding run on every core while the job reports in order.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "engine/platform.h"

namespace tessivo {

// The helper threads a job's read-ahead starts by default: one fewer than the processors this
// process may use, so that the job thread has one of its own (more helpers than that only
// share the same cores, measured slower on two), at least one and at most three (past that
// the job thread's own reporting and writing limit what more helpers give).
inline std::size_t default_read_ahead_helpers() {
  unsigned cores = platform::usable_processors();
  if (cores == 0) cores = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(cores == 0 ? 1 : cores - 1, 1, 3);
}

// How many helper threads the jobs' read-ahead starts; below 0, default_read_ahead_helpers().
// A benchmark or a test sets it to try another count; each job reads it once, when it starts.
inline std::atomic<int> job_read_ahead_helpers{-1};

// The helper count a job starting now uses: job_read_ahead_helpers when that is set, else
// default_read_ahead_helpers() but no more than `most`.
inline std::size_t job_helpers(std::size_t most = static_cast<std::size_t>(-1)) {
  const int chosen = job_read_ahead_helpers.load();
  if (chosen >= 0) return static_cast<std::size_t>(chosen);
  return std::min(default_read_ahead_helpers(), most);
}

// Computes `work(i)` for the targets i = 0, 1, 2, ... on the calling thread and on `helpers`
// helper threads, and hands the results out strictly in order through take(). `work` must
// only read, and must be safe to call from several threads at once: it may run for targets
// the caller never takes (those after a stop). At most `window` results are computed ahead of
// the next one taken.
//
// The targets may be known all at once (the count given to the constructor) or one after the
// other while they are being listed: construct with open() and call add() as they come and
// close() once the last is known; helpers then start on the first targets while the rest are
// still being found.
//
// Memory: the bytes in use are the results held ahead (by `weigh`), the last result taken
// (until the next take, so the caller must be done with it by then), and the work in progress
// on every thread (by `cost`, an estimate made before a target is started). A target is
// started only when nothing is in use or its cost fits into `byte_budget` beside what is; so a
// target costlier than the budget is worked on alone, and the bytes in use stay below the
// larger of the budget and the costliest single target. A budget of 0 means no limit.
//
// A helper that cannot be started just leaves the work to fewer threads; with none, everything
// is computed in take(). Destroying the object stops the helpers and waits for the items they
// are computing.
template <class Result>
class ReadAhead {
 public:
  using Work = std::function<Result(std::size_t)>;
  using Weigh = std::function<std::size_t(const Result&)>;
  using Cost = std::function<std::size_t(std::size_t)>;

  // Tells the constructor that the targets will be added one after the other.
  struct Open {};
  static constexpr Open open() { return {}; }

  // Starts the helper threads over `count` targets. `cost` must not throw. Never throws
  // except std::bad_alloc.
  ReadAhead(std::size_t count, Work work, std::size_t window, std::size_t byte_budget = 0,
            Weigh weigh = nullptr, Cost cost = nullptr,
            std::size_t helpers = default_read_ahead_helpers())
      : ReadAhead(Open{}, std::move(work), window, byte_budget, std::move(weigh), std::move(cost),
                  helpers) {
    add(count);
    close();
  }

  // Starts the helper threads over no targets yet; add() makes them known and close() says
  // that no more will come. Never throws except std::bad_alloc.
  ReadAhead(Open /*unused*/, Work work, std::size_t window, std::size_t byte_budget = 0,
            Weigh weigh = nullptr, Cost cost = nullptr,
            std::size_t helpers = default_read_ahead_helpers())
      : work_(std::move(work)),
        weigh_(std::move(weigh)),
        cost_(std::move(cost)),
        window_(window == 0 ? 1 : window),
        byte_budget_(byte_budget) {
    helpers_.reserve(helpers);
    for (std::size_t i = 0; i < helpers; ++i) {
      try {
        helpers_.emplace_back([this] { help(); });
      } catch (const std::system_error&) {
        // The threads that did start share the work; with none, take() computes it all.
        break;
      }
    }
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ~ReadAhead() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    changed_.notify_all();
    for (std::thread& helper : helpers_) helper.join();
  }

  // Makes `more` further targets known: `work` may be called for them from now on.
  void add(std::size_t more) {
    if (more == 0) return;
    {
      std::lock_guard lock(mutex_);
      known_ += more;
    }
    changed_.notify_all();
  }

  // Says that every target is known, so the helpers end once they are all computed.
  void close() {
    {
      std::lock_guard lock(mutex_);
      complete_ = true;
    }
    changed_.notify_all();
  }

  // The result of `work(index)`; `index` must be the next target in order (0, then 1, ...)
  // and already added. While a helper still computes it, this thread computes later targets
  // instead of idling. Rethrows what `work` threw for this target.
  Result take(std::size_t index) {
    std::unique_lock lock(mutex_);
    // The caller is done with the result it took before.
    last_taken_bytes_ = 0;
    changed_.notify_all();
    while (true) {
      if (auto found = ready_.find(index); found != ready_.end()) {
        Outcome outcome = std::move(found->second);
        ready_.erase(found);
        held_bytes_ -= outcome.bytes;
        last_taken_bytes_ = outcome.bytes;
        next_taken_ = index + 1;
        changed_.notify_all();
        if (outcome.error) std::rethrow_exception(outcome.error);
        return std::move(*outcome.result);
      }
      // Nothing is in use when the next target is not started yet, so it may always start.
      if (next_claim_ == index || may_claim()) {
        claim_and_compute(lock);
        continue;
      }
      changed_.wait(lock);
    }
  }

 private:
  struct Outcome {
    std::optional<Result> result;
    std::exception_ptr error;
    std::size_t bytes = 0;
  };

  // The estimated cost of the next target to start; under the lock.
  std::size_t next_cost() {
    if (!cost_) return 0;
    if (cost_index_ != next_claim_) {
      next_cost_ = cost_(next_claim_);
      cost_index_ = next_claim_;
    }
    return next_cost_;
  }

  // True when one more target may be started ahead of the next one taken; under the lock.
  bool may_claim() {
    if (next_claim_ >= known_ || next_claim_ >= next_taken_ + window_) return false;
    if (byte_budget_ == 0) return true;
    const std::size_t in_use = held_bytes_ + working_bytes_ + last_taken_bytes_;
    return in_use == 0 || (in_use < byte_budget_ && next_cost() <= byte_budget_ - in_use);
  }

  // Starts the next target, computes it without the lock and files the outcome.
  void claim_and_compute(std::unique_lock<std::mutex>& lock) {
    const std::size_t cost = next_cost();
    const std::size_t claimed = next_claim_++;
    working_bytes_ += cost;
    lock.unlock();
    Outcome outcome = compute(claimed);
    lock.lock();
    working_bytes_ -= cost;
    store(claimed, std::move(outcome));
  }

  Outcome compute(std::size_t index) {
    Outcome outcome;
    try {
      outcome.result.emplace(work_(index));
      if (weigh_) outcome.bytes = weigh_(*outcome.result);
    } catch (...) {
      outcome.result.reset();
      outcome.error = std::current_exception();
    }
    return outcome;
  }

  // Files a computed outcome and wakes the other threads; under the lock.
  void store(std::size_t index, Outcome outcome) {
    held_bytes_ += outcome.bytes;
    ready_.emplace(index, std::move(outcome));
    changed_.notify_all();
  }

  // True when no target is left for a helper to start, now or later; under the lock.
  bool all_started() const { return complete_ && next_claim_ >= known_; }

  void help() {
    std::unique_lock lock(mutex_);
    while (true) {
      changed_.wait(lock, [this] { return closing_ || all_started() || may_claim(); });
      if (closing_ || all_started()) return;
      claim_and_compute(lock);
    }
  }

  const Work work_;
  const Weigh weigh_;
  const Cost cost_;
  const std::size_t window_;
  const std::size_t byte_budget_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::size_t, Outcome> ready_;
  std::size_t known_ = 0;
  bool complete_ = false;
  std::size_t next_claim_ = 0;
  std::size_t next_taken_ = 0;
  std::size_t held_bytes_ = 0;
  std::size_t working_bytes_ = 0;
  std::size_t last_taken_bytes_ = 0;
  std::size_t next_cost_ = 0;
  std::size_t cost_index_ = static_cast<std::size_t>(-1);
  bool closing_ = false;
  // Last, so that every member the helpers use exists before they start.
  std::vector<std::thread> helpers_;
};

}  // namespace tessivo
