// The run job.
#include "engine/run_job.h"

#include <exception>
#include <set>
#include <stdexcept>

#include "engine/error_text.h"
#include "engine/export_placement.h"
#include "engine/file_bytes.h"
#include "engine/job_checks.h"
#include "engine/keyword_match.h"
#include "engine/path_terms.h"
#include "engine/platform.h"
#include "engine/read_ahead.h"
#include "engine/source_work.h"
#include "engine/stop_point.h"
#include "engine/target_selection.h"

namespace tessivo {

namespace {

using FileId = std::pair<std::uint64_t, std::uint64_t>;

// How many sources the run may work on ahead of the one it writes, and how many bytes the
// sources being worked on and the changed copies held ahead may take at once (a larger source
// is worked on alone).
constexpr std::size_t RUN_WINDOW = 256;
constexpr std::size_t RUN_BYTE_BUDGET = std::size_t{64} << 20;

// At most this many helpers work out sources for the run: its writes all happen on the job
// thread, which a third helper only slows down (measured on four cores: slower than two, and
// slower than one).
constexpr std::size_t RUN_HELPERS_MOST = 2;

// Refuses an export place that is one of the run's own targets (an export folder inside the
// source folder can mirror it), so no source is ever overwritten by a copy or a backup. A
// symbolic link standing at a place is replaced by the write, never written through, so it is
// refused only when that link is itself a target.
class TargetGuard {
 public:
  // Made from the complete list, before the run writes anything.
  explicit TargetGuard(const TargetList& targets) {
    for (std::size_t index = 0; index < targets.size(); ++index) {
      const std::filesystem::path& target = targets[index];
      if (auto id = platform::file_identity(target)) ids_.insert(*id);
      if (is_link(target)) {
        if (auto folder = platform::file_identity(path_parent(target))) {
          links_.emplace(*folder, path_name(target));
        }
      }
    }
  }

  // Throws when `place` already is one of the targets.
  void check(const std::filesystem::path& place) const {
    bool target = false;
    if (is_link(place)) {
      const std::optional<FileId> folder = platform::file_identity(path_parent(place));
      target = folder && links_.count({*folder, path_name(place)}) != 0;
    } else {
      const std::optional<FileId> id = platform::file_identity(place);
      target = id && ids_.count(*id) != 0;
    }
    if (target) {
      throw std::runtime_error("导出位置是本次处理的源文件，为保护源文件已跳过：" +
                               display_path(place));
    }
  }

 private:
  static bool is_link(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_symlink(std::filesystem::symlink_status(path, error));
  }

  std::set<FileId> ids_;
  // The targets that are links themselves, by their folder and name.
  std::set<std::pair<FileId, std::string>> links_;
};

// What working on a source is expected to take at most: its bytes, a decoded copy and a
// changed copy.
std::size_t working_cost(const std::filesystem::path& path) { return readable_size(path) * 3; }

class RunJob {
 public:
  RunJob(const JobSettings& settings, const StopFlag& stop_event, MessageQueue& queue)
      : settings_(settings), stop_event_(stop_event), queue_(queue) {}

  void run() {
    JobSummary summary;
    try {
      // An add uses no keyword, so whatever the find field holds plays no part in it.
      if (replaces_keyword(settings_)) {
        matcher_.emplace(settings_.find_text, settings_.match);
      } else {
        matcher_.emplace(std::string_view(), MatchOptions());
      }
      // Sources are only read by the work, and the guard keeps every write off them, so helper
      // threads may work on them ahead, beginning while the walk still lists the rest. All
      // writes and messages stay on this thread, in order, and begin only once the list is
      // complete and the guard knows every target.
      TargetList targets;
      MissedLines missed_lines;
      ReadAhead<SourceRead> reads(
          ReadAhead<SourceRead>::open(),
          [&](std::size_t index) {
            const StopScope scope(stop_event_);
            return work_out_source(targets[index], settings_, *matcher_);
          },
          RUN_WINDOW, RUN_BYTE_BUDGET,
          [](const SourceRead& read) {
            return read.output.capacity() + read.source.bytes.capacity();
          },
          [&](std::size_t index) { return working_cost(targets[index]); },
          job_helpers(RUN_HELPERS_MOST));
      _for_each_target(
          settings_, stop_event_,
          [&](const std::filesystem::path& target) {
            targets.push_back(target);
            reads.add(1);
          },
          [&](const MissedTarget& missed) { missed_lines.add(targets.size(), missed); });
      reads.close();
      const TargetGuard guard(targets);
      for (std::size_t index = 0; index < targets.size(); ++index) {
        if (stop_event_.is_set()) break;
        missed_lines.post_until(index, queue_);
        const std::filesystem::path& source = targets[index];
        ++summary.checked;
        try {
          const SourceRead read = reads.take(index);
          if (std::optional<ScanItem> item = process(source, read, guard)) {
            const std::string note = read.note.empty() ? "" : "；" + read.note;
            queue_.post_text(MSG_LOG,
                             "已处理：" + display_path(source) + "（" + item->status + note + "）");
            summary.results.push_back(std::move(*item));
          }
        } catch (const JobStopped&) {
          --summary.checked;  // cut short by the stop before anything was written for it
          break;
        } catch (const std::exception& error) {
          queue_.post_text(
              MSG_LOG, "处理失败：" + display_path(source) + " -> " + describe_exception(error));
        }
        if (summary.checked % 200 == 0) {
          queue_.post_text(MSG_STATUS,
                           "正在执行... 已检查 " + std::to_string(summary.checked) + " 个目标文件");
        }
      }
      if (!stop_event_.is_set()) missed_lines.post_until(targets.size(), queue_);
    } catch (const std::exception& error) {
      queue_.post_text(MSG_LOG, "执行中断：" + describe_exception(error));
    }
    summary.stopped = stop_event_.is_set();
    queue_.post(WorkerMessage{std::string(MSG_RUN_DONE), std::move(summary)});
  }

