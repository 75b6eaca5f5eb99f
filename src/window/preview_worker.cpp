// The change preview's worker thread: the newest request only, each with its own stop flag.
#include "window/preview_worker.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "engine/error_text.h"
#include "engine/source_work.h"
#include "engine/stop_point.h"

namespace tessivo {

namespace {

struct Request {
  std::uint64_t generation = 0;
  PreviewBody body;
  std::filesystem::path path;
  JobSettings settings;
  std::shared_ptr<StopFlag> stop;
};

// Works out one request; nothing when it was asked to stop.
std::optional<PreviewOutcome> work_out(const Request& request) {
  PreviewOutcome outcome;
  try {
    const StopScope scope(*request.stop);
    // A pattern is compiled here too, off the window thread.
    const KeywordMatcher matcher =
        replaces_keyword(request.settings)
            ? KeywordMatcher(request.settings.find_text, request.settings.match)
            : KeywordMatcher({}, MatchOptions());
    outcome.preview = request.body(request.path, request.settings, matcher);
  } catch (const JobStopped&) {
    return std::nullopt;
  } catch (const std::exception& error) {
    outcome = PreviewOutcome{};
    outcome.error = "无法生成预览：" + describe_exception(error);
  } catch (...) {
    outcome = PreviewOutcome{};
    outcome.error = "无法生成预览：" + std::string(UNEXPECTED_ERROR);
  }
  return outcome;
}

}  // namespace

// Everything the thread touches; the thread keeps it alive after the worker is gone.
struct PreviewWorker::Shared {
  std::mutex mutex;
  std::condition_variable wake;
  bool started = false;
  bool closing = false;
  // The generation of the newest request; an outcome of any other is dropped.
  std::uint64_t latest = 0;
  std::optional<Request> waiting;
  // The flag of the request being worked out, so that a newer one can stop it.
  std::shared_ptr<StopFlag> running;
  std::optional<PreviewOutcome> done;

  void stop_all() {
    if (running) running->set();
    waiting.reset();
    done.reset();
  }

  void serve() {
    for (;;) {
      Request request;
      {
        std::unique_lock<std::mutex> lock(mutex);
        wake.wait(lock, [this] { return closing || waiting.has_value(); });
        if (closing) return;
        request = std::move(*waiting);
        waiting.reset();
        running = request.stop;
      }
      std::optional<PreviewOutcome> outcome = work_out(request);
      const std::lock_guard<std::mutex> lock(mutex);
      running.reset();
      if (outcome && request.generation == latest && !closing) done = std::move(outcome);
    }
  }
};

PreviewWorker::PreviewWorker() : shared_(std::make_shared<Shared>()) {}

PreviewWorker::~PreviewWorker() {
  const std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->closing = true;
  shared_->stop_all();
  shared_->wake.notify_one();
}

void PreviewWorker::request(PreviewBody body, std::filesystem::path path, JobSettings settings) {
  Request next{0, std::move(body), std::move(path), std::move(settings),
               std::make_shared<StopFlag>()};
  const std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->stop_all();
  if (!shared_->started) {
    // A thread that cannot start throws here, before the request is recorded.
    std::thread([shared = shared_] { shared->serve(); }).detach();
    shared_->started = true;
  }
  next.generation = ++shared_->latest;
  shared_->waiting = std::move(next);
  shared_->wake.notify_one();
}

void PreviewWorker::cancel() {
  const std::lock_guard<std::mutex> lock(shared_->mutex);
  ++shared_->latest;
  shared_->stop_all();
}

std::optional<PreviewOutcome> PreviewWorker::take() {
  const std::lock_guard<std::mutex> lock(shared_->mutex);
  std::optional<PreviewOutcome> outcome = std::move(shared_->done);
  shared_->done.reset();
  return outcome;
}

}  // namespace tessivo
