// The jobs' four text operations on DOCX documents (read, count, replace, add), on files and on
// packages held in memory.
//
// Every operation gives way to a stop request (see stop_point.h) in long loops: inside a
// StopScope whose flag is set, a large document or one with thousands of hits throws
// JobStopped, and a file being changed is then left as it was. Nothing else is thrown.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tessivo {

// The text of the document at `path`: the body paragraphs' texts, then every table cell's
// text (table by table, row by row), joined by LF. Returns nothing when HAS_DOCX is false or
// the file is not a readable DOCX document. Throws nothing but JobStopped.
std::optional<std::string> _docx_get_text(const std::filesystem::path& path);

// The number of occurrences of `keyword` in _docx_get_text(path), as count_occurrences counts
// them. Returns nothing when _docx_get_text does. Throws nothing but JobStopped.
std::optional<std::size_t> _docx_count_hits(const std::filesystem::path& path,
                                            std::string_view keyword);

// Replaces `old_text` by `new_text` paragraph by paragraph and cell by cell, keeping the
// formatting of the run where each match starts, and rewrites the file at `path` in place
// (atomically, and only the main document part) when there was at least one hit. TAB, LF and
// VT in `new_text` are written as tab and break elements. Returns the number of replacements:
// 0 leaves the file untouched. Returns nothing, leaving the file untouched, when HAS_DOCX is
// false, docx_can_replace refuses the texts (a character XML cannot hold, invalid UTF-8), or
// the file is not a readable DOCX document or cannot be written. Throws nothing but
// JobStopped.
std::optional<std::size_t> _docx_replace(const std::filesystem::path& path,
                                         std::string_view old_text, std::string_view new_text);

// Puts `content` at the start of the first or the end of the last body paragraph (a new
// paragraph when the body has none) and rewrites the file at `path`, also for empty content.
// Returns false, leaving the file untouched, when HAS_DOCX is false, `content` cannot be
// written (docx_can_write), or the file is not a readable DOCX document or cannot be written.
// Throws nothing but JobStopped.
bool _docx_add(const std::filesystem::path& path, std::string_view content, bool at_start);

// The result of a replace on a package held in memory.
struct DocxReplaceResult {
  std::size_t hits = 0;
  std::string package;  // the new package bytes; empty when there was no hit
};

// _docx_get_text on the package bytes `package`. Nothing on any failure. Throws nothing but
// JobStopped.
std::optional<std::string> docx_text_from_bytes(std::string_view package);

// _docx_count_hits on the package bytes `package`. Nothing on any failure. Throws nothing but
// JobStopped.
std::optional<std::size_t> docx_count_hits_in_bytes(std::string_view package,
                                                    std::string_view keyword);

// _docx_replace on the package bytes `package`, returning the hits and the new package.
// Nothing whenever _docx_replace would give nothing. Throws nothing but JobStopped.
std::optional<DocxReplaceResult> docx_replace_in_bytes(std::string_view package,
                                                       std::string_view old_text,
                                                       std::string_view new_text);

// _docx_add on the package bytes `package`, returning the new package. Nothing whenever
// _docx_add would give false. Throws nothing but JobStopped.
std::optional<std::string> docx_add_in_bytes(std::string_view package, std::string_view content,
                                             bool at_start);

}  // namespace tessivo
