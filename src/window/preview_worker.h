// The change preview worked out off the window thread: one thread that takes only the newest
// request, so holding a key down over large files never piles up threads or file reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/change_preview.h"
#include "engine/job_types.h"
#include "engine/keyword_match.h"

namespace tessivo {

// How a preview is worked out; preview_changes unless a test puts another in its place. Called
// on the worker thread inside a StopScope of its request's own stop flag.
using PreviewBody = std::function<ChangePreview(const std::filesystem::path&, const JobSettings&,
                                                const KeywordMatcher&)>;

// What became of one request that was neither replaced nor cancelled.
struct PreviewOutcome {
  ChangePreview preview;
  // Why no preview could be made (the matcher or the body threw), in Chinese; `preview` is then
  // empty.
  std::optional<std::string> error;
};

// Works out one preview at a time on a thread of its own, started with the first request. A new
// request sets the stop flag of the one before it, which the thread then drops: take() only ever
// returns the outcome of the newest request, once. Used from one thread (the window's).
// Destroying the worker sets the flag of the request in progress and does not wait: the thread
// ends on its own once that request gives way, and touches only state it shares.
class PreviewWorker {
 public:
  PreviewWorker();
  PreviewWorker(const PreviewWorker&) = delete;
  PreviewWorker& operator=(const PreviewWorker&) = delete;
  ~PreviewWorker();

  // Replaces every earlier request with `body(path, settings, matcher)`, the matcher made as a
  // run makes it (from the keyword and match options for a replace or a delete, empty for an
  // add). Throws std::system_error when the thread cannot be started; no request is then left.
  void request(PreviewBody body, std::filesystem::path path, JobSettings settings);
  // Drops the current request, if any: its stop flag is set and its outcome is never returned.
  void cancel();
  // The outcome of the newest request once it is done, exactly once; nothing while it is being
  // worked out, after cancel(), or when there was no request.
  std::optional<PreviewOutcome> take();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace tessivo
