// Which files a job works on: the file-name filter, the folder walk and the target list.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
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
// inside the root (so a scan never counts an earlier run's copies). A folder that cannot be
// listed (the root included: gone, no permission, a path too long) is passed over with all
// below it, and `unlisted`, when set, is called with it at its place in the walk: where it would
// have been listed, or, when listing fails part-way, after the entries listed before the
// failure. An entry whose type cannot be read is not a file. `stop` is tested before each folder
// is opened and once per listed entry, and the walk ends as soon as it is set, reporting
// nothing more. Throws only what `emit` or `unlisted` throws.
void _iter_target_files(const JobSettings& settings, const StopFlag& stop,
                        const std::function<void(const std::filesystem::path&)>& emit,
                        const std::function<void(const std::filesystem::path&)>& unlisted = {});

// The reason given for a folder that a walk could not list.
inline constexpr std::string_view UNLISTED_FOLDER_REASON = "无法读取文件夹";
// The reason given for a chosen path that the current settings do not take in: outside the
// root (or not among the dropped files), in a subfolder while subfolders are off, below a folder
// the walk does not enter (a skipped folder, the export folder, a link), or of a type or name the
// filters turn away.
inline constexpr std::string_view OUT_OF_SCOPE_REASON = "不在当前处理范围内";

// A path a job passes over, and why, for its log line "跳过（{reason}）：{path}": a folder it
// could not list (UNLISTED_FOLDER_REASON), or a path the user named that is no target now
// (OUT_OF_SCOPE_REASON, MISSING_REASON or NOT_REGULAR_REASON).
struct MissedTarget {
  std::filesystem::path path;
  std::string_view reason;
};

// The chosen paths of a job sorted into those that are its targets and those that are not.
struct ChosenTargets {
  std::vector<std::filesystem::path> targets;
  std::vector<MissedTarget> missed;
};

// Sorts `settings.chosen_targets` (nothing when it is not set), each path once by its lexically
// normal form and in the chosen order, by what is on disk now: a path that a full job would take
// as a target (in the root's walk, or among the dropped files, and passing the suffix and name
// checks, see _resolve_targets) is a target, in its normal form; a path the settings do not
// take in is missed as OUT_OF_SCOPE_REASON, one that is gone as MISSING_REASON, and one that is a
// folder or another file that is not regular as NOT_REGULAR_REASON. A target whose state cannot
// be asked stays a target, so that reading it gives its reason. Lists no folder. Never throws
// except std::bad_alloc.
ChosenTargets _sort_chosen_targets(const JobSettings& settings);

// Returns a job's targets. With `chosen_targets` set, the targets of _sort_chosen_targets. Else
// with `dropped_file_paths` not empty: those paths, in their order, that are regular files now,
// have an allowed suffix (".docx" only while HAS_DOCX) and pass the name filter; `stop` and
// `root_dir` play no part. Otherwise everything _iter_target_files produces until it ends or
// `stop` is set. Never throws except std::bad_alloc.
std::vector<std::filesystem::path> _resolve_targets(const JobSettings& settings,
                                                    const StopFlag& stop);

// Calls `emit` with each target _resolve_targets would return, in the same order: in folder
// mode without chosen paths each as soon as the walk finds it, so that work on the first
// targets can begin while the walk goes on; otherwise all of them once the list is complete.
// Calls `missed`, when set, with each path passed over that the job names in its log, at its
// place among the targets: in folder mode each folder the walk could not list; with chosen
// paths each one missed by _sort_chosen_targets, and with dropped files (none chosen) each one
// that passes the suffix and name checks but is gone or no regular file now other than a
// folder, all of these before the first target and in the order given. Throws only what `emit`
// or `missed` throws (and std::bad_alloc).
void _for_each_target(const JobSettings& settings, const StopFlag& stop,
                      const std::function<void(const std::filesystem::path&)>& emit,
                      const std::function<void(const MissedTarget&)>& missed = {});

// The log lines "跳过（{reason}）：{path}" of the paths a job passed over, each held back until
// the job reaches its place among the targets, so that a job's log follows its walk. Lines are
// held and posted in the order they were added; places must not decrease.
class MissedLines {
 public:
  // Holds the line of `missed`, to be posted before target number `before`.
  void add(std::size_t before, const MissedTarget& missed);
  // Posts to `queue`, in order, every held line not yet posted whose place is at most `index`.
  void post_until(std::size_t index, MessageQueue& queue);

 private:
  std::vector<std::pair<std::size_t, std::string>> lines_;
  std::size_t next_ = 0;
};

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

}  // namespace tessivo
