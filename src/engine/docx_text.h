// The jobs' four text operations on DOCX documents (read, count, replace, add), on files and on
// packages held in memory.
//
// Read, count and replace see either the body alone (DocxParts::body: the body paragraphs and
// the direct cells of the body's tables) or the whole document (DocxParts::all). With `all`
// they also see text boxes, nested tables and what content controls and custom XML wrap,
// wherever they stand (see DocxDocument for where their text comes in the order), and after
// the body, in this order, the parts the main document part's relationships name: headers
// (those the sections reference, in the order of the references, then any others), footers
// (likewise), footnotes, endnotes and comments, leaving out the separator notes. A relationship
// whose target leaves the package is ignored, one whose part is missing is skipped; a part that is
// malformed, too large or not the kind of part its relationship says fails the whole file, as a
// malformed main document part does. Add works on the body only.
//
// Every operation gives way to a stop request (see stop_point.h) in long loops: inside a
// StopScope whose flag is set, a large document or one with thousands of hits throws
// JobStopped, and a file being changed is then left as it was.
//
// The operations on packages held in memory come in two forms: the core (read_docx_text and
// its siblings), which says why it failed, and the older optional-returning forms over it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/docx_document.h"
#include "engine/docx_outcome.h"
#include "engine/keyword_match.h"

