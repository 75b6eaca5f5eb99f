// Work on a job's targets shared between the job thread and one helper thread, handed out in
// target order, so that reading and decoding run on two cores while the job reports in order.
#pragma once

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

namespace tessivo {

// Computes `work(i)` for the targets i = 0, 1, 2, ... on the calling thread and on one helper
// thread, and hands the results out strictly in order through take(). `work` must only read: it
// may run for targets the caller never takes (those after a stop). At most `window` results
// are computed ahead of the next one taken, and no new one is started while the results held
// ahead weigh `byte_budget` or more by `weigh`. When no thread can be started, everything is
// computed in take() instead. Destroying the object stops the helper and waits for the item it
// is computing.
template <class Result>
class ReadAhead {
 public:
  using Work = std::function<Result(std::size_t)>;
  using Weigh = std::function<std::size_t(const Result&)>;

  // Starts the helper thread over `count` targets. Never throws except std::bad_alloc.
  ReadAhead(std::size_t count, Work work, std::size_t window, std::size_t byte_budget = 0,
            Weigh weigh = nullptr)
      : count_(count),
        work_(std::move(work)),
        weigh_(std::move(weigh)),
        window_(window == 0 ? 1 : window),
        byte_budget_(byte_budget) {
    try {
      helper_ = std::thread([this] { help(); });
    } catch (const std::system_error&) {
      // No helper: take() computes every result itself, as a job without read-ahead would.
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
    if (helper_.joinable()) helper_.join();
  }

  // The result of `work(index)`; `index` must be the next target in order (0, then 1, ...).
  // While the helper still computes it, this thread computes later targets instead of idling.
  // Rethrows what `work` threw for this target.
  Result take(std::size_t index) {
    std::unique_lock lock(mutex_);
    while (true) {
      if (auto found = ready_.find(index); found != ready_.end()) {
        Outcome outcome = std::move(found->second);
        ready_.erase(found);
        held_bytes_ -= outcome.bytes;
        next_taken_ = index + 1;
        changed_.notify_all();
        if (outcome.error) std::rethrow_exception(outcome.error);
        return std::move(*outcome.result);
      }
      if (next_claim_ == index || may_claim()) {
        const std::size_t claimed = next_claim_++;
        lock.unlock();
        Outcome outcome = compute(claimed);
        lock.lock();
        store(claimed, std::move(outcome));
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

  // True when one more target may be started ahead of the next one taken; under the lock.
  bool may_claim() const {
    return next_claim_ < count_ && next_claim_ < next_taken_ + window_ &&
           (byte_budget_ == 0 || held_bytes_ < byte_budget_);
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

  // Files a computed outcome and wakes the other thread; under the lock.
  void store(std::size_t index, Outcome outcome) {
    held_bytes_ += outcome.bytes;
    ready_.emplace(index, std::move(outcome));
    changed_.notify_all();
  }

  void help() {
    std::unique_lock lock(mutex_);
    while (true) {
      changed_.wait(lock, [this] { return closing_ || may_claim() || next_claim_ >= count_; });
      if (closing_ || next_claim_ >= count_) return;
      const std::size_t claimed = next_claim_++;
      lock.unlock();
      Outcome outcome = compute(claimed);
      lock.lock();
      store(claimed, std::move(outcome));
    }
  }

  const std::size_t count_;
  const Work work_;
  const Weigh weigh_;
  const std::size_t window_;
  const std::size_t byte_budget_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::size_t, Outcome> ready_;
  std::size_t next_claim_ = 0;
  std::size_t next_taken_ = 0;
  std::size_t held_bytes_ = 0;
  bool closing_ = false;
  std::thread helper_;
};

}  // namespace tessivo
