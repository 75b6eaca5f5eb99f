// The scan job.
#include "engine/scan_job.h"

#include <exception>

#include "engine/docx_text.h"
#include "engine/error_text.h"
#include "engine/file_bytes.h"
#include "engine/keyword_match.h"
#include "engine/path_terms.h"
#include "engine/read_ahead.h"
#include "engine/stop_point.h"
#include "engine/target_selection.h"
#include "engine/text_files.h"
#include "engine/text_util.h"

namespace tessivo {

namespace {

// How many files the scan may count ahead of the one it reports (a count is a few dozen bytes,
// and the helpers count ahead while the walk lists the tree, before anything is reported), and
// how many bytes the files being counted may take at once (a larger file is counted alone).
constexpr std::size_t SCAN_WINDOW = 4096;
constexpr std::size_t SCAN_BYTE_BUDGET = std::size_t{64} << 20;

// What counting a file is expected to take: its bytes, and as much again for a decoded copy.
std::size_t counting_cost(const std::filesystem::path& path) { return readable_size(path) * 2; }

}  // namespace

FileHits _scan_hits(const std::filesystem::path& path, std::string_view keyword, DocxParts parts) {
  return _scan_hits(path, KeywordMatcher(keyword, MatchOptions()), parts);
}

FileHits _scan_hits(const std::filesystem::path& path, const KeywordMatcher& matcher,
                    DocxParts parts) {
  try {
    KeywordMatcher::Session session = matcher.session();
    // DOCX documents too are read through read_whole_file, which never blocks on a FIFO and
    // turns away whatever is no regular file, before libzip sees a byte.
    FileContent content;
    switch (read_whole_file(path, FILE_SIZE_LIMIT, content)) {
      case ReadResult::too_large: {
        FileHits hits{std::nullopt, std::string(ENCODING_UNREAD)};
        hits.too_large = true;
        return hits;
      }
      case ReadResult::unreadable: {
        FileHits hits{std::nullopt, std::string(ENCODING_UNREAD)};
        hits.reason = unreadable_reason(path);
        return hits;
      }
      case ReadResult::ok:
        break;
    }
    if (lower_suffix(path) == DOCX_EXT) {
      // The default keeps counting over the document's whole text, as it always has.
      std::optional<std::size_t> count;
      if (matcher.options().is_default()) {
        count = docx_count_hits_in_bytes(content.bytes, matcher.keyword(), parts);
      } else if (DocxOutcome<std::size_t> counted =
                     count_docx_hits(content.bytes, session, parts)) {
        count = *counted;
      }
      return FileHits{count, std::string(ENCODING_DOCX)};
    }
    if (std::optional<TextRead> read = decode_file_bytes(std::move(content.bytes))) {
      FileHits hits{session.count(read->text), std::move(read->encoding)};
      hits.lossy = read->lossy;
      return hits;
    }
  } catch (const MatchTimedOut& error) {
    FileHits hits{std::nullopt, std::string(ENCODING_UNREAD)};
    hits.reason = error.what();
    return hits;
  } catch (const std::exception&) {
    // Reading never throws; anything else that does (memory) counts as unreadable.
  }
  return FileHits{std::nullopt, std::string(ENCODING_UNREAD)};
}

void _scan_worker(const JobSettings& settings, const StopFlag& stop_event, MessageQueue& queue) {
  JobSummary summary;
  const DocxParts parts = settings.docx_all_parts ? DocxParts::all : DocxParts::body;
  try {
    const KeywordMatcher matcher(settings.find_text, settings.match);
    // Counting is pure reading, so helper threads may count files ahead, beginning while the
    // walk still lists the rest; the results are taken and reported here in target order only
    // once the list is complete, and nothing is reported after a stop.
    TargetList targets;
    MissedLines missed_lines;
    ReadAhead<FileHits> counted(
        ReadAhead<FileHits>::open(),
        [&](std::size_t index) {
          const StopScope scope(stop_event);
          return _scan_hits(targets[index], matcher, parts);
        },
        SCAN_WINDOW, SCAN_BYTE_BUDGET, nullptr,
        [&](std::size_t index) { return counting_cost(targets[index]); }, job_helpers());
    _for_each_target(
        settings, stop_event,
        [&](const std::filesystem::path& target) {
          targets.push_back(target);
          counted.add(1);
        },
        [&](const MissedTarget& missed) { missed_lines.add(targets.size(), missed); });
    counted.close();
    for (std::size_t index = 0; index < targets.size(); ++index) {
      if (stop_event.is_set()) break;
      missed_lines.post_until(index, queue);
      const std::filesystem::path& target = targets[index];
      ++summary.checked;
      FileHits hits;
      try {
        hits = counted.take(index);
      } catch (const JobStopped&) {
        --summary.checked;  // cut short by the stop: neither checked nor reported
        break;
      }
      if (!hits.count) {
        const std::string reason = hits.too_large ? std::string(TOO_LARGE_REASON) + "："
                                   : !hits.reason.empty()
                                       ? "跳过（" + hits.reason + "）："
                                       : "跳过（" + std::string(UNREADABLE_REASON) + "）：";
        queue.post_text(MSG_LOG, reason + display_path(target));
        continue;
      }
      if (*hits.count > 0) {
        const std::string count = std::to_string(*hits.count);
        if (hits.lossy) {
          summary.results.push_back(_make_item(target, hits.encoding, *hits.count, STATUS_LOSSY));
          queue.post_text(MSG_LOG, "命中：" + display_path(target) + "（" + count +
                                       " 处，无法无损解码，执行时将跳过）");
        } else {
          summary.results.push_back(_make_item(target, hits.encoding, *hits.count));
          queue.post_text(MSG_LOG, "命中：" + display_path(target) + "（" + count + " 处）");
        }
      }
      if (summary.checked % 200 == 0) {
        queue.post_text(MSG_STATUS,
                        "正在扫描... 已检查 " + std::to_string(summary.checked) + " 个目标文件");
      }
    }
    if (!stop_event.is_set()) missed_lines.post_until(targets.size(), queue);
  } catch (const std::exception& error) {
    queue.post_text(MSG_LOG, "扫描中断：" + describe_exception(error));
  }
  summary.stopped = stop_event.is_set();
  queue.post(WorkerMessage{std::string(MSG_SCAN_DONE), std::move(summary)});
}

}  // namespace tessivo
