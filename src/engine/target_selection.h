// Which files a job works on: the file-name filter, the folder walk and the target list.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/job_types.h"
#include "engine/message_queue.h"

namespace tessivo {

// True when the whole of `name` matches the shell-style `pattern`, compared code point by code
// point: "*" matches any run (empty and dots included), "?" one code point, "[...]" one code
// point of a set with ranges such as "a-z", "!" right after "[" negates, "]" right after "[" or
// "[!" is a member, and a "[" without a closing "]" is an ordinary character. There is no escape
// character and a leading dot needs no explicit match. Case matters: callers lower-case both
// sides. Invalid UTF-8 compares as U+FFFD. Never throws.
bool wildcard_match(std::string_view name, std::string_view pattern);

// True when the file name of `path` (its final component only) passes the filters: always with
// no filters; else, with name and filters lower-cased by the full Unicode mapping, mode "exact"
// needs a filter equal to the name, mode "wildcard" a filter that wildcard_match-es it, and any
// other mode a filter that occurs in the name. Never throws except std::bad_alloc.
bool _match_file_name(const std::filesystem::path& path, const std::vector<std::string>& filters,
                      std::string_view mode);

// Walks `settings.root_dir` (and, when `include_subfolders` is on, every folder below it; a
// folder's own entries come before those of its subfolders, which are entered in listing order)
// and calls `emit` with every regular file, links followed, whose lower-cased suffix is in
// `allowed_exts` (".docx" only while HAS_DOCX) and whose name passes _match_file_name. Links to
// folders are never entered, nor folders whose names wildcard_match one of `skip_folders` (both
// lower-cased by the full Unicode mapping), nor the export folder `output_dir` when it lies
// inside the root (so a scan never counts an earlier run's copies); folders that cannot be
// listed are skipped silently with all below them; an entry whose type cannot be read is not a
// file. `stop` is tested once per listed entry, and the walk ends as soon as it is set. Throws
// only what `emit` throws.
void _iter_target_files(const JobSettings& settings, const StopFlag& stop,
                        const std::function<void(const std::filesystem::path&)>& emit);

// Returns a job's targets. With `dropped_file_paths` not empty: those paths, in their order,
// that are regular files now, have an allowed suffix (".docx" only while HAS_DOCX) and pass the
// name filter; `stop` and `root_dir` play no part. Otherwise everything _iter_target_files
// produces until it ends or `stop` is set. With `chosen_targets` set, only those of the chosen
// paths that this list holds, in the chosen order and each once (paths compared in their
// lexically normal form). Never throws except std::bad_alloc.
std::vector<std::filesystem::path> _resolve_targets(const JobSettings& settings,
                                                    const StopFlag& stop);

// Calls `emit` with each target _resolve_targets would return, in the same order: in folder
// mode without chosen paths each as soon as the walk finds it, so that work on the first
// targets can begin while the walk goes on; otherwise all of them once the list is complete.
// Throws only what `emit` throws (and std::bad_alloc).
void _for_each_target(const JobSettings& settings, const StopFlag& stop,
                      const std::function<void(const std::filesystem::path&)>& emit);

// A job's targets as they are being found: one thread appends, any thread reads those already
// appended. A path once appended stays where it is, so a reference to it stays valid while the
// list grows. Copying is deleted.
class TargetList {
 public:
  TargetList() = default;
  TargetList(const TargetList&) = delete;
  TargetList& operator=(const TargetList&) = delete;
  ~TargetList() = default;

  void push_back(const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    paths_.push_back(path);
  }
  // The target at `index`, which must be below size().
  const std::filesystem::path& operator[](std::size_t index) const {
    std::lock_guard lock(mutex_);
    return paths_[index];
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return paths_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::deque<std::filesystem::path> paths_;
};

// A path the user named that _resolve_targets leaves out for what is at it now.
struct MissedTarget {
  std::filesystem::path path;
  std::string_view reason;  // MISSING_REASON or NOT_REGULAR_REASON (see unreadable_reason)
};

// The chosen paths (`chosen_targets`, else `dropped_file_paths`) that _resolve_targets leaves
// out only because they are gone or are no regular file now (a FIFO, a socket, a device; a
// folder is no target and is not among them), in the order given and each once, so that a job
// can say why it passed them by. A chosen path counts only when it lies inside `root_dir`, or
// among the dropped paths in that mode, and passes the suffix and name checks. Empty in
// folder mode without chosen paths. Never throws except std::bad_alloc.
std::vector<MissedTarget> _missed_targets(const JobSettings& settings);

}  // namespace tessivo
