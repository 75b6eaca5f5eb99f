// DOCX text beyond the body: headers, footers, notes, comments, text boxes and nested tables,
// read, counted and replaced with DocxParts::all, and left alone with DocxParts::body. The
// suites are those of docx_text_test.cpp, which builds without the DOCX component leave out.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "docx_pieces.h"
#include "engine/docx_document.h"
#include "engine/docx_package.h"
#include "engine/docx_text.h"
#include "engine/keyword_match.h"
#include "support/docx_builder.h"
#include "support/temp_dir.h"

namespace tessivo {
namespace {

namespace fs = std::filesystem;
using testing::cell;
using testing::make_docx;
using testing::make_story_docx;
using testing::note;
using testing::PackageOptions;
using testing::para;
using testing::read_zip;
using testing::RelatedPart;
using testing::row;
using testing::run;
using testing::story_part;
using testing::StoryNotes;
using testing::StorySection;
using testing::table;
using testing::TempDir;
using testing::text_box;
using testing::text_para;
using testing::vml_text_box;
using testing::zip_entry;

// DocxParts::body is the default of these functions, so a call that leaves the option out reads
// the body alone. ALL marks the calls that also take in the other parts, text boxes and nested
// tables.
constexpr DocxParts ALL = DocxParts::all;
// The mark stands in the read text where an object parts the runs beside it, such as a note
// reference, a page number or an inline VML text box. A paragraph of run "a", a box and run "b"
// reads as a, mark, b, so no keyword can match across the object. The boxes made by text_box leave
// no mark in the paragraph that anchors them.
const std::string OBJECT(DOCX_OBJECT_MARK);

// A footnote or endnote reference run.
std::string note_reference(std::string_view kind, int id) {
  // The kind runs straight into "Reference", so "footnote" and 1 give a run holding
  // w:footnoteReference with w:id="1". The id has to be that of a note passed in StoryNotes for
  // the reference to lead anywhere. The view is copied into a std::string because the two types do
  // not concatenate with +.
  return "<w:r><w:" + std::string(kind) + "Reference w:id=\"" + std::to_string(id) + "\"/></w:r>";
}

// Two sections with a header and a footer each (and a first-page header in the first), a
// footnote and an endnote beside Word's separators (which hold the keyword here, to show they
// are passed over), a comment, a text box whose copies agree, one whose copies differ, a table
// nested three deep and a keyword split over formatted runs. "Acme Corp" stands everywhere.
std::string full_document() {
  // Many tests share this package and rest on its exact tally: 3 hits in the body, 14 in every
  // part, 13 that can be replaced. Adding or removing one "Acme Corp" changes those numbers
  // throughout the file. Tests also look parts up by name, and the first-page header is
  // word/header2.xml, so adding a header or footer can shift the names they expect.
  StorySection first;
  first.body =
      para(run("Acme ", "<w:b/>") + run("Corp", "<w:i/>") +
           text_box(text_para("Box Acme Corp"), text_para("Box Acme Corp"))) +
      para(run("see note") + note_reference("footnote", 1) + note_reference("endnote", 1)) +
      table(row(cell(text_para("outer Acme Corp") +
                     table(row(cell(text_para("middle") +
                                    table(row(cell(text_para("inner Acme Corp")))))))))) +
      text_para("");
  first.header = para(run("Header ", "<w:color w:val=\"FF0000\"/>") + run("Acme", "<w:b/>") +
                      run(" Corp", "<w:i/>"));
  first.first_header = text_para("First Acme Corp");
  first.footer = text_para("Footer Acme Corp");
  StorySection second;
  // The first argument of text_box is the Choice copy, the second the Fallback copy. Here they
  // differ on purpose: "Old" is what reading returns, "Stale" is not read or counted, and a
  // replace leaves both as they are because it could not keep them in step.
  second.body = text_para("Second section Acme Corp") +
                para(run("x") + text_box(text_para("Old Acme Corp"), text_para("Stale Acme Corp")));
  second.header = text_para("Header two Acme Corp");
  second.footer = text_para("Footer two Acme Corp");
  StoryNotes notes;
  notes.footnotes = note("footnote", 1, text_para("Footnote Acme Corp"));
  notes.endnotes = note("endnote", 1, text_para("Endnote Acme Corp"));
  notes.comments = note("comment", 0, text_para("Comment Acme Corp"));
  // This puts the keyword into the separator notes of both footnotes.xml and endnotes.xml. If
  // reading stopped passing them over, the count in every part would rise above 14.
  notes.separator_text = "Acme Corp";
  return make_story_docx({first, second}, notes);
}

// ---- Reading and counting ------------------------------------------------------------------

TEST(DocxText, ReadsTheBodyAloneOrEveryPartInOrder) {
  const std::string package = full_document();
  // The body: its paragraphs (the empty one carries the first section's properties), then
  // the outer table's cell without the tables nested in it.
  EXPECT_EQ(docx_text_from_bytes(package),
            "Acme Corp\nsee note" + OBJECT + OBJECT +
                "\n\n\nSecond section Acme Corp\nx\nouter Acme Corp");
  // Pins the default argument: leaving the option out has to mean DocxParts::body.
  EXPECT_EQ(docx_text_from_bytes(package, DocxParts::body), docx_text_from_bytes(package));
  // Everything: text boxes after the paragraph anchoring them (the Choice copy only), nested
  // tables after their cell, then headers in section order, footers, notes and comments.
  EXPECT_EQ(docx_text_from_bytes(package, ALL),
            "Acme Corp\nBox Acme Corp\nsee note" + OBJECT + OBJECT +
                "\n\n\nSecond section Acme Corp\nx\nOld Acme Corp\n"
                "outer Acme Corp\nmiddle\ninner Acme Corp\n"
                "Header Acme Corp\nFirst Acme Corp\nHeader two Acme Corp\n"
                "Footer Acme Corp\nFooter two Acme Corp\n"
                "Footnote Acme Corp\nEndnote Acme Corp\nComment Acme Corp");
  // The three are the split "Acme " and "Corp" of the first paragraph, the paragraph of the second
  // section and the outer table cell. The first is found although it spans a bold and an italic
  // run, since runs are joined before matching.
  EXPECT_EQ(docx_count_hits_in_bytes(package, "Acme Corp"), 3u);
  // Body 3, text boxes 2 ("Box" and "Old"), nested tables 1 ("inner", as "middle" lacks the
  // keyword), headers 3, footers 2, footnote, endnote and comment 3: 14 together. A text box
  // counts once although the package holds two copies of it.
  EXPECT_EQ(docx_count_hits_in_bytes(package, "Acme Corp", ALL), 14u);
  // The same count through the form that returns an outcome, which carries a reason when the
  // package cannot be read. The assertion has to come before the dereference, as a failed outcome
  // holds no value.
  const DocxOutcome<std::size_t> counted = count_docx_hits(package, "Acme Corp", ALL);
  ASSERT_TRUE(counted) << counted.reason;
  EXPECT_EQ(*counted, 14u);
}

TEST(DocxText, ReadsTextBoxesTablesAndControlsWhereTheyStand) {
  // Each case gives a body and the two readings expected of it. What stands only in all_text is
  // what the body alone leaves out: text box contents, nested tables, and whatever a content
  // control or customXml element wraps, so the last case reads as empty in the body and as "r1"
  // and "c1" in full.
  const struct {
    const char* what;
    std::string body;
    std::string body_text;
    std::string all_text;
  } cases[] = {
      {"VML text box without alternate content, inline, so it parts the texts beside it",
       para(run("a") + vml_text_box(text_para("v1") + text_para("v2")) + run("b")),
       "a" + OBJECT + "b", "a" + OBJECT + "b\nv1\nv2"},
      {"text box in a cell, after the cell, before a table nested later",
       table(row(cell(para(run("c") + vml_text_box(text_para("box"))) +
                      table(row(cell(text_para("nested"))))))),
       "c" + OBJECT, "c" + OBJECT + "\nbox\nnested"},
      {"text box in a text box, table in a text box in document order",
       para(vml_text_box(text_para("outer") + table(row(cell(text_para("t")))) +
                         para(vml_text_box(text_para("inner"))) + text_para("last"))),
       OBJECT, OBJECT + "\nouter\nt\n" + OBJECT + "\ninner\nlast"},
      {"empty text boxes", para(text_box("", "") + run("p")), "p", "p"},
      {"text box in deleted text is not read",
       para(run("kept") + "<w:del w:id=\"1\" w:author=\"a\">" + vml_text_box(text_para("gone")) +
            "</w:del>"),
       "kept", "kept"},
      {"same visible-text rules inside a text box",
       para(vml_text_box(para("<w:hyperlink r:id=\"rId9\">" + run("link") +
                              "</w:hyperlink><w:del w:id=\"2\"><w:r><w:delText>old</w:delText>"
                              "</w:r></w:del><w:fldSimple w:instr=\"DATE\">" +
                              run(" today") + "</w:fldSimple>"))),
       OBJECT, OBJECT + "\nlink today"},
      {"block content control: its paragraphs and tables count as the body's",
       text_para("one") + "<w:sdt><w:sdtPr/><w:sdtContent>" + text_para("two") +
           table(row(cell(text_para("cc")))) + "</w:sdtContent></w:sdt>" + text_para("three"),
       "one\nthree", "one\ntwo\nthree\ncc"},
      {"row and cell content controls",
       table("<w:sdt><w:sdtContent>" + row(cell(text_para("r1"))) + "</w:sdtContent></w:sdt>" +
             row("<w:customXml>" + cell(text_para("c1")) + "</w:customXml>")),
       "", "r1\nc1"},
  };
  for (const auto& c : cases) {
    const std::string package = testing::make_docx_body(c.body);
    EXPECT_EQ(docx_text_from_bytes(package), c.body_text) << c.what;
    EXPECT_EQ(docx_text_from_bytes(package, ALL), c.all_text) << c.what;
  }
}

// The order the preview shows: every block where it stands in the body, the parts after the
// body still after it. The jobs' own order is left as it is.
TEST(DocxText, DocumentOrderReadsBlocksWhereTheyStand) {
  const std::string sdt_open = "<w:sdt><w:sdtPr/><w:sdtContent>";
  const std::string sdt_close = "</w:sdtContent></w:sdt>";
  // In document order only the blocks of the body itself take their place. Within a cell the
  // nested table still follows the cell's own paragraphs: the last case has "in" between "p1" and
  // "p2" in the XML, but reads p1, p2, in. DocxParts::body leaves nested tables and content
  // controls out in this order too.
  const struct {
    const char* what;
    std::string body;
    std::string body_text;  // DocxParts::body in document order
    std::string all_text;   // DocxParts::all in document order
    std::string all_jobs;   // DocxParts::all in the jobs' order, unchanged
  } cases[] = {
      {"tables between paragraphs, row by row",
       text_para("a") +
           table(row(cell(text_para("A1")) + cell(text_para("B1"))) + row(cell(text_para("A2")))) +
           text_para("b") + table(row(cell(text_para("c")))),
       "a\nA1\nB1\nA2\nb\nc", "a\nA1\nB1\nA2\nb\nc", "a\nb\nA1\nB1\nA2\nc"},
      {"a table first", table(row(cell(text_para("t")))) + text_para("p") + testing::SECTION,
       "t\np", "t\np", "p\nt"},
      {"a content control holding a paragraph and a table",
       text_para("one") + sdt_open + text_para("two") + table(row(cell(text_para("cc")))) +
           sdt_close + text_para("three"),
       "one\nthree", "one\ntwo\ncc\nthree", "one\ntwo\nthree\ncc"},
      {"a text box, then a table with a nested table",
       para(run("a") + vml_text_box(text_para("v"))) +
           table(row(cell(text_para("p1") + table(row(cell(text_para("in")))) + text_para("p2")))) +
           text_para("z"),
       "a" + OBJECT + "\np1\np2\nz", "a" + OBJECT + "\nv\np1\np2\nin\nz",
       "a" + OBJECT + "\nv\nz\np1\np2\nin"},
  };
  for (const auto& c : cases) {
    const std::string package = testing::make_docx_body(c.body);
    // The order is a separate argument from the parts, so both choices of parts are read in
    // document order, and the last check reads without it to show that the default has not moved.
    EXPECT_EQ(docx_text_from_bytes(package, DocxParts::body, DocxOrder::document), c.body_text)
        << c.what;
    EXPECT_EQ(docx_text_from_bytes(package, ALL, DocxOrder::document), c.all_text) << c.what;
    EXPECT_EQ(docx_text_from_bytes(package, ALL), c.all_jobs) << c.what;
  }
  // A table before the paragraph proves the order inside the body, while the header and the
  // comment show that the other parts are still appended after it and not placed where they are
  // anchored.
  StorySection section;
  section.body = table(row(cell(text_para("cell")))) + text_para("body");
  section.header = text_para("head");
  StoryNotes notes;
  notes.comments = note("comment", 0, text_para("remark"));
  EXPECT_EQ(docx_text_from_bytes(make_story_docx({section}, notes), ALL, DocxOrder::document),
            "cell\nbody\nhead\nremark");
}

TEST(DocxText, FindsTextBoxesInAUtf16Part) {
  const std::string utf8 = testing::document_part(para(run("a") + vml_text_box(text_para("box"))));
  std::string utf16 = "\xFF\xFE";
  // The XML declaration is cut off so that an encoding named in it cannot contradict the byte
  // order mark FF FE written above. This relies on document_part starting with a declaration,
  // since the cut is measured from the first "?>".
  for (const char c : std::string_view(utf8).substr(utf8.find("?>") + 2)) {
    utf16 += c;  // ASCII only, so each character is its low byte and a zero
    utf16 += '\0';
  }
  const std::string package = make_docx(utf16);
  EXPECT_EQ(docx_text_from_bytes(package, ALL), "a" + OBJECT + "\nbox");
  // Reading alone would not show that a hit's position in the decoded text leads back to the right
  // place in a UTF-16 part, so the test also replaces and reads the result again.
  const auto replaced = replace_docx_text(package, "box", "cox", ALL);
  ASSERT_TRUE(replaced) << replaced.reason;
  EXPECT_EQ(replaced->hits, 1u);
  EXPECT_EQ(docx_text_from_bytes(replaced->package, ALL), "a" + OBJECT + "\ncox");
}

TEST(DocxText, HeadersComeInTheOrderTheSectionsReferenceThem) {
  // The relationships list footer, header2, header1; a header no section references comes
  // after the referenced ones.
  PackageOptions options;
  // Each entry starts with the relationship id, the type and the target. The list order is
  // deliberately the wrong one: following it would give U, H2, H1 for the headers instead of H1,
  // H2, U.
  options.related = {
      {"rF", "footer", "footer1.xml", "", story_part("ftr", text_para("F"))},
      {"rU", "header", "unused.xml", "", story_part("hdr", text_para("U"))},
      {"r2", "header", "header2.xml", "", story_part("hdr", text_para("H2"))},
      {"r1", "header", "header1.xml", "", story_part("hdr", text_para("H1"))},
  };
  // The section names r1, then the footer, then r2. The footer between the two headers does not
  // split them: headers are gathered first, with the unreferenced U at their end, and footers
  // follow, which gives H1, H2, U, F.
  const std::string body = text_para("B") +
                           "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"r1\"/>"
                           "<w:footerReference w:type=\"default\" r:id=\"rF\"/>"
                           "<w:headerReference w:type=\"even\" r:id=\"r2\"/></w:sectPr>";
  EXPECT_EQ(docx_text_from_bytes(make_docx(testing::document_part(body), options), ALL),
            "B\nH1\nH2\nU\nF");
}

// ---- Replacing ------------------------------------------------------------------------------

TEST(DocxReplace, ReplacesInEveryPartAndInBothCopiesOfATextBox) {
  const std::string package = full_document();
  const DocxOutcome<DocxReplaceResult> replaced =
      replace_docx_text(package, "Acme Corp", "Beta Ltd", ALL);
  ASSERT_TRUE(replaced) << replaced.reason;
  // All but the text box whose copies differ.
  EXPECT_EQ(replaced->hits, 13u);
  // The note tells the caller that some matching text was left in place, although the replace as a
  // whole succeeded.
  EXPECT_EQ(replaced->note, DOCX_TEXT_BOXES_LEFT);
  EXPECT_EQ(docx_text_from_bytes(replaced->package, ALL),
            "Beta Ltd\nBox Beta Ltd\nsee note" + OBJECT + OBJECT +
                "\n\n\nSecond section Beta Ltd\nx\nOld Acme Corp\n"
                "outer Beta Ltd\nmiddle\ninner Beta Ltd\n"
                "Header Beta Ltd\nFirst Beta Ltd\nHeader two Beta Ltd\n"
                "Footer Beta Ltd\nFooter two Beta Ltd\n"
                "Footnote Beta Ltd\nEndnote Beta Ltd\nComment Beta Ltd");

  const std::string body = zip_entry(replaced->package, "word/document.xml");
  // Both copies of the agreeing text box changed, neither of the differing one.
  const auto occurrences = [](const std::string& xml, std::string_view text) {
    std::size_t n = 0;
    // The search moves on by one character, so overlapping matches would be counted too. None of
    // the texts looked for here can overlap itself.
    for (std::size_t at = xml.find(text); at != std::string::npos; at = xml.find(text, at + 1)) {
      ++n;
    }
    return n;
  };
  // The raw XML has to be searched because reading returns the Choice copy only and would not show
  // a Fallback copy left behind.
  EXPECT_EQ(occurrences(body, "Box Beta Ltd"), 2u) << body;
  EXPECT_EQ(occurrences(body, "Old Acme Corp"), 1u) << body;
  EXPECT_EQ(occurrences(body, "Stale Acme Corp"), 1u) << body;
  // The separator notes keep their text.
  EXPECT_EQ(occurrences(zip_entry(replaced->package, "word/footnotes.xml"), "Acme Corp"), 2u);
  EXPECT_EQ(occurrences(zip_entry(replaced->package, "word/endnotes.xml"), "Acme Corp"), 2u);

  // In the header, the run before the match keeps its formatting, the replacement takes the
  // bold run where the match starts and the emptied italic run is gone.
  const std::string header = zip_entry(replaced->package, "word/header1.xml");
  EXPECT_NE(header.find(run("Header ", "<w:color w:val=\"FF0000\"/>")), std::string::npos)
      << header;
  EXPECT_NE(header.find("<w:r><w:rPr><w:b/></w:rPr><w:t>Beta Ltd</w:t></w:r>"), std::string::npos)
      << header;
  EXPECT_EQ(header.find("<w:i/>"), std::string::npos) << header;
}

TEST(DocxReplace, TextBoxesInHeadersAndFooters) {
  StorySection section;
  section.body = text_para("B");
  section.header = para(run("H") + text_box(text_para("key up"), text_para("key up")));
  section.footer =
      table(row(cell(para(run("F") + vml_text_box(text_para("key down"))) + text_para("f2"))));
  const std::string package = make_story_docx({section});
  // In the footer the box follows the whole cell: "f2" comes before "key down", although the box
  // is anchored in the paragraph before it. In the header, where the anchoring paragraph is not in
  // a table, the box follows that paragraph directly.
  EXPECT_EQ(docx_text_from_bytes(package, ALL), "B\nH\nkey up\nF" + OBJECT + "\nf2\nkey down");
  const auto replaced = replace_docx_text(package, "key", "k", ALL);
  ASSERT_TRUE(replaced) << replaced.reason;
  // One hit in the header's box and one in the footer's. The header's box is written in two copies
  // but counts as a single hit.
  EXPECT_EQ(replaced->hits, 2u);
  EXPECT_EQ(docx_text_from_bytes(replaced->package, ALL),
            "B\nH\nk up\nF" + OBJECT + "\nf2\nk down");
  const std::string header = zip_entry(replaced->package, "word/header1.xml");
  EXPECT_EQ(header.find("key"), std::string::npos) << "both copies changed:\n" << header;
  // The body has no "key", so its part has to come through the replace unchanged.
  EXPECT_EQ(zip_entry(replaced->package, "word/document.xml"),
            zip_entry(package, "word/document.xml"));
}

// Ruby bases and the objects that end a run of text are read alike in every part and in text
// boxes, also the marks that open a note or a comment.
TEST(DocxReplace, RubyBasesAndObjectsAlikeInEveryPart) {
  // The first argument is the base text, which is read, the second the guide above it, which is
  // not. A run "日" followed by this ruby therefore reads as "日本" and can match across the two.
  const std::string ruby = testing::ruby("本", "ほん");
  StorySection section;
  section.body = para(run("日") + ruby + note_reference("footnote", 1) + run("日") +
                      text_box(para(run("箱日") + ruby), para(run("箱日") + ruby)));
  // The page number parts "日" from the first "本", so the header reads 日, mark, 本本 and holds no
  // match. It is the counterexample for the replace below.
  section.header = para(run("日") + "<w:r><w:pgNum/></w:r>" + run("本") + ruby);
  StoryNotes notes;
  notes.footnotes = note("footnote", 1, para("<w:r><w:footnoteRef/></w:r>" + run(" 注日") + ruby));
  notes.comments = note("comment", 0, para("<w:r><w:annotationRef/></w:r>" + run("日") + ruby));
  const std::string package = make_story_docx({section}, notes);
  const std::string object(DOCX_OBJECT_MARK);
  EXPECT_EQ(docx_text_from_bytes(package), "日本" + object + "日");
  EXPECT_EQ(docx_text_from_bytes(package, ALL), "日本" + object + "日\n箱日本\n日" + object +
                                                    "本本\n" + object + " 注日本\n" + object +
                                                    "日本");
  // The body, its text box, the footnote and the comment give one each, and the header none.
  EXPECT_EQ(docx_count_hits_in_bytes(package, "日本", ALL), 4u);
  EXPECT_EQ(docx_count_hits_in_bytes(package, "本日", ALL), 0u) << "across the note reference";
  const auto replaced = replace_docx_text(package, "日本", "X", ALL);
  ASSERT_TRUE(replaced) << replaced.reason;
  EXPECT_EQ(replaced->hits, 4u);
  // The copies of this text box agree, ruby included, so both are rewritten and there is nothing
  // to report.
  EXPECT_EQ(replaced->note, "");
  EXPECT_EQ(docx_text_from_bytes(replaced->package, ALL),
            "X" + object + "日\n箱X\n日" + object + "本本\n" + object + " 注X\n" + object + "X");
  // The guides went with the bases the replacements took, but for the header's, never matched.
  EXPECT_EQ(zip_entry(replaced->package, "word/document.xml").find("ほん"), std::string::npos);
  EXPECT_NE(zip_entry(replaced->package, "word/header1.xml").find("ほん"), std::string::npos);
}

TEST(DocxReplace, BodyReplaceLeavesEveryOtherPartAlone) {
  const std::string package = full_document();
  const DocxOutcome<DocxReplaceResult> replaced =
      replace_docx_text(package, "Acme Corp", "Beta Ltd", DocxParts::body);
  ASSERT_TRUE(replaced) << replaced.reason;
  EXPECT_EQ(replaced->hits, 3u);
  // The differing text box is outside what a body replace looks at, so it brings no note, unlike
  // the same replace over every part.
  EXPECT_EQ(replaced->note, "");
  // The 14 of the whole package less the 3 replaced in the body.
  EXPECT_EQ(docx_count_hits_in_bytes(replaced->package, "Acme Corp", ALL), 11u);
  // The same bytes as a replace that never heard of the option.
  const auto plain = replace_docx_text(package, "Acme Corp", "Beta Ltd");
  ASSERT_TRUE(plain);
  // Comparing whole packages also requires the writing to be repeatable: the same input and
  // options must give the same bytes, with nothing such as the current time mixed in.
  EXPECT_EQ(plain->package, replaced->package);
}

TEST(DocxPackaging, OnlyPartsWithHitsAreRewritten) {
  // Each keyword occurs in the readable text of one part only, which is what lets the loop expect
  // exactly one hit and one changed entry. "Stale" is the exception, as it stands only in a
  // Fallback copy.
  const struct {
    std::string keyword;
    std::string rewritten;  // the one entry expected to change; empty: no new package
  } cases[] = {
      {"First", "word/header2.xml"},
      {"Footer two", "word/footer2.xml"},
      {"Comment", "word/comments.xml"},
      {"Endnote", "word/endnotes.xml"},
      {"see note", "word/document.xml"},
      {"inner", "word/document.xml"},
      {"Stale", ""},
  };
  const std::string package = full_document();
  const std::vector<testing::ZipEntry> before = read_zip(package);
  for (const auto& c : cases) {
    const auto replaced = replace_docx_text(package, c.keyword, "Z", ALL);
    ASSERT_TRUE(replaced) << c.keyword << ": " << replaced.reason;
    if (c.rewritten.empty()) {
      // Only in the differing copy of a text box: nothing to write, but a note.
      EXPECT_EQ(replaced->hits, 0u);
      // An empty package string means there is nothing to write and the caller keeps the file it
      // has. It is a success, not a failure, which is why the outcome was asserted true above.
      EXPECT_EQ(replaced->package, "");
      EXPECT_EQ(replaced->note, DOCX_TEXT_BOXES_LEFT);
      continue;
    }
    EXPECT_EQ(replaced->hits, 1u) << c.keyword;
    EXPECT_EQ(replaced->note, "") << c.keyword;
    const std::vector<testing::ZipEntry> after = read_zip(replaced->package);
    ASSERT_EQ(after.size(), before.size()) << c.keyword;
    // Entries are compared by index, so a rewritten entry must keep its place in the archive as
    // well as its name.
    for (std::size_t i = 0; i < before.size(); ++i) {
      EXPECT_EQ(after[i].name, before[i].name);
      if (before[i].name == c.rewritten) {
        // The search is case-sensitive and runs over raw XML. The capital in "Comment" or
        // "Endnote" keeps it from matching the lower-case element names of those parts.
        EXPECT_EQ(after[i].data.find(c.keyword), std::string::npos) << c.keyword;
        continue;
      }
      EXPECT_EQ(after[i].data, before[i].data) << c.keyword << ": " << before[i].name;
      EXPECT_EQ(after[i].crc, before[i].crc) << c.keyword << ": " << before[i].name;
      // Equal data could still have been compressed anew. Comparing the compressed size as well
      // helps show that untouched entries keep their stored form.
      EXPECT_EQ(after[i].compressed_size, before[i].compressed_size)
          << c.keyword << ": " << before[i].name;
    }
  }
}

TEST(DocxReplace, MatchesNeverSpanTwoParagraphsOrParts) {
  const std::string package = full_document();
  // The joined text has it, across a header and the next one.
  EXPECT_EQ(docx_count_hits_in_bytes(package, "Header Acme Corp\nFirst", ALL), 1u);
  const auto replaced = replace_docx_text(package, "Header Acme Corp\nFirst", "x", ALL);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->hits, 0u);
  EXPECT_EQ(replaced->package, "");
}

// ---- What cannot be followed or read -------------------------------------------------------

TEST(DocxPackaging, RewritesAPartNearTheEndOfAPackageInMemory) {
  // libzip then copies the unchanged start of the archive by cloning its buffer.
  std::vector<testing::ZipEntry> entries = read_zip(testing::make_docx_body(text_para("key")));
  const auto main = std::find_if(entries.begin(), entries.end(), [](const auto& entry) {
    return entry.name == "word/document.xml";
  });
  // The rotation below steps to the entry after this one, which is undefined when the search found
  // nothing.
  ASSERT_NE(main, entries.end());
  // Moves the main part to the end and keeps the order of the others.
  std::rotate(main, main + 1, entries.end());
  std::string filler;
  // The product wraps around in unsigned arithmetic, so the numbers jump about: 0, then
  // 2654435761, then 1013904226. Such digits compress less well than repeated text, which leaves a
  // long stretch of archive ahead of the part to be rewritten.
  for (unsigned i = 0; filler.size() < 200000; ++i) filler += std::to_string(i * 2654435761u);
  // Inserting before the last entry leaves the main part at the very end, with the filler directly
  // ahead of it. The insertion may reallocate the vector, so the iterator found above must not be
  // used after this.
  entries.insert(entries.end() - 1, {"word/media/filler.bin", filler, true});
  const std::string package = testing::make_zip(entries);
  for (const DocxParts parts : {DocxParts::body, ALL}) {
    const auto replaced = replace_docx_text(package, "key", "value", parts);
    ASSERT_TRUE(replaced) << replaced.reason;
    EXPECT_EQ(docx_text_from_bytes(replaced->package), "value");
    EXPECT_EQ(zip_entry(replaced->package, "word/media/filler.bin"), filler);
  }
}

TEST(DocxPackaging, SkipsRelationshipsThatCannotBeFollowed) {
  // An entry that cannot be followed is passed over and does not fail the file, in contrast to a
  // part that is found but cannot be read, which the next test covers.
  const struct {
    const char* what;
    RelatedPart part;
  } cases[] = {
      {"target outside the package",
       {"rX", "header", "../../evil.xml", "", story_part("hdr", text_para("key"))}},
      {"missing part", {"rX", "footer", "footer9.xml", "", "", true}},
      {"target naming the main part", {"rX", "header", "document.xml", "", "", true}},
      {"another relationship type",
       {"rX", "settings", "settings.xml", "", story_part("hdr", text_para("key"))}},
  };
  for (const auto& c : cases) {
    PackageOptions options;
    options.related.push_back(c.part);
    // The main part lies in word/, so the first ".." reaches the root of the package and the
    // second would leave it.
    if (c.part.target == "../../evil.xml") {
      // Put a part where a resolver that does not stop at the root would land.
      options.extra.push_back({"evil.xml", story_part("hdr", text_para("key"))});
    }
    const std::string package = make_story_docx(
        {StorySection{text_para("key"), text_para("key head"), "", ""}}, {}, options);
    const DocxOutcome<std::size_t> counted = count_docx_hits(package, "key", ALL);
    ASSERT_TRUE(counted) << c.what << ": " << counted.reason;
    // One hit in the body and one in the section's own header, "key head". The evil.xml and
    // settings.xml parts each hold a further "key", so following either would raise the count to
    // 3.
    EXPECT_EQ(*counted, 2u) << c.what;
    const auto replaced = replace_docx_text(package, "key", "k", ALL);
    ASSERT_TRUE(replaced) << c.what << ": " << replaced.reason;
    EXPECT_EQ(replaced->hits, 2u) << c.what;
  }
}

TEST(DocxPackaging, AMalformedPartFailsTheFileOnlyWhenEveryPartIsRead) {
  // The reasons keep the failures apart: XML that does not parse or that declares a document type,
  // well-formed XML with the wrong root element, and a part too large once inflated. In the second
  // case the keyword exists only as an entity, which is refused and not expanded. In the last, the
  // run of spaces alone fills the cap and the markup around it goes beyond.
  const struct {
    const char* what;
    std::string xml;
    std::string reason;
  } cases[] = {
      {"malformed XML", "<w:hdr xmlns:w=\"" + std::string(testing::WORD_NS) + "\"><w:p>",
       DOCX_NOT_XML},
      {"document type declaration",
       "<!DOCTYPE w:hdr [<!ENTITY e \"key\">]><w:hdr xmlns:w=\"" + std::string(testing::WORD_NS) +
           "\"><w:p><w:r><w:t>&e;</w:t></w:r></w:p></w:hdr>",
       DOCX_NOT_XML},
      {"not a header", testing::document_part(text_para("key")), DOCX_NOT_A_DOCUMENT},
      {"inflates beyond the cap",
       story_part("hdr", std::string(DOCX_MAX_PART_SIZE, ' ') + text_para("key")),
       DOCX_PART_TOO_LARGE},
  };
  for (const auto& c : cases) {
    PackageOptions options;
    // No section refers to this header. Its relationship is enough for it to be read, and so
    // enough to fail the file.
    options.related.push_back({"rX", "header", "header9.xml", "", c.xml});
    const std::string package =
        make_story_docx({StorySection{text_para("key"), "", "", ""}}, {}, options);
    EXPECT_EQ(count_docx_hits(package, "key", ALL).reason, c.reason) << c.what;
    EXPECT_EQ(replace_docx_text(package, "key", "k", ALL).reason, c.reason) << c.what;
    // The same package read for its body alone still gives its hit, so a damaged header does not
    // stand in the way of work on the body.
    EXPECT_EQ(docx_count_hits_in_bytes(package, "key"), 1u) << c.what;
  }
  // A malformed relationships part of the main part, likewise.
  std::vector<testing::ZipEntry> entries = read_zip(testing::make_docx_body(text_para("key")));
  for (testing::ZipEntry& entry : entries) {
    // An unfinished tag makes the relationships unreadable. They are needed to find the headers,
    // footers and notes, so only the reading of every part fails on them.
    if (entry.name == "word/_rels/document.xml.rels") entry.data = "<Relationships";
  }
  const std::string broken = testing::make_zip(entries);
  EXPECT_EQ(count_docx_hits(broken, "key", ALL).reason, DOCX_NOT_XML);
  EXPECT_EQ(docx_count_hits_in_bytes(broken, "key"), 1u);
}

// Each round wraps what came before in one more table, which puts "key" 300 tables deep. The empty
// paragraph ahead of it gives every cell text of its own, so the outer cell reads as empty without
// a descent into the nested ones.
TEST(DocxText, TablesNestedTooDeepAreRefused) {
  std::string nested = text_para("key");
  for (int i = 0; i < 300; ++i) {
    std::string inner = text_para("");
    inner += nested;
    nested = table(row(cell(inner)));
  }
  const std::string package = testing::make_docx_body(nested);
  // The depth is reported as a reason of its own, so the caller does not mistake a file that was
  // not fully read for one without hits.
  EXPECT_EQ(count_docx_hits(package, "key", ALL).reason, DOCX_TOO_DEEP);
  EXPECT_EQ(docx_count_hits_in_bytes(package, "key"), 0u) << "the body alone sees the outer cell";
}

// ---- Files ----------------------------------------------------------------------------------

TEST(DocxFiles, FileFormsTakeTheOption) {
  const TempDir dir;
  const fs::path path = dir.path() / "a.docx";
  testing::write_file(path, full_document());
  EXPECT_EQ(_docx_count_hits(path, "Acme Corp"), 3u);
  EXPECT_EQ(_docx_count_hits(path, "Acme Corp", ALL), 14u);
  EXPECT_EQ(_docx_get_text(path, ALL), docx_text_from_bytes(full_document(), ALL));
  // The file is rewritten in place, so the counts that follow read the result and the order of
  // these steps matters.
  EXPECT_EQ(_docx_replace(path, "Acme Corp", "Beta Ltd", ALL), 13u);
  EXPECT_EQ(_docx_count_hits(path, "Beta Ltd", ALL), 13u);
  EXPECT_EQ(_docx_count_hits(path, "Acme Corp", ALL), 1u) << "the differing text box";
  // Adding text touches the body only.
  EXPECT_TRUE(_docx_add(path, "Acme Corp", false));
  // The differing text box and the added text. The body count below is 1 because the replace had
  // already taken its three.
  EXPECT_EQ(_docx_count_hits(path, "Acme Corp", ALL), 2u);
  EXPECT_EQ(_docx_count_hits(path, "Acme Corp"), 1u);
}

// One opening serves the count and the replace: the same counts, bytes and reasons as
// count_docx_hits and then replace_docx_text, for the keyword and for a matcher's session.
TEST(DocxReplace, CountAndReplaceAtOnceAgreesWithTheTwoCalls) {
  // The cases cover success, no hits, refused input and an unreadable package, and compare the
  // combined call with the separate ones without stating fixed numbers. A change to both that
  // keeps them in step passes here and has to be caught by the other tests.
  const std::string package = full_document();
  const struct {
    const char* what;
    std::string package;
    std::string keyword;
    std::string replacement;
    DocxParts parts;
  } cases[] = {
      {"hits everywhere", package, "Acme Corp", "Beta Ltd", ALL},
      {"hits in the body", package, "Acme Corp", "Beta Ltd", DocxParts::body},
      {"no hit", package, "Nowhere", "x", ALL},
      {"a hit only across two parts", package, "Header Acme Corp\nFirst", "x", ALL},
      {"a replacement XML cannot hold", package, "Acme Corp", "a\x01b", ALL},
      {"no hit and such a replacement", package, "Nowhere", "a\x01b", ALL},
      {"a keyword that is not UTF-8", package, "Acme\xFF", "x", ALL},
      {"no package", "not a zip", "Acme Corp", "x", ALL},
  };
  for (const auto& c : cases) {
    const DocxOutcome<std::size_t> counted = count_docx_hits(c.package, c.keyword, c.parts);
    const DocxCountReplace both =
        count_and_replace_docx_text(c.package, c.keyword, c.replacement, c.parts);
    // Compares the optional values, so two failures agree as well as two equal counts. It is an
    // assertion because the branch below relies on the two having the same state.
    ASSERT_EQ(both.counted.value, counted.value) << c.what;
    EXPECT_EQ(both.counted.reason, counted.reason) << c.what;
    // Without a hit the combined call stops after counting: replaced has no value and an empty
    // reason, even when the replacement is one that XML cannot hold. The case across two parts
    // goes past this point, as its count is 1, and then compares two successful replaces with 0
    // hits.
    if (!counted || *counted == 0) {
      EXPECT_FALSE(both.replaced) << c.what;
      EXPECT_EQ(both.replaced.reason, "") << c.what;
      continue;
    }
    const auto replaced = replace_docx_text(c.package, c.keyword, c.replacement, c.parts);
    EXPECT_EQ(both.replaced.reason, replaced.reason) << c.what;
    // The dereferences of both results below are valid only if they succeed or fail together. When
    // both fail, the equal reasons checked above are all there is to compare.
    ASSERT_EQ(both.replaced.value.has_value(), replaced.value.has_value()) << c.what;
    if (!replaced) continue;
    EXPECT_EQ(both.replaced->hits, replaced->hits) << c.what;
    EXPECT_EQ(both.replaced->note, replaced->note) << c.what;
    EXPECT_EQ(both.replaced->package, replaced->package) << c.what;

    MatchOptions options;
    // Ignoring case makes the matcher take a different path from the plain keyword search above,
    // so its counts are compared with each other and not with the earlier ones.
    options.match_case = false;
    const KeywordMatcher matcher(c.keyword, options);
    // Each way gets a session of its own, so nothing the combined call leaves behind in one can
    // influence the separate calls. The second serves its count and its replace in turn, which
    // also checks that a session can be used again.
    KeywordMatcher::Session first = matcher.session();
    KeywordMatcher::Session second = matcher.session();
    const DocxCountReplace matched =
        count_and_replace_docx_text(c.package, first, c.replacement, c.parts);
    const auto matched_count = count_docx_hits(c.package, second, c.parts);
    ASSERT_TRUE(matched.counted && matched_count) << c.what;
    EXPECT_EQ(*matched.counted, *matched_count) << c.what;
    if (*matched_count == 0) {  // a session never matches across blocks
      EXPECT_FALSE(matched.replaced) << c.what;
      continue;
    }
    const auto matched_replace = replace_docx_text(c.package, second, c.replacement, c.parts);
    ASSERT_TRUE(matched.replaced && matched_replace) << c.what;
    EXPECT_EQ(matched.replaced->hits, matched_replace->hits) << c.what;
    EXPECT_EQ(matched.replaced->package, matched_replace->package) << c.what;
  }
}

}  // namespace
}  // namespace tessivo
