// The scan job: counts a keyword in every target file and reports the files that hold it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/docx_text.h"
#include "engine/job_types.h"
#include "engine/keyword_match.h"
#include "engine/message_queue.h"

namespace tessivo {

// The count of `keyword` in one file and the name of the encoding that read it ("docx" for a
// DOCX document). The count is empty, and the encoding "-", when the file cannot be read or
// counted, and then `too_large` tells a file above FILE_SIZE_LIMIT and `reason` why it was
// not: a file that could be read but not counted (MATCH_TIMED_OUT), or one that could not be
// read (unreadable_reason); empty for a DOCX document that is not one. `lossy` marks a text that
// only the lossy fallback decoded.
struct FileHits {
  std::optional<std::size_t> count;
  std::string encoding;
  bool too_large = false;
  bool lossy = false;
  std::string reason{};
};

// Counts `keyword` in the file at `path`; in a DOCX document, in the `parts` it names. Never
// throws except JobStopped (inside a StopScope whose flag is set).
FileHits _scan_hits(const std::filesystem::path& path, std::string_view keyword,
                    DocxParts parts = DocxParts::body);

// Counts the matches of `matcher` in the file at `path` as the form above counts a keyword;
// with options other than the default, a DOCX document's matches are counted block by block
// (DocxDocument::count). Never throws except JobStopped.
FileHits _scan_hits(const std::filesystem::path& path, const KeywordMatcher& matcher,
                    DocxParts parts = DocxParts::body);

// The scan job body: lists the targets, counts `settings.find_text` (trimmed, never empty,
// matched as `settings.match` says) in each, and posts "log" and "status" messages and finally one
// "scan_done" summary; each path the target selection passed over gets its "跳过（{reason}）："
// line at its place among the targets (_for_each_target). Checks the stop flag before every
// target, and posts no such line after a stop. Never throws; "scan_done" is always its last
// message.
void _scan_worker(const JobSettings& settings, const StopFlag& stop_event, MessageQueue& queue);

}  // namespace tessivo
