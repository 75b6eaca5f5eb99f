// The run job.
#include "engine/run_job.h"

#include <exception>
#include <set>
#include <stdexcept>

#include "engine/docx_text.h"
#include "engine/export_placement.h"
#include "engine/path_terms.h"
#include "engine/platform.h"
#include "engine/read_ahead.h"
#include "engine/target_selection.h"
#include "engine/text_files.h"
#include "engine/text_util.h"

namespace tessivo {

namespace {

using FileId = std::pair<std::uint64_t, std::uint64_t>;

constexpr std::string_view BOM = "\xEF\xBB\xBF";

// How many sources the run may read ahead of the one it works on, and how many bytes of
// decoded text it may hold ahead at most (one larger file is still read when nothing is held).
constexpr std::size_t RUN_WINDOW = 16;
constexpr std::size_t RUN_BYTE_BUDGET = 32 * 1024 * 1024;

// What is read from one source before anything is written for it: a text file's decoded text
// (kept only when the operation needs it) and its hits, or a DOCX document's hits.
struct SourceRead {
  bool readable = false;
  std::string text;
  std::string encoding;
  std::size_t count = 0;
};

// Refuses an export place that is one of the run's own targets (an export folder inside the
// source folder can mirror it), so no source is ever overwritten by a copy or a backup.
class TargetGuard {
 public:
  explicit TargetGuard(const std::vector<std::filesystem::path>& targets) {
    for (const std::filesystem::path& target : targets) {
      if (auto id = platform::file_identity(target)) ids_.insert(*id);
    }
  }

  // Throws when `place` already is one of the targets.
  void check(const std::filesystem::path& place) const {
    const std::optional<FileId> id = platform::file_identity(place);
    if (id && ids_.count(*id) != 0) {
      throw std::runtime_error("导出位置是本次处理的源文件，为保护源文件已跳过：" +
                               display_path(place));
    }
  }

 private:
  std::set<FileId> ids_;
};

// Text with `added` put at its start, after a leading byte-order mark when there is one.
std::string add_at_start(std::string_view text, std::string_view added) {
  const std::size_t keep = text.starts_with(BOM) ? BOM.size() : 0;
  std::string out(text.substr(0, keep));
  out += added;
  out += text.substr(keep);
  return out;
}

class RunJob {
 public:
  RunJob(const JobSettings& settings, const StopFlag& stop_event, MessageQueue& queue)
      : settings_(settings), stop_event_(stop_event), queue_(queue) {}

  void run() {
    JobSummary summary;
    try {
      const std::vector<std::filesystem::path> targets =
          _resolve_targets(settings_, stop_event_);
      const TargetGuard guard(targets);
      // Sources are only read here, and the guard keeps every write off them, so a helper
      // thread may read them ahead; all writes and messages stay on this thread, in order.
      ReadAhead<SourceRead> reads(
          targets.size(), [&](std::size_t index) { return read_source(targets[index]); },
          RUN_WINDOW, RUN_BYTE_BUDGET,
          [](const SourceRead& read) { return read.text.capacity(); });
      for (std::size_t index = 0; index < targets.size(); ++index) {
        if (stop_event_.is_set()) break;
        const std::filesystem::path& source = targets[index];
        ++summary.checked;
        try {
          if (std::optional<ScanItem> item = process(source, reads.take(index), guard)) {
            queue_.post_text(MSG_LOG, "已处理：" + display_path(source) + "（" + item->status + "）");
            summary.results.push_back(std::move(*item));
          }
        } catch (const std::exception& error) {
          queue_.post_text(MSG_LOG,
                           "处理失败：" + display_path(source) + " -> " + error.what());
        }
        if (summary.checked % 200 == 0) {
          queue_.post_text(MSG_STATUS, "正在执行... 已检查 " + std::to_string(summary.checked) +
                                           " 个目标文件");
        }
      }
    } catch (const std::exception& error) {
      queue_.post_text(MSG_LOG, std::string("执行中断：") + error.what());
    }
    summary.stopped = stop_event_.is_set();
    queue_.post(WorkerMessage{std::string(MSG_RUN_DONE), std::move(summary)});
  }

 private:
  bool replaces() const {
    return settings_.operation == MODE_REPLACE || settings_.operation == MODE_DELETE;
  }
  bool adds() const {
    return settings_.operation == MODE_ADD_START || settings_.operation == MODE_ADD_END;
  }

