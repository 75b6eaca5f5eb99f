// The XML side of DOCX access: the visible text of the body's paragraphs and table cells, and
// edits to it that leave every element they do not have to change as it was.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/docx_outcome.h"

namespace tessivo {

// True when `text` can be written into a main document part: valid UTF-8 (encoded surrogates
// are not) of characters that XML 1.0 allows, plus VT, which is written as a break like LF.
// Other C0 controls than TAB, LF, CR and VT, U+FFFE and U+FFFF cannot be written. Never throws.
bool docx_can_write(std::string_view text);

// True when DocxDocument::replace accepts the texts: `new_text` can be written and `old_text`
// is valid UTF-8, so that a match is never part of a character. Never throws.
bool docx_can_replace(std::string_view old_text, std::string_view new_text);

// A parsed main document part. Text is UTF-8; TAB and LF stand for tab and break elements.
//
// What is read: the body paragraphs (the paragraphs directly under the body), then for every
// table directly under the body, every row and every cell of the row, the cell's text: the
// texts of the paragraphs directly in the cell, joined by LF. A merged cell is one cell
// element and so is visited once; tables nested in a cell are not read. A paragraph's text is
// the text of its runs, also of runs inside hyperlinks, inserted or moved-to revisions, smart
// tags, custom XML, inline content controls and simple fields, and the displayed result of
// complex fields. Deleted and moved-from revisions, field instructions, text boxes and
// alternate content are left out.
class DocxDocument {
 public:
  // Parses a main document part. Fails with DOCX_NOT_XML for malformed XML or a document type
  // declaration, and with DOCX_NOT_A_DOCUMENT for a root that is not a WordprocessingML
  // document with a body. Throws nothing but std::bad_alloc.
  static DocxOutcome<DocxDocument> parse(std::string xml);

  DocxDocument(DocxDocument&& other) noexcept;
  DocxDocument& operator=(DocxDocument&& other) noexcept;
  DocxDocument(const DocxDocument&) = delete;
  DocxDocument& operator=(const DocxDocument&) = delete;
  ~DocxDocument();

  // The texts of the body paragraphs, then of the table cells, joined by LF. Throws
  // std::runtime_error(DOCX_TOO_DEEP) for content nested beyond any real document's depth, and
  // JobStopped
  // (stop_point) when a stop is requested while a large document is read.
  std::string text() const;

  // Replaces every occurrence of `old_text` in each body paragraph's text, then in each cell's
  // text, as count_occurrences finds them; returns how many were replaced. The replacement
  // goes into the run holding the first matched character, with that run's formatting; the
  // matched text is removed from the other runs it spans, and runs emptied that way go too.
  // A match across two paragraphs of one cell joins them. Nothing is changed without a match.
  // A VT in `new_text` is written as a break, as LF is. Throws std::invalid_argument (what() is
  // DOCX_TEXT_NOT_WRITABLE or DOCX_KEYWORD_NOT_UTF8), changing nothing, when docx_can_replace
  // refuses the texts; otherwise throws as text() does, and
  // JobStopped also every few thousand matches. After a throw while editing, the document is
  // half edited and must not be saved.
  std::size_t replace(std::string_view old_text, std::string_view new_text);

  // Puts `content` before the text of the first body paragraph (`at_start`) or after the text
  // of the last, inside the run that holds that text. With no body paragraph, appends a
  // paragraph holding `content` before the body's final section properties. A VT in `content`
  // is written as a break. Throws std::invalid_argument(DOCX_TEXT_NOT_WRITABLE), changing
  // nothing, when `content` cannot be written (docx_can_write); otherwise throws as text().
  void add(std::string_view content, bool at_start);

  // The part written back: everything that was not edited is kept, whitespace included.
  std::string serialize() const;

 private:
  struct Impl;
  explicit DocxDocument(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tessivo
