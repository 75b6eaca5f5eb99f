// The run job.
#include "engine/run_job.h"

#include <exception>
#include <set>
#include <stdexcept>

#include "engine/docx_text.h"
#include "engine/export_placement.h"
#include "engine/file_bytes.h"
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
// changed copies it may hold ahead at most (one larger file is still read when nothing is held).
constexpr std::size_t RUN_WINDOW = 256;
constexpr std::size_t RUN_BYTE_BUDGET = std::size_t{32} * 1024 * 1024;

// What is worked out from one source before anything is written for it: for a text file, its
// encoding, its hits and the bytes of its changed copy (or what made them fail, raised only
// when the copy is written); for a DOCX document, its hits.
struct SourceRead {
  bool readable = false;
  std::string encoding;
  std::size_t count = 0;
  std::string output;
  std::exception_ptr output_error;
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
          [](const SourceRead& read) { return read.output.capacity(); });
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

  // Reads and works out what the operation needs from one source, writing nothing and
  // posting nothing; may run on the helper thread. A text with no hit to replace gets no copy.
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
    try {
      read.output = encode_text(changed_text(std::move(text->text)), read.encoding);
    } catch (...) {
      read.output_error = std::current_exception();
    }
    return read;
  }

  // The new content of a text file for the operation.
  std::string changed_text(std::string text) const {
    if (replaces()) {
      const std::string_view replacement =
          settings_.operation == MODE_REPLACE ? std::string_view(settings_.replace_text) : "";
      return replace_occurrences(text, settings_.find_text, replacement);
    }
    if (settings_.operation == MODE_ADD_START) return add_at_start(text, settings_.add_text);
    text += settings_.add_text;
    return text;
  }

  // Writes the changed copy worked out for a text file, or raises what made it fail.
  static void write_copy(const std::filesystem::path& target, const SourceRead& read) {
    if (read.output_error) std::rethrow_exception(read.output_error);
    write_file_bytes(target, read.output);
  }

  // Does the operation on one source from what was read of it; returns its result row, or
  // nothing when the file was passed over. Throws on a failure that belongs to this file.
  std::optional<ScanItem> process(const std::filesystem::path& source, const SourceRead& read,
                                  const TargetGuard& guard) {
    const bool docx = lower_suffix(source) == DOCX_EXT;
    if (replaces()) {
      if (!docx) return replace_in_text(source, read, guard);
      const std::string_view replacement =
          settings_.operation == MODE_REPLACE ? std::string_view(settings_.replace_text) : "";
      return replace_in_docx(source, read, replacement, guard);
    }
    if (adds()) {
      return docx ? add_to_docx(source, settings_.operation == MODE_ADD_START, guard)
                  : add_to_text(source, read, guard);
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
                                          const SourceRead& read, const TargetGuard& guard) {
    if (!readable_or_log(source, read) || read.count == 0) return std::nullopt;
    const std::filesystem::path target = prepare(source, guard);
    write_copy(target, read);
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

  std::optional<ScanItem> add_to_text(const std::filesystem::path& source,
                                      const SourceRead& read, const TargetGuard& guard) {
    if (!readable_or_log(source, read)) return std::nullopt;
    const std::filesystem::path target = prepare(source, guard);
    write_copy(target, read);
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