namespace tessivo {

// What read, count and replace see of a document: the body, or every part (see above).
enum class DocxParts { body, all };

// The note of a replace that left text boxes alone because their two copies differ.
inline constexpr const char* DOCX_TEXT_BOXES_LEFT = "文本框的两份内容不一致，未修改其中的文字";

// The text of the document at `path`: the body paragraphs' texts, then every table cell's
// text (table by table, row by row), joined by LF; with DocxParts::all, the rest as above.
// Objects that end a run of text stand in it as DOCX_OBJECT_MARK (see DocxDocument), so that
// no keyword matches across them. Returns nothing when HAS_DOCX is false or the file is not a
// readable DOCX document. Throws nothing but JobStopped.
std::optional<std::string> _docx_get_text(const std::filesystem::path& path,
                                          DocxParts parts = DocxParts::body);

// The number of occurrences of `keyword` in _docx_get_text(path), as count_occurrences counts
// them; a keyword holding DOCX_OBJECT_MARK, which the marks of objects must not match, is
// counted as a replace finds it (DocxDocument::count). Returns nothing when _docx_get_text
// does. Throws nothing but JobStopped.
std::optional<std::size_t> _docx_count_hits(const std::filesystem::path& path,
                                            std::string_view keyword,
                                            DocxParts parts = DocxParts::body);

// The matches `session` finds in the document at `path`: in every block (paragraph or cell)
// on its own, a match never spanning two paragraphs of a cell (DocxDocument::count). Returns
// nothing when _docx_get_text does. Throws nothing but JobStopped and MatchTimedOut.
std::optional<std::size_t> _docx_count_hits(const std::filesystem::path& path,
                                            KeywordMatcher::Session& session,
                                            DocxParts parts = DocxParts::body);

// Replaces `old_text` by `new_text` paragraph by paragraph and cell by cell, keeping the
// formatting of the run where each match starts, and rewrites the file at `path` in place
// (atomically, and only the parts with a hit) when there was at least one hit. TAB, LF and
// VT in `new_text` are written as tab and break elements. Returns the number of replacements:
// 0 leaves the file untouched. Returns nothing, leaving the file untouched, when HAS_DOCX is
// false, docx_can_replace refuses the texts (a character XML cannot hold, invalid UTF-8), or
// the file is not a readable DOCX document or cannot be written. Throws nothing but
// JobStopped.
std::optional<std::size_t> _docx_replace(const std::filesystem::path& path,
                                         std::string_view old_text, std::string_view new_text,
                                         DocxParts parts = DocxParts::body);

// Puts `content` at the start or the end of the body (DocxDocument::add: into the first or last
// block when it is a paragraph, else into a new paragraph before or after all the others) and
// rewrites the file at `path`, also for empty content.
// Returns false, leaving the file untouched, when HAS_DOCX is false, `content` cannot be
// written (docx_can_write), or the file is not a readable DOCX document or cannot be written.
// Throws nothing but JobStopped.
bool _docx_add(const std::filesystem::path& path, std::string_view content, bool at_start);

// The result of a replace on a package held in memory.
struct DocxReplaceResult {
  std::size_t hits = 0;
  std::string package;  // the new package bytes; empty when there was no hit
  // For the file's log line, in Chinese: DOCX_TEXT_BOXES_LEFT when text boxes holding the text
  // were left alone because their two copies differ (their matches are not in `hits`); empty
  // otherwise.
  std::string note;
};

// _docx_get_text on the package bytes `package`, the body's blocks in `order` (the jobs count
// in DocxOrder::paragraphs_first; DocxOrder::document shows them where they stand, the parts
// after the body coming after it either way). Fails with the reason in Chinese (see
// docx_outcome.h and DocxPackage::open_bytes): DOCX_UNSUPPORTED when HAS_DOCX is false, a
// package that cannot be opened, DOCX_NOT_XML or DOCX_NOT_A_DOCUMENT for a main document part
// that cannot be parsed, DOCX_TOO_DEEP. With DocxParts::all also for the main part's
// relationships part and every part read after the body: DOCX_NOT_XML (malformed, or a document
// type declaration), DOCX_NOT_A_DOCUMENT (a root of the wrong kind), DOCX_PART_TOO_LARGE, or
// the reason it could not be read. Throws nothing but JobStopped and std::bad_alloc.
DocxOutcome<std::string> read_docx_text(std::string_view package, DocxParts parts = DocxParts::body,
                                        DocxOrder order = DocxOrder::paragraphs_first);

// The occurrences of `keyword` in read_docx_text(package), as _docx_count_hits counts them;
// fails as read_docx_text does. Throws nothing but JobStopped and std::bad_alloc.
DocxOutcome<std::size_t> count_docx_hits(std::string_view package, std::string_view keyword,
                                         DocxParts parts = DocxParts::body);

// _docx_replace on the package bytes `package`: the hits and, with a hit, the new package.
// Fails as read_docx_text does, with DOCX_TEXT_NOT_WRITABLE when `new_text` holds a character
// XML cannot hold or is not UTF-8, DOCX_KEYWORD_NOT_UTF8 when `old_text` is not UTF-8, and
// with the reason the package could not be written. Throws nothing but JobStopped and
// std::bad_alloc.
DocxOutcome<DocxReplaceResult> replace_docx_text(std::string_view package,
                                                 std::string_view old_text,
                                                 std::string_view new_text,
                                                 DocxParts parts = DocxParts::body);

// The matches `session` finds in the document held in `package`, as _docx_count_hits counts
// them; fails as read_docx_text does. Throws nothing but JobStopped, std::bad_alloc and
// MatchTimedOut.
DocxOutcome<std::size_t> count_docx_hits(std::string_view package, KeywordMatcher::Session& session,
                                         DocxParts parts = DocxParts::body);

// Replaces every match count_docx_hits(package, session, parts) counts by
// session.expand(new_text), as replace_docx_text replaces a keyword (DocxDocument::replace);
// fails as it does. Throws nothing but JobStopped, std::bad_alloc and MatchTimedOut.
DocxOutcome<DocxReplaceResult> replace_docx_text(std::string_view package,
                                                 KeywordMatcher::Session& session,
                                                 std::string_view new_text,
                                                 DocxParts parts = DocxParts::body);

// What count_and_replace_docx_text found and did.
struct DocxCountReplace {
  // The hits before any change, as count_docx_hits counts them (the keyword form) or as
  // count_docx_hits with a session does; fails as they fail.
  DocxOutcome<std::size_t> counted;
  // With at least one hit counted: the replace, as replace_docx_text gives it and fails.
  // Otherwise neither a value nor a reason.
  DocxOutcome<DocxReplaceResult> replaced;
};

// count_docx_hits and then, with a hit, replace_docx_text on the package bytes `package`, with
// the package opened and its parts parsed once for both: the same counts, the same new package
// and the same reasons as the two calls one after the other. Throws nothing but JobStopped and
// std::bad_alloc.
DocxCountReplace count_and_replace_docx_text(std::string_view package, std::string_view old_text,
                                             std::string_view new_text,
                                             DocxParts parts = DocxParts::body);

// The same with the matches of `session` (count_docx_hits and replace_docx_text with a
// session), but in one pass, so that the document's matching takes the session's time limit
// once, as count_docx_hits does: the count is the number of replacements made plus the matches
// in the first copies of the text boxes left alone (each box's text matched as one text, see
// DocxDocument::left_text_box_matches). When `new_text` cannot be written, it only counts, as
// count_docx_hits does, and a hit fails the replace with DOCX_TEXT_NOT_WRITABLE. Throws nothing
// but JobStopped, std::bad_alloc and MatchTimedOut.
DocxCountReplace count_and_replace_docx_text(std::string_view package,
                                             KeywordMatcher::Session& session,
                                             std::string_view new_text,
                                             DocxParts parts = DocxParts::body);

// _docx_add on the package bytes `package`: the new package. Fails as replace_docx_text does
// (DOCX_TEXT_NOT_WRITABLE for `content`). Throws nothing but JobStopped and std::bad_alloc.
DocxOutcome<std::string> add_docx_text(std::string_view package, std::string_view content,
                                       bool at_start);

// read_docx_text without the reason. Nothing on any failure. Throws nothing but
// JobStopped.
std::optional<std::string> docx_text_from_bytes(std::string_view package,
                                                DocxParts parts = DocxParts::body,
                                                DocxOrder order = DocxOrder::paragraphs_first);

// count_docx_hits without the reason. Nothing on any failure. Throws nothing but
// JobStopped.
std::optional<std::size_t> docx_count_hits_in_bytes(std::string_view package,
                                                    std::string_view keyword,
                                                    DocxParts parts = DocxParts::body);

// replace_docx_text without the reason. Nothing on any failure. Throws nothing but JobStopped.
std::optional<DocxReplaceResult> docx_replace_in_bytes(std::string_view package,
                                                       std::string_view old_text,
                                                       std::string_view new_text,
                                                       DocxParts parts = DocxParts::body);

// add_docx_text without the reason. Nothing on any failure. Throws nothing but JobStopped.
std::optional<std::string> docx_add_in_bytes(std::string_view package, std::string_view content,
                                             bool at_start);

}  // namespace tessivo
