// The XML side of DOCX access: the visible text of a document part's paragraphs, table cells
// and text boxes, and edits to it that leave every element they do not have to change as it
// was.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/docx_outcome.h"
#include "engine/keyword_match.h"

namespace tessivo {

// True when `text` can be written into a document part: valid UTF-8 (encoded surrogates
// are not) of characters that XML 1.0 allows, plus VT, which is written as a break like LF.
// Other C0 controls than TAB, LF, CR and VT, U+FFFE and U+FFFF cannot be written. Never throws.
bool docx_can_write(std::string_view text);

// True when DocxDocument::replace accepts the texts: `new_text` can be written and `old_text`
// is valid UTF-8, so that a match is never part of a character. Never throws.
bool docx_can_replace(std::string_view old_text, std::string_view new_text);

// What a document's text holds where an object that ends a run of text stands (see
// DocxDocument): U+FFFC OBJECT REPLACEMENT CHARACTER, in UTF-8.
inline constexpr std::string_view DOCX_OBJECT_MARK = "\xEF\xBF\xBC";

// How far reading and replacing go. `direct`: the body paragraphs and the cells of the tables
// directly under the body, nothing else. `nested`: also the text boxes anchored in any
// paragraph, tables nested in cells at any depth, and the paragraphs, rows and cells that block
// content controls and custom XML wrap.
enum class DocxDepth { direct, nested };

// The order of the main part's blocks. `paragraphs_first`: the body paragraphs, then the body
// tables' cells (see DocxDocument), the order the jobs count in. `document`: paragraphs and
// tables as they stand in the body, each table where it stands, for showing where a text is.
// Story parts are read in document order either way.
enum class DocxOrder { paragraphs_first, document };

// The text `text` reads back as once written into a block: VT, written as a break, reads as
// LF; TAB and LF read as themselves. Never throws but std::bad_alloc.
std::string docx_text_as_read(std::string_view text);

// A parsed part: the main document part, or a header, footer, footnotes, endnotes or comments
// part (a story part). Text is UTF-8; TAB and LF stand for tab and break elements.
//
// The text is read in blocks; a block is read and replaced as one text, and blocks are joined
// by LF. A block is one paragraph, or one table cell: the texts of the paragraphs directly in
// the cell, joined by LF. A merged cell is one cell element and so is one block.
//
// The order of the blocks of the main part: the body paragraphs (the paragraphs directly under
// the body), then for every table directly under the body, every row and every cell of the row
// (with DocxOrder::document, each table's rows and cells where the table stands instead).
// With `nested`, a paragraph inside a block content control counts as a body paragraph and a
// table inside one as a body table, and every block is followed by what it holds beyond its
// own text: after a paragraph, the text boxes it anchors, in document order; after a cell, the
// text boxes its paragraphs anchor and the tables nested in it, in document order, each table
// again row by row and cell by cell with the same rule. A text box is read as a little body of
// its own, but in document order: its paragraphs and tables as they come, each followed by what
// it holds.
//
// A story part is read in document order like a text box: a header or footer as one story;
// notes and comments one after the other, each a story, leaving out the separator notes
// (w:type "separator", "continuationSeparator", "continuationNotice"). Story parts are meant
// for `nested`; with `direct` their nested content is left out.
//
// A drawing usually comes twice, as the first mc:Choice of an mc:AlternateContent and as its
// mc:Fallback, each with its own copy of the text boxes. Only the Choice is read. A replace
// compares the texts of the two copies, box by box: when they agree it replaces in both (and
// counts the matches once), when they differ it changes neither and notes that it left text
// boxes holding `old_text` alone (left_differing_text_boxes).
//
// A paragraph's text is the text of its runs, also of runs inside hyperlinks, inserted or
// moved-to revisions, smart tags, custom XML, inline content controls and simple fields, the
// displayed result of complex fields, and the base text of rubies (w:rubyBase), which joins the
// text around it as Word shows it inline. Deleted and moved-from revisions (also the text boxes
// in them), field instructions, the phonetic guides of rubies (w:rt) and alternate content are
// left out of the paragraph's own text.
//
// Some objects stand in the line of text without holding any of it, and end a run of text for
// matching as a paragraph's end does: note reference marks (also the marks that open a note or
// comment), symbols (w:sym), equations (m:oMath, m:oMathPara), pictures and embedded objects
// (w:drawing, w:pict, w:object, and alternate content in a run) unless they float, ink, page
// numbers and date blocks. The text holds a DOCX_OBJECT_MARK where each of them stands; no
// match spans one, the texts on either side are matched separately, and a replace leaves the
// objects, and so their marks, where they were. A floating picture (anchored, or positioned
// absolutely) is not in the line of text, and a keyword matches across its anchor. Comment
// references, bookmarks, proofing marks and comment ranges end nothing.
class DocxDocument {
 public:
  // Parses a main document part. Fails with DOCX_NOT_XML for malformed XML or a document type
  // declaration, and with DOCX_NOT_A_DOCUMENT for a root that is not a WordprocessingML
  // document with a body. Throws nothing but std::bad_alloc.
  static DocxOutcome<DocxDocument> parse(std::string xml);

