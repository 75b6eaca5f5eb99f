// The run job.
#include "engine/run_job.h"

#include <exception>
#include <set>
#include <stdexcept>

#include "engine/codecs.h"
#include "engine/docx_text.h"
#include "engine/error_text.h"
#include "engine/export_placement.h"
#include "engine/file_bytes.h"
#include "engine/job_checks.h"
#include "engine/keyword_match.h"
#include "engine/path_terms.h"
#include "engine/platform.h"
#include "engine/read_ahead.h"
#include "engine/stop_point.h"
#include "engine/target_selection.h"
#include "engine/text_files.h"
#include "engine/text_util.h"
#include "engine/utf8.h"

namespace tessivo {

namespace {

using FileId = std::pair<std::uint64_t, std::uint64_t>;

// How many sources the run may work on ahead of the one it writes, and how many bytes the
// sources being worked on and the changed copies held ahead may take at once (a larger source
// is worked on alone).
constexpr std::size_t RUN_WINDOW = 256;
constexpr std::size_t RUN_BYTE_BUDGET = std::size_t{64} << 20;
// A text source larger than this is not held beside its decoded and changed text: only its
// hash is kept, and its backup is copied from the file again and checked against the hash.
constexpr std::size_t LARGEST_HELD_SOURCE = std::size_t{16} << 20;

// The reason of the failure line for text that only decodes with bytes dropped.
constexpr const char* LOSSY = "无法无损解码，已跳过";

// What is worked out from one source before anything is written for it; computed off the job
// thread, so it holds everything the writes need: the bytes as read (for the backup and for an
// unchanged copy; for a large source only their hash, see LARGEST_HELD_SOURCE) and the bytes of
// the changed copy. A source whose new bytes cannot be made gets neither a copy nor a backup:
// an untouched file under the exported name would pass for a processed one.
struct SourceRead {
  enum class State {
    passed_over,     // nothing to do: no hit, or no operation
    unreadable,      // logged as unreadable, nothing written
    too_large,       // above FILE_SIZE_LIMIT: fails, nothing written
    lossy,           // only the lossy fallback decoded it: fails, nothing written
    changed,         // `output` is the changed copy
    unchanged_copy,  // a DOCX whose hits all spanned paragraphs: the copy stays unchanged
    docx_failed,     // the DOCX operation failed: "写入失败" with `reason`, nothing written
    encode_failed,   // the new text cannot be encoded: fails with `error`, nothing written
  };
  State state = State::passed_over;
  FileContent source;
  std::string encoding;
  std::size_t count = 0;
  std::string output;
  std::exception_ptr error;
  std::string reason;  // why the DOCX operation failed, in Chinese
  std::string note;    // what a changed DOCX document left alone, in Chinese; often empty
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
  const std::size_t keep = text.starts_with(UTF8_BOM) ? UTF8_BOM.size() : 0;
  std::string out(text.substr(0, keep));
  out += added;
  out += text.substr(keep);
  return out;
}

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
      if (replaces()) {
        matcher_.emplace(settings_.find_text, settings_.match);
      } else {
        matcher_.emplace(std::string_view(), MatchOptions());
      }
      const std::vector<std::filesystem::path> targets = _resolve_targets(settings_, stop_event_);
      const TargetGuard guard(targets);
      // Sources are only read here, and the guard keeps every write off them, so a helper
      // thread may read them ahead; all writes and messages stay on this thread, in order.
      ReadAhead<SourceRead> reads(
          targets.size(),
          [&](std::size_t index) {
            const StopScope scope(stop_event_);
            return read_source(targets[index]);
          },
          RUN_WINDOW, RUN_BYTE_BUDGET,
          [](const SourceRead& read) {
            return read.output.capacity() + read.source.bytes.capacity();
          },
          [&](std::size_t index) { return working_cost(targets[index]); });
      for (std::size_t index = 0; index < targets.size(); ++index) {
        if (stop_event_.is_set()) break;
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
    } catch (const std::exception& error) {
      queue_.post_text(MSG_LOG, "执行中断：" + describe_exception(error));
    }
    summary.stopped = stop_event_.is_set();
    queue_.post(WorkerMessage{std::string(MSG_RUN_DONE), std::move(summary)});
  }

 private:
  using State = SourceRead::State;

  bool replaces() const {
    return settings_.operation == MODE_REPLACE || settings_.operation == MODE_DELETE;
  }
  bool adds() const {
    return settings_.operation == MODE_ADD_START || settings_.operation == MODE_ADD_END;
  }
  std::string_view replacement() const {
    return settings_.operation == MODE_REPLACE ? std::string_view(settings_.replace_text) : "";
  }

