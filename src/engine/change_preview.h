// What a run would change in one file, worked out with the run's own per-source work
// (source_work.h), so that the "after" side is decoded from the very bytes the run would write.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/job_types.h"
#include "engine/keyword_match.h"

namespace tessivo {

// The most hits a preview lists; the rest are only counted (ChangePreview::more).
inline constexpr std::size_t PREVIEW_HIT_LIMIT = 200;
// How many characters a preview line keeps on each side of its hit before it is clipped with
// PREVIEW_ELLIPSIS.
inline constexpr std::size_t PREVIEW_CONTEXT = 60;
inline constexpr std::string_view PREVIEW_ELLIPSIS = "…";

// A piece of a preview line: text left as it is, text the run removes, or text it inserts.
struct PreviewSegment {
  enum class Kind { plain, removed, inserted };
  Kind kind = Kind::plain;
  std::string text;

  bool operator==(const PreviewSegment&) const = default;
};

// One line of the file (for DOCX one line of the document's text: a paragraph or a cell),
// clipped around its hit, with its 1-based line number. A line of the "after" side may hold
// line breaks that the change inserted.
struct PreviewLine {
  std::size_t number = 0;
  std::vector<PreviewSegment> segments;

  // The line's text as shown, segments joined.
  std::string text() const;
};

// One hit (for the add operations: the added text) with its line before and after the change.
struct PreviewEntry {
  PreviewLine before;
  PreviewLine after;
};

// The preview of one file.
struct ChangePreview {
  std::filesystem::path path;
  // The encoding the run reads and writes the file in ("docx" for DOCX documents, "-" when the
  // file cannot be read).
  std::string encoding{ENCODING_UNREAD};
  // How many changes the run makes: its hits, or 1 for an add.
  std::size_t hits = 0;
  // The display name of the operation.
  std::string operation;
  // Why the run would fail on or skip the file, in Chinese (the reason of its log line);
  // nothing when it would write the file or pass it over.
  std::optional<std::string> failure;
  // What a changed DOCX document leaves alone (text boxes whose two copies differ), or why it
  // is copied unchanged; usually empty.
  std::string note;
  // How the run changes the file's line separators, as "CR LF → LF" (the separators it has that
  // the run rewrites, then what they become); empty when it keeps them all.
  std::string line_breaks_change;
  // The first PREVIEW_HIT_LIMIT changes, in file order.
  std::vector<PreviewEntry> entries;
  // The changes not listed in `entries`.
  std::size_t more = 0;
};

// Works out what the run of `settings` would do to the file at `path`, with `matcher` made as
// the run makes it (from the keyword and match options for a replace or a delete, empty for an
// add). Reads the file, writes nothing. A file the run passes over gives no failure and no
// entries. Throws JobStopped when a stop is requested inside a StopScope, and std::bad_alloc;
// every other failure becomes `failure`.
ChangePreview preview_changes(const std::filesystem::path& path, const JobSettings& settings,
                              const KeywordMatcher& matcher);

}  // namespace tessivo