  // Reads what the operation needs from one source, writing nothing and posting nothing; may
  // run on the helper thread. A text with no hit to replace is not kept.
  SourceRead read_source(const std::filesystem::path& source) const {
    SourceRead read;
    if (lower_suffix(source) == DOCX_EXT) {
      if (replaces()) read.count = _docx_count_hits(source, settings_.find_text).value_or(0);
      return read;
    }
    if (!replaces() && !adds()) return read;
    std::optional<TextRead> text = _read_text_file(source);
    if (!text) return read;
    read.readable = true;
    read.encoding = std::move(text->encoding);
    if (replaces()) {
      read.count = count_occurrences(text->text, settings_.find_text);
      if (read.count == 0) return read;
    }
    read.text = std::move(text->text);
    return read;
  }

  // Does the operation on one source from what was read of it; returns its result row, or
  // nothing when the file was passed over. Throws on a failure that belongs to this file.
  std::optional<ScanItem> process(const std::filesystem::path& source, SourceRead read,
                                  const TargetGuard& guard) {
    const bool docx = lower_suffix(source) == DOCX_EXT;
    if (replaces()) {
      const std::string_view replacement =
          settings_.operation == MODE_REPLACE ? std::string_view(settings_.replace_text) : "";
      return docx ? replace_in_docx(source, read, replacement, guard)
                  : replace_in_text(source, read, replacement, guard);
    }
    if (adds()) {
      const bool at_start = settings_.operation == MODE_ADD_START;
      return docx ? add_to_docx(source, at_start, guard)
                  : add_to_text(source, read, at_start, guard);
    }
    return std::nullopt;
  }

  std::filesystem::path prepare(const std::filesystem::path& source, const TargetGuard& guard) {
    const std::filesystem::path target = _get_output_target_path(
        source, settings_.root_dir, path_to_utf8(settings_.output_dir),
        settings_.dropped_file_paths);
    guard.check(target);
    if (settings_.backup) guard.check(backup_path_for(target));
    return _prepare_output_file(source, settings_.root_dir, settings_.backup,
                                path_to_utf8(settings_.output_dir), settings_.dropped_file_paths);
  }

  // True when the text file was read; otherwise logs it as unreadable.
  bool readable_or_log(const std::filesystem::path& source, const SourceRead& read) {
    if (!read.readable) queue_.post_text(MSG_LOG, "跳过（无法读取）：" + display_path(source));
    return read.readable;
  }

  std::optional<ScanItem> replace_in_docx(const std::filesystem::path& source,
                                          const SourceRead& read, std::string_view replacement,
                                          const TargetGuard& guard) {
    if (read.count == 0) return std::nullopt;
    const std::filesystem::path target = prepare(source, guard);
    const std::optional<std::size_t> replaced =
        _docx_replace(target, settings_.find_text, replacement);
    if (!replaced) {
      queue_.post_text(MSG_LOG, "写入失败：" + display_path(source));
      return std::nullopt;
    }
    if (*replaced == 0) return std::nullopt;
    return _make_item(target, ENCODING_DOCX, *replaced, STATUS_EXPORTED);
  }

  std::optional<ScanItem> replace_in_text(const std::filesystem::path& source,
                                          const SourceRead& read, std::string_view replacement,
                                          const TargetGuard& guard) {
    if (!readable_or_log(source, read) || read.count == 0) return std::nullopt;
    const std::filesystem::path target = prepare(source, guard);
    _write_text_file(target, replace_occurrences(read.text, settings_.find_text, replacement),
                     read.encoding);
    return _make_item(target, read.encoding, read.count, STATUS_EXPORTED);
  }

  std::optional<ScanItem> add_to_docx(const std::filesystem::path& source, bool at_start,
                                      const TargetGuard& guard) {
    const std::filesystem::path target = prepare(source, guard);
    if (!_docx_add(target, settings_.add_text, at_start)) {
      queue_.post_text(MSG_LOG, "写入失败：" + display_path(source));
      return std::nullopt;
    }
    return _make_item(target, ENCODING_DOCX, 1, STATUS_EXPORTED);
  }

  std::optional<ScanItem> add_to_text(const std::filesystem::path& source, SourceRead& read,
                                      bool at_start, const TargetGuard& guard) {
    if (!readable_or_log(source, read)) return std::nullopt;
    const std::filesystem::path target = prepare(source, guard);
    if (at_start) {
      read.text = add_at_start(read.text, settings_.add_text);
    } else {
      read.text += settings_.add_text;
    }
    _write_text_file(target, read.text, read.encoding);
    return _make_item(target, read.encoding, 1, STATUS_EXPORTED);
  }

  const JobSettings& settings_;
  const StopFlag& stop_event_;
  MessageQueue& queue_;
};

}  // namespace

void _run_worker(const JobSettings& settings, const StopFlag& stop_event, MessageQueue& queue) {
  RunJob(settings, stop_event, queue).run();
}

}  // namespace tessivo