 private:
  using State = SourceRead::State;

  // Does the operation's writes for one source from what was worked out; returns its result
  // row, or nothing when the file was passed over. Throws on a failure that belongs to this
  // file.
  std::optional<ScanItem> process(const std::filesystem::path& source, const SourceRead& read,
                                  const TargetGuard& guard) {
    switch (read.state) {
      case State::passed_over:
        // A row chosen from a scan that no longer holds the keyword: the file changed since.
        if (settings_.chosen_targets && replaces_keyword(settings_)) {
          queue_.post_text(MSG_LOG, "跳过（已无命中）：" + display_path(source));
        }
        return std::nullopt;
      case State::unreadable: {
        const std::string_view reason = read.reason.empty() ? UNREADABLE_REASON : read.reason;
        queue_.post_text(MSG_LOG, "跳过（" + std::string(reason) + "）：" + display_path(source));
        return std::nullopt;
      }
      case State::too_large:
        throw std::runtime_error(std::string(TOO_LARGE_REASON));
      case State::lossy:
        throw std::runtime_error(LOSSY_REASON);
      case State::unchanged_copy:
        write(source, read, read.source.bytes, false, guard);
        return std::nullopt;
      case State::docx_failed:
        queue_.post_text(MSG_LOG, "写入失败：" + display_path(source) + " -> " + read.reason);
        return std::nullopt;
      case State::encode_failed:
        std::rethrow_exception(read.error);
      case State::changed:
        break;
    }
    const std::filesystem::path target = write(source, read, read.output, true, guard);
    const bool docx = lower_suffix(source) == DOCX_EXT;
    return _make_item(target, docx ? ENCODING_DOCX : std::string_view(read.encoding), read.count,
                      STATUS_EXPORTED);
  }

  // Writes the exported copy (and its backup) of one source; returns the copy's path.
  std::filesystem::path write(const std::filesystem::path& source, const SourceRead& read,
                              std::string_view content, bool changed, const TargetGuard& guard) {
    // Built on the first write, inside that file's own failure handling.
    if (!placement_) {
      placement_ = ExportPlacement::exact(settings_.root_dir, settings_.output_dir,
                                          settings_.dropped_file_paths);
    }
    const std::filesystem::path target = placement_->target_for(source);
    guard.check(target);
    if (settings_.backup) guard.check(backup_path_for(target));
    // A folder run never writes into its own source folder, whatever links lead there.
    if (settings_.dropped_file_paths.empty() &&
        lies_within(path_parent(target), settings_.root_dir)) {
      throw std::runtime_error("导出位置位于源文件夹内，为保护源文件已跳过：" +
                               display_path(target));
    }
    return _write_output_file(*placement_, source, settings_.backup, read.source, content, changed);
  }

  const JobSettings& settings_;
  const StopFlag& stop_event_;
  MessageQueue& queue_;
  // Where this job's copies go, worked out once (see write).
  std::optional<ExportPlacement> placement_;
  // The keyword as the settings match it, made when the job starts.
  std::optional<KeywordMatcher> matcher_;
};

}  // namespace

void _run_worker(const JobSettings& settings, const StopFlag& stop_event, MessageQueue& queue) {
  RunJob(settings, stop_event, queue).run();
}

}  // namespace tessivo
