// The scan job.
#include "engine/scan_job.h"

#include <exception>

#include "engine/docx_text.h"
#include "engine/path_terms.h"
#include "engine/read_ahead.h"
#include "engine/target_selection.h"
#include "engine/text_files.h"
#include "engine/text_util.h"

namespace tessivo {

namespace {

// How many files the scan may count ahead of the one it reports.
constexpr std::size_t SCAN_WINDOW = 64;

}  // namespace

FileHits _scan_hits(const std::filesystem::path& path, std::string_view keyword) {
  try {
    if (lower_suffix(path) == DOCX_EXT) {
      return FileHits{_docx_count_hits(path, keyword), std::string(ENCODING_DOCX)};
    }
    if (std::optional<TextRead> read = _read_text_file(path)) {
      return FileHits{count_occurrences(read->text, keyword), std::move(read->encoding)};
    }
  } catch (const std::exception&) {
    // Reading never throws; anything else that does (memory) counts as unreadable.
  }
  return FileHits{std::nullopt, std::string(ENCODING_UNREAD)};
}

void _scan_worker(const JobSettings& settings, const StopFlag& stop_event, MessageQueue& queue) {
  JobSummary summary;
  try {
    const std::vector<std::filesystem::path> targets = _resolve_targets(settings, stop_event);
    // Counting is pure reading, so a helper thread may count files ahead; the results are
    // taken and reported here in target order, and nothing is reported after a stop.
    ReadAhead<FileHits> counted(targets.size(), [&](std::size_t index) {
      return _scan_hits(targets[index], settings.find_text);
    }, SCAN_WINDOW);
    for (std::size_t index = 0; index < targets.size(); ++index) {
      if (stop_event.is_set()) break;
      const std::filesystem::path& target = targets[index];
      ++summary.checked;
      const FileHits hits = counted.take(index);
      if (!hits.count) {
        queue.post_text(MSG_LOG, "跳过（无法读取）：" + display_path(target));
        continue;
      }
      if (*hits.count > 0) {
        summary.results.push_back(_make_item(target, hits.encoding, *hits.count));
        queue.post_text(MSG_LOG, "命中：" + display_path(target) + "（" +
                                     std::to_string(*hits.count) + " 处）");
      }
      if (summary.checked % 200 == 0) {
        queue.post_text(MSG_STATUS,
                        "正在扫描... 已检查 " + std::to_string(summary.checked) + " 个目标文件");
      }
    }
  } catch (const std::exception& error) {
    queue.post_text(MSG_LOG, std::string("扫描中断：") + error.what());
  }
  summary.stopped = stop_event.is_set();
  queue.post(WorkerMessage{std::string(MSG_SCAN_DONE), std::move(summary)});
}

}  // namespace tessivo