  // Reads one source once and works out everything its writes need, writing nothing and
  // posting nothing; may run on the helper thread. Throws JobStopped on a stop, and
  // std::bad_alloc.
  SourceRead read_source(const std::filesystem::path& source) const {
    SourceRead read;
    if (!replaces() && !adds()) return read;
    switch (read_whole_file(source, FILE_SIZE_LIMIT, read.source)) {
      case ReadResult::too_large:
        read.state = State::too_large;
        return read;
      case ReadResult::unreadable:
        read.state = State::unreadable;
        return read;
      case ReadResult::ok:
        break;
    }
    if (lower_suffix(source) == DOCX_EXT) {
      work_on_docx(read);
    } else {
      work_on_text(read);
    }
    // The bytes as read are needed later only for a backup or an unchanged copy.
    const bool keep_bytes =
        read.state == State::unchanged_copy || (read.state == State::changed && settings_.backup);
    if (!keep_bytes) read.source.bytes = std::string();
    return read;
  }

  void work_on_docx(SourceRead& read) const {
    const std::string_view package = read.source.bytes;
    if (replaces()) {
      const DocxParts parts = settings_.docx_all_parts ? DocxParts::all : DocxParts::body;
      // The default keeps counting over the document's whole text, as it always has.
      const bool literal = matcher_->options().is_default();
      KeywordMatcher::Session session = matcher_->session();
      const DocxOutcome<std::size_t> before =
          literal ? count_docx_hits(package, settings_.find_text, parts)
                  : count_docx_hits(package, session, parts);
      if (!before) {
        read.state = State::unreadable;
        return;
      }
      if (*before == 0) return;
      DocxOutcome<DocxReplaceResult> replaced =
          literal ? replace_docx_text(package, settings_.find_text, replacement(), parts)
                  : replace_docx_text(package, session, replacement(), parts);
      if (!replaced) {
        read.state = State::docx_failed;
        read.reason = std::move(replaced.reason);
      } else if (replaced->hits == 0 && !replaced->note.empty()) {
        // Every hit stood in text boxes left alone: there is nothing to export.
        read.state = State::docx_failed;
        read.reason = std::move(replaced->note);
      } else if (replaced->hits == 0) {
        read.state = State::unchanged_copy;
      } else {
        read.state = State::changed;
        read.count = replaced->hits;
        read.output = std::move(replaced->package);
        read.note = std::move(replaced->note);
      }
      return;
    }
    DocxOutcome<std::string> added =
        add_docx_text(package, settings_.add_text, settings_.operation == MODE_ADD_START);
    if (!added) {
      read.state = State::docx_failed;
      read.reason = std::move(added.reason);
      return;
    }
    read.state = State::changed;
    read.count = 1;
    read.output = std::move(*added);
  }

  void work_on_text(SourceRead& read) const {
    const bool hold = read.source.bytes.size() <= LARGEST_HELD_SOURCE;
    std::optional<TextRead> text =
        decode_file_bytes(hold ? std::string(read.source.bytes) : release_bytes(read.source));
    if (!text) {
      read.state = State::unreadable;
      return;
    }
    read.encoding = std::move(text->encoding);
    KeywordMatcher::Session session = matcher_->session();
    if (replaces()) {
      read.count = session.count(text->text);
      if (read.count == 0) return;
    } else {
      read.count = 1;
    }
    // Text with bytes dropped is not the file: writing it back would lose them.
    if (text->lossy) {
      read.state = State::lossy;
      return;
    }
    // One copy of the text at a time beside the bytes as read: the old text goes before the
    // new one is encoded.
    std::string changed = changed_text(std::move(text->text), session);
    text.reset();
    try {
      read.output = encode_text(changed, read.encoding);
      read.state = State::changed;
    } catch (const EncodeError&) {
      read.state = State::encode_failed;
      read.error = std::current_exception();
    }
  }

  // The new content of a text file for the operation.
  std::string changed_text(std::string text, KeywordMatcher::Session& session) const {
    if (replaces()) return session.replace(text, replacement());
    if (settings_.operation == MODE_ADD_START) return add_at_start(text, settings_.add_text);
    text += settings_.add_text;
    return text;
  }

  // Does the operation's writes for one source from what was worked out; returns its result
  // row, or nothing when the file was passed over. Throws on a failure that belongs to this
  // file.
  std::optional<ScanItem> process(const std::filesystem::path& source, const SourceRead& read,
                                  const TargetGuard& guard) {
    switch (read.state) {
      case State::passed_over:
        return std::nullopt;
      case State::unreadable:
        queue_.post_text(MSG_LOG, "跳过（无法读取）：" + display_path(source));
        return std::nullopt;
      case State::too_large:
        throw std::runtime_error(std::string(TOO_LARGE_REASON));
      case State::lossy:
        throw std::runtime_error(LOSSY);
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
      placement_.emplace(settings_.root_dir, path_to_utf8(settings_.output_dir),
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
