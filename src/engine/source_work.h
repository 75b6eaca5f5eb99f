// What a run works out for one source before it writes anything: the file read once and the
// bytes of its changed copy. Shared by the run job and the change preview, so a preview shows
// exactly what the run writes.
#pragma once

#include <cstddef>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/file_bytes.h"
#include "engine/job_types.h"
#include "engine/keyword_match.h"

namespace tessivo {

// The reason of the failure line for text that only decodes with bytes dropped.
inline constexpr const char* LOSSY_REASON = "无法无损解码，已跳过";

// A text source larger than this does not keep its bytes past its work: only their hash is kept
// (FileContent::released), and its backup is copied from the file again and checked against the
// hash. Its bytes go as soon as it is decoded when its text is those very bytes (UTF-8 or ASCII
// without CR); otherwise they stay beside the text until the changed copy is spliced from them.
inline constexpr std::size_t LARGEST_HELD_SOURCE = std::size_t{16} << 20;

// What is worked out from one source before anything is written for it: the bytes as read
// (for the backup and for an unchanged copy; for a large text source only their hash, see
// LARGEST_HELD_SOURCE) and the bytes of the changed copy. A source whose new bytes cannot be
// made gets neither a copy nor a backup: an untouched file under the exported name would pass
// for a processed one.
struct SourceRead {
  enum class State {
    passed_over,     // nothing to do: no hit, or no operation
    unreadable,      // logged as unreadable (with `reason` when known), nothing written
    too_large,       // above FILE_SIZE_LIMIT: fails, nothing written
    lossy,           // only the lossy fallback decoded it: fails, nothing written
    changed,         // `output` is the changed copy
    unchanged_copy,  // a DOCX whose hits all spanned paragraphs: the copy stays unchanged
    docx_failed,     // the DOCX operation failed: "写入失败" with `reason`, nothing written
    encode_failed,   // the new text cannot be encoded: fails with `error`, nothing written
  };
  State state = State::passed_over;
  FileContent source;
  std::string encoding;  // the text encoding that decoded a text source; empty for DOCX
  std::size_t count = 0;
  std::string output;
  std::exception_ptr error;  // the EncodeError of encode_failed
  std::string reason;        // why the DOCX operation failed, or why the file could not be read
                             // (unreadable_reason), in Chinese
  std::string note;          // what a changed DOCX document left alone, in Chinese; often empty
  std::string line_breaks_change;  // for a changed text source whose line breaks are not kept:
                                   // line_breaks_change of its text; empty otherwise
};

// Whether the operation of `settings` replaces a keyword ("replace", "delete").
bool replaces_keyword(const JobSettings& settings);
// Whether the operation of `settings` adds a text ("add_start", "add_end").
bool adds_text(const JobSettings& settings);
// The text a replace inserts for each match: `replace_text` for "replace", empty otherwise.
std::string_view replacement_of(const JobSettings& settings);

// Reads `path` once and works out what the run of `settings` writes for it, with `matcher`
// made from the settings' keyword (an empty one for the add operations). Writes and posts
// nothing, so it may run on any thread. The bytes as read are kept only when the run needs them
// (an unchanged copy, or a backup of a changed one). Throws JobStopped on a stop inside a
// StopScope, MatchTimedOut when matching ran out of time, and std::bad_alloc.
SourceRead work_out_source(const std::filesystem::path& path, const JobSettings& settings,
                           const KeywordMatcher& matcher);

// The work of work_out_source on a source already read into `read.source` (its state is set
// here); `docx` tells how to read it. Keeps `read.source.bytes`, except for a text source
// larger than LARGEST_HELD_SOURCE, whose bytes are released. Throws as work_out_source does.
void work_out_content(SourceRead& read, bool docx, const JobSettings& settings,
                      const KeywordMatcher& matcher);

// The work of work_out_content on a text source already read into `read.source`, decoded with
// read_text_bytes(bytes, `encoding`) in place of the detector's name. The copy is the source's
// own bytes with only the changed text encoded into them (splice_text_edits); the matches are
// found in one pass, within one time limit. Throws as work_out_source does.
void work_out_text(SourceRead& read, std::string_view encoding, const JobSettings& settings,
                   const KeywordMatcher& matcher);

}  // namespace tessivo