  // Parses a story part; fails as parse() does, with DOCX_NOT_A_DOCUMENT for a root that is not
  // a WordprocessingML header, footer, footnotes, endnotes or comments element.
  static DocxOutcome<DocxDocument> parse_story(std::string xml);

  DocxDocument(DocxDocument&& other) noexcept;
  DocxDocument& operator=(DocxDocument&& other) noexcept;
  DocxDocument(const DocxDocument&) = delete;
  DocxDocument& operator=(const DocxDocument&) = delete;
  ~DocxDocument();

  // The texts of the blocks, in `order`, joined by LF. Throws std::runtime_error(DOCX_TOO_DEEP)
  // for content nested beyond any real document's depth, and JobStopped (stop_point) when a
  // stop is requested while a large document is read.
  std::string text(DocxDepth depth = DocxDepth::direct,
                   DocxOrder order = DocxOrder::paragraphs_first) const;

  // Appends the texts of the blocks to `out`, each after an LF unless it is the first block of
  // all (`any` false), and sets `any` when there was a block; so several parts read as one
  // text. Throws as text() does.
  void append_text(std::string& out, bool& any, DocxDepth depth,
                   DocxOrder order = DocxOrder::paragraphs_first) const;

  // Replaces every occurrence of `old_text` in each block's text, as count_occurrences finds
  // them between the objects that end a run of text; returns how many were replaced. The
  // replacement goes into the run holding the first matched character (also in a ruby's base),
  // with that run's formatting; the matched text is removed from the other runs it spans, and
  // runs emptied that way go too, as does a ruby whose base is left empty, guide and all. A
  // match across two paragraphs of one cell joins them. Nothing is changed without a match. A
  // VT in `new_text` is written as a break, as LF is. Throws std::invalid_argument (what() is
  // DOCX_TEXT_NOT_WRITABLE or DOCX_KEYWORD_NOT_UTF8), changing nothing, when docx_can_replace
  // refuses the texts; otherwise throws as text() does, and JobStopped also every few thousand
  // matches. After a throw while editing, the document is half edited and must not be saved.
  std::size_t replace(std::string_view old_text, std::string_view new_text,
                      DocxDepth depth = DocxDepth::direct);

  // The number of occurrences of `keyword` that replace(keyword, ...) finds in the blocks'
  // texts, counted without a change; text boxes are counted from their first copy. Throws as
  // text() does.
  std::size_t count(std::string_view keyword, DocxDepth depth = DocxDepth::direct) const;

  // The number of matches `session` finds in the blocks' texts, each block matched on its own
  // and a match never spanning two paragraphs of a cell or an object that ends a run of text;
  // text boxes are counted from their first copy. Throws as text() does, and what `session`
  // throws (MatchTimedOut).
  std::size_t count(KeywordMatcher::Session& session, DocxDepth depth = DocxDepth::direct) const;

  // Replaces every match that count(session, depth) counts by session.expand(new_text), each
  // as the replace above does; text boxes whose copies differ and one of which holds a match
  // are left alone. Where the copies agree, the second takes the first one's matches block by
  // block, so a box is matched once, as count() matches it. Throws
  // std::invalid_argument(DOCX_TEXT_NOT_WRITABLE), changing nothing, when `new_text` cannot be
  // written (docx_can_write); otherwise throws as count() does, and is then half edited.
  std::size_t replace(KeywordMatcher::Session& session, std::string_view new_text,
                      DocxDepth depth = DocxDepth::direct);

  // True when the last replace left text boxes alone whose two copies differ and one of which
  // holds the text it looked for. Never throws.
  bool left_differing_text_boxes() const;

  // The matches the last replace found in the first copies of the text boxes it left alone,
  // each box's text (its blocks joined by LF) matched as one text; 0 when it left none. Never
  // throws.
  std::size_t left_text_box_matches() const;

  // The relationship ids of the header and footer references of every section of a main part,
  // in document order (empty for a story part). Throws nothing but std::bad_alloc.
  std::vector<std::string> section_part_ids() const;

  // Puts `content` at the start (`at_start`) or the end of the body. The body's first block
  // (the first of its paragraphs, tables, content controls, custom XML and imported chunks;
  // bookmarks and other marks between them do not count) or its last one: when that block is
  // a paragraph, `content` goes before or after its text, inside the run that holds that text
  // (or beside the ruby when that text is a ruby's base, in a new run formatted like the run
  // holding the ruby), and empty content changes nothing. Otherwise a new paragraph holding
  // `content` (also an empty one) becomes the body's first element, or its last before the
  // final section properties; an empty body gets that paragraph before its section properties
  // either way. A VT in `content` is written as a break. Throws
  // std::invalid_argument(DOCX_TEXT_NOT_WRITABLE),
  // changing nothing, when `content` cannot be written (docx_can_write); otherwise throws as
  // text().
  void add(std::string_view content, bool at_start);

  // The part written back: everything that was not edited is kept, whitespace included.
  std::string serialize() const;

 private:
  struct Impl;
  static DocxOutcome<DocxDocument> parse_any(std::string xml, bool story);
  explicit DocxDocument(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tessivo
