// DOCX text access: what is read, how replacements and additions keep the formatting, and
// what reaches the file.
#include "engine/docx_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "docx_pieces.h"
#include "engine/docx_document.h"
#include "engine/docx_package.h"
#include "engine/job_types.h"
#include "engine/message_queue.h"
#include "engine/stop_point.h"
#include "engine/text_util.h"
#include "support/docx_builder.h"
#include "support/temp_dir.h"

namespace tessivo {
namespace {

namespace fs = std::filesystem;
using testing::cell;
using testing::document_part;
using testing::make_docx;
using testing::make_docx_body;
using testing::para;
using testing::read_file;
using testing::read_zip;
using testing::row;
using testing::run;
using testing::SECTION;
using testing::table;
using testing::TempDir;
using testing::text_para;
using testing::write_file;
using testing::zip_entry;

// Checks reading, counting, replacing and adding text in DOCX packages, first on bytes in memory,
// then on files. Most tests walk a table of cases: a body fragment is wrapped into a package, one
// operation runs on it, and the result is read back as text or searched as raw XML in
// word/document.xml. Reading back shows what a user would see; searching the XML shows that
// formatting and structure survived. A replace without a hit succeeds with an empty package, so
// tests look at the hits before they open the result.
std::string main_part(std::string_view package) { return zip_entry(package, "word/document.xml"); }

// Held as a std::string so that the case tables can join it to literals with +. It is the text
// expected wherever an object stands in the line.
const std::string OBJECT(DOCX_OBJECT_MARK);

// `text` as it reads back once written: VT is written as a break.
std::string written_text(std::string text) {
  // Only VT changes. A CR stays in the expected text as it is, although a w:cr element in a
  // document reads as a line feed.
  std::replace(text.begin(), text.end(), '\v', '\n');
  return text;
}

// A field whose instruction is `instruction` and whose displayed result is `result`.
std::string complex_field(std::string_view instruction, std::string_view result) {
  // The text between "begin" and "separate" is the instruction and is not read; the text between
  // "separate" and "end" is the displayed result and is. Each mark stands in a run of its own, so
  // a reader has to carry the field's state from run to run.
  return "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText>" +
         std::string(instruction) +
         "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" + run(result) +
         "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
}

// ---- Reading ------------------------------------------------------------------------------

TEST(DocxText, ReadsVisibleTextOfParagraphsThenCells) {
  // The expected texts fix the reading order: the body's paragraphs first, then the table cells
  // row by row, with a line feed between blocks and between the paragraphs of one cell. The joins
  // sit between texts only, so two empty paragraphs read as one line feed, while an empty body
  // reads as the empty text. For a table followed by "After", the result starts with "After".
  const struct {
    const char* what;
    std::string body;
    std::string expected;
  } cases[] = {
      {"paragraphs", text_para("One") + text_para("Two") + SECTION, "One\nTwo"},
      {"formatted runs", para(run("Hel", "<w:b/>") + run("lo", "<w:i/>")), "Hello"},
      {"hyperlink",
       para(run("See ") + "<w:hyperlink r:id=\"rId9\">" + run("site", "<w:rStyle w:val=\"H\"/>") +
            "</w:hyperlink>"),
       "See site"},
      {"revisions",
       para("<w:ins w:id=\"1\" w:author=\"a\">" + run("new") + "</w:ins><w:del w:id=\"2\">" +
            "<w:r><w:delText>old</w:delText></w:r></w:del>" + "<w:moveTo>" + run("+") +
            "</w:moveTo><w:moveFrom>" + run("-") + "</w:moveFrom>"),
       "new+"},
      {"complex field", para(run("Page ") + complex_field(" PAGE ", "3")), "Page 3"},
      {"nested fields",
       para("<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>" + complex_field("INNER", "hidden") +
            "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" + run("shown") +
            "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>"),
       "shown"},
      {"simple field, smart tag, content control, custom XML",
       para("<w:fldSimple w:instr=\"DATE\">" + run("today") + "</w:fldSimple><w:smartTag>" +
            run(" is") + "</w:smartTag><w:sdt><w:sdtPr><w:alias w:val=\"x\"/></w:sdtPr>" +
            "<w:sdtContent>" + run(" fine") + "</w:sdtContent></w:sdt><w:customXml>" + run("!") +
            "</w:customXml>"),
       "today is fine!"},
      {"tabs and breaks",
       para("<w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t><w:cr/></w:r>"), "a\tb\nc\n"},
      {"text box and alternate content left out, the inline picture parting the texts",
       para(run("x") + "<w:r><w:pict><w:txbxContent>" + text_para("boxed") +
            "</w:txbxContent></w:pict></w:r><mc:AlternateContent><mc:Choice Requires=\"w14\">" +
            run("choice") + "</mc:Choice><mc:Fallback>" + run("fallback") +
            "</mc:Fallback></mc:AlternateContent>" + run("y")),
       "x" + OBJECT + "y"},
      {"paragraph text first, then tables",
       table(row(cell(text_para("A1")) + cell(text_para("B1"))) +
             row(cell(text_para("A2")) + cell(text_para("B2")))) +
           text_para("After") + SECTION,
       "After\nA1\nB1\nA2\nB2"},
      {"only tables", table(row(cell(text_para("x")))) + table(row(cell(text_para("y")))), "x\ny"},
      {"merged cell once",
       table(row(cell(text_para("wide"), "<w:gridSpan w:val=\"2\"/>")) +
             row(cell(text_para("a")) + cell(text_para("b")))),
       "wide\na\nb"},
      {"cell paragraphs joined, nested table left out",
       table(row(cell(text_para("p1") + table(row(cell(text_para("inner")))) + text_para("p2")))),
       "p1\np2"},
      {"empty body", "", ""},
      {"empty paragraphs", "<w:p/><w:p><w:pPr/></w:p>", "\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(docx_text_from_bytes(make_docx_body(c.body)), c.expected) << c.what;
  }
}

// The same body is written with several prefixes, with no prefix at all, and in both the usual and
// the strict namespace. Reading, replacing and adding must work on each, so nothing may depend on
// the literal "w:". An added paragraph has to be named in the document's own prefix, or it would
// not be read back.
TEST(DocxText, MatchesNamespacesNotPrefixes) {
  const std::string body =
      text_para("Alpha") + table(row(cell(para(run("Be", "<w:b/>") + run("ta")))));
  const struct {
    std::string_view ns;
    std::string_view prefix;
  } cases[] = {
      {testing::WORD_NS, "w"},        {testing::WORD_NS, "ns0"},      {testing::WORD_NS, ""},
      {testing::STRICT_WORD_NS, "w"}, {testing::STRICT_WORD_NS, "x"},
  };
  for (const auto& c : cases) {
    const std::string xml = document_part(testing::with_prefix(body, c.prefix), c.ns, c.prefix);
    const std::string package = make_docx(xml);
    EXPECT_EQ(docx_text_from_bytes(package), "Alpha\nBeta") << c.ns << " " << c.prefix;
    // "Beta" is split into a bold "Be" and a plain "ta", so the keyword "eta" starts in one run
    // and ends in the next. The single hit therefore also shows that runs are joined under each
    // prefix.
    const auto replaced = docx_replace_in_bytes(package, "eta", "ETA");
    ASSERT_TRUE(replaced) << c.prefix;
    EXPECT_EQ(replaced->hits, 1u);
    EXPECT_EQ(docx_text_from_bytes(replaced->package), "Alpha\nBETA") << c.prefix;
    // The result is read in DocxOrder::document. The default order puts the body's paragraphs
    // before the cells, so the new paragraph would show up ahead of "Beta" and its place after the
    // table could not be seen.
    const auto added = docx_add_in_bytes(package, "\t+", false);
    ASSERT_TRUE(added) << c.prefix;
    // The body ends with a table, so the text is a new last paragraph.
    EXPECT_EQ(docx_text_from_bytes(*added, DocxParts::body, DocxOrder::document),
              "Alpha\nBeta\n\t+")
        << c.prefix;
  }
  // A "w" prefix bound to some other namespace is not WordprocessingML.
  const std::string foreign =
      "<?xml version=\"1.0\"?><w:document xmlns:w=\"urn:other\" xmlns:v=\"" +
      std::string(testing::WORD_NS) + "\"><v:body><v:p><v:r><v:t>real</v:t></v:r></v:p>" +
      "<w:p><w:r><w:t>fake</w:t></w:r></w:p></v:body></w:document>";
  EXPECT_EQ(docx_text_from_bytes(make_docx(foreign)), std::nullopt) << "root in urn:other";
  // Here the prefix v changes its meaning halfway: the second paragraph binds it to another
  // namespace for itself and its children. Bindings must be followed element by element, so "real"
  // is read and "fake" is not, even though both are spelled v:t.
  const std::string redeclared =
      "<?xml version=\"1.0\"?><v:document xmlns:v=\"" + std::string(testing::WORD_NS) +
      "\"><v:body><v:p><v:r><v:t>real</v:t></v:r></v:p><v:p xmlns:v=\"urn:other\">"
      "<v:r><v:t>fake</v:t></v:r></v:p></v:body></v:document>";
  EXPECT_EQ(docx_text_from_bytes(make_docx(redeclared)), "real");
}

// ---- Replacing ----------------------------------------------------------------------------

TEST(DocxReplace, TextReadsBackAsReplaced) {
  // Matches are taken from left to right without overlap: "aa" in "aaaa" is two hits, not three. A
  // line feed in the keyword can match the join between two paragraphs of one cell, but not the
  // one between body paragraphs. In "ab", "c", "ab", "c" the keyword "b", line feed, "c" hits
  // twice, and the join between the hits stays, which gives "aX" twice on separate lines.
  const struct {
    const char* what;
    std::string body;
    std::string old_text;
    std::string new_text;
    std::size_t hits;
    std::string after;
  } cases[] = {
      {"split over formatted runs", para(run("Hel", "<w:b/>") + run("lo world", "<w:i/>")), "Hello",
       "Bye", 1, "Bye world"},
      {"several in one run", text_para("aaaa"), "aa", "b", 2, "bb"},
      {"over three runs", para(run("x1") + run("2") + run("3y")), "123", "", 1, "xy"},
      {"into a hyperlink",
       para(run("Go ") + "<w:hyperlink r:id=\"rId9\">" + run("there") + "</w:hyperlink>"), "there",
       "here", 1, "Go here"},
      {"over a tab", para("<w:r><w:t>a</w:t><w:tab/><w:t>b</w:t></w:r>"), "a\tb", "c", 1, "c"},
      {"starting at a tab", para("<w:r><w:t>a</w:t><w:tab/><w:t>b</w:t></w:r>"), "\tb", "-", 1,
       "a-"},
      {"tab and break in new text", text_para("x"), "x", "1\t2\n3", 1, "1\t2\n3"},
      {"field result, not instruction", para(complex_field("PAGE", "PAGE")), "PAGE", "p", 1, "p"},
      {"deleted text untouched",
       para("<w:del><w:r><w:delText>key</w:delText></w:r></w:del>" + run("key")), "key", "K", 1,
       "K"},
      {"cells and paragraphs",
       text_para("k") + table(row(cell(text_para("k")) + cell(text_para("-k-")))), "k", "KK", 3,
       "KK\nKK\n-KK-"},
      {"merged cell counted once",
       table(row(cell(text_para("key"), "<w:gridSpan w:val=\"2\"/>")) +
             row(cell(text_para("a")) + cell(text_para("key")))),
       "key", "v", 2, "v\na\nv"},
      {"across cell paragraphs", table(row(cell(text_para("ab") + text_para("cd")))), "b\nc", "X",
       1, "aXd"},
      {"starting at a cell paragraph break",
       table(row(cell(text_para("ab") + text_para("cd") + text_para("ef")))), "\ncd\n", "|", 1,
       "ab|ef"},
      {"every join of a cell", table(row(cell(text_para("a") + text_para("b") + text_para("c")))),
       "\n", "", 2, "abc"},
      {"joins apart from each other",
       table(row(cell(text_para("ab") + text_para("c") + text_para("ab") + text_para("c")))),
       "b\nc", "X", 2, "aX\naX"},
      {"across body paragraphs is not replaced", text_para("ab") + text_para("cd"), "b\nc", "X", 0,
       "ab\ncd"},
      {"no hit", text_para("abc"), "zz", "y", 0, "abc"},
      {"empty keyword", text_para("abc"), "", "y", 0, "abc"},
      {"Chinese text", para(run("批量", "<w:b/>") + run("替换文本")), "量替", "〇", 1,
       "批〇换文本"},
  };
  for (const auto& c : cases) {
    const std::string package = make_docx_body(c.body);
    const auto count = docx_count_hits_in_bytes(package, c.old_text);
    const auto result = docx_replace_in_bytes(package, c.old_text, c.new_text);
    ASSERT_TRUE(result) << c.what;
    EXPECT_EQ(result->hits, c.hits) << c.what;
    // No hit is a success, not a failure: the optional holds a result whose package is empty.
    // There is no new document to read back, so the case ends here.
    if (c.hits == 0) {
      EXPECT_TRUE(result->package.empty()) << c.what;
      continue;
    }
    EXPECT_EQ(count, c.hits) << c.what;
    EXPECT_EQ(docx_text_from_bytes(result->package), c.after) << c.what;
  }
}

TEST(DocxReplace, KeepsFormattingItDoesNotHaveToChange) {
  const std::string untouched_run =
      run("Untouched ", "<w:color w:val=\"FF0000\"/><w:sz w:val=\"28\"/>");
  // The keyword "Hello" is spread over the bold "Hel" and the italic "lo", with a comment range
  // start between them and a bookmark around both. The styled run before it, the hyperlink and the
  // picture lie outside the match and must come through unchanged.
  const std::string body =
      "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/><w:jc w:val=\"center\"/></w:pPr>" + untouched_run +
      "<w:bookmarkStart w:id=\"0\" w:name=\"mark\"/>" + run("Hel", "<w:b/>") +
      "<w:commentRangeStart w:id=\"5\"/>" + run("lo", "<w:i/>") +
      "<w:commentRangeEnd w:id=\"5\"/><w:bookmarkEnd w:id=\"0\"/>" + run(" and ") +
      "<w:hyperlink r:id=\"rId9\" w:history=\"1\">" +
      run("link", "<w:rStyle w:val=\"Hyperlink\"/>") + "</w:hyperlink>" +
      "<w:r><w:drawing><wp:inline xmlns:wp=\"urn:wp\"><wp:docPr id=\"1\" name=\"pic\"/>"
      "</wp:inline></w:drawing></w:r></w:p>" +
      SECTION;
  const std::string package = make_docx_body(body);
  const auto result = docx_replace_in_bytes(package, "Hello", " Bye ");
  ASSERT_TRUE(result);
  ASSERT_EQ(result->hits, 1u);
  const std::string xml = main_part(result->package);
  // Once the italic run has gone, nothing stands between the start and the end of the comment
  // range, so the two marks are expected side by side. Each element is made a std::string, because
  // the braced list of a range-for must deduce a single element type.
  for (const std::string& kept :
       {untouched_run,
        std::string("<w:pPr><w:pStyle w:val=\"Heading1\"/><w:jc w:val=\"center\"/></w:pPr>"),
        std::string("<w:bookmarkStart w:id=\"0\" w:name=\"mark\"/>"),
        std::string("<w:commentRangeStart w:id=\"5\"/><w:commentRangeEnd w:id=\"5\"/>"),
        "<w:hyperlink r:id=\"rId9\" w:history=\"1\">" +
            run("link", "<w:rStyle w:val=\"Hyperlink\"/>") + "</w:hyperlink>",
        std::string("<w:drawing><wp:inline xmlns:wp=\"urn:wp\"><wp:docPr id=\"1\" name=\"pic\"/>"),
        SECTION}) {
    EXPECT_NE(xml.find(kept), std::string::npos) << kept << "\nin\n" << xml;
  }
  // The replacement took the bold run; the emptied italic run is gone.
  EXPECT_NE(xml.find("<w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\"> Bye </w:t></w:r>"),
            std::string::npos)
      << xml;
  EXPECT_EQ(xml.find("<w:i/>"), std::string::npos) << xml;
  // The blanks show that nothing was trimmed: "Untouched " meets " Bye ", which meets " and ", so
  // two blanks stand on either side of "Bye". The inline picture at the end reads as the object
  // mark.
  EXPECT_EQ(docx_text_from_bytes(result->package), "Untouched  Bye  and link" + OBJECT);
}

// One text node cannot hold tabs and breaks as such, so the new text is cut at them into several
// w:t elements within the same bold run. The pieces " a" and "c " carry xml:space="preserve"
// because a blank at an edge may otherwise be dropped by a reader; "b" has no such blank and goes
// without.
TEST(DocxReplace, WritesTabsBreaksAndBlanksAsElements) {
  const auto result =
      docx_replace_in_bytes(make_docx_body(para(run("x", "<w:b/>"))), "x", " a\tb\nc ");
  ASSERT_TRUE(result);
  EXPECT_NE(main_part(result->package)
                .find("<w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\"> a</w:t><w:tab/>"
                      "<w:t>b</w:t><w:br/><w:t xml:space=\"preserve\">c </w:t></w:r>"),
            std::string::npos)
      << main_part(result->package);
}

TEST(DocxReplace, ManyHitsOverManyRunsAndCells) {
  // Hits in one run, one per run, and split over two runs, many thousands in one paragraph.
  std::string one_run;
  std::string per_run;
  std::string split;
  // Each round adds a hit inside the one long run, a hit in a run of its own, and a hit cut into
  // "k" and a bold "ey". The bold is there only on the second half, so that the emptied runs can
  // be told from the kept ones afterwards.
  for (int i = 0; i < 4000; ++i) {
    one_run += "key.";
    per_run += run("-key");
    split += run("k") + run("ey", "<w:b/>") + run(" ");
  }
  const std::string body = para(run(one_run)) + para(per_run) + para(split) +
                           table(row(cell(para(split) + text_para("key")) + cell(para(per_run))));
  const std::string package = make_docx_body(body);
  const std::optional<std::string> before = docx_text_from_bytes(package);
  ASSERT_TRUE(before);
  const auto result = docx_replace_in_bytes(package, "key", "值\t");
  ASSERT_TRUE(result);
  // Five stretches of 4000 hits: the single run, the separate runs and the split runs in the body,
  // then the split runs and the separate runs in the cells. The lone "key" paragraph in the first
  // cell makes it 20001.
  EXPECT_EQ(result->hits, 20001u);
  // The expected text comes from a plain string replace on the text read before. That works as a
  // reference because the keyword holds no line feed, so a match cannot reach over a paragraph
  // join.
  EXPECT_EQ(docx_text_from_bytes(result->package), replace_occurrences(*before, "key", "值\t"));
  // The emptied "ey" runs are gone, every other run is kept.
  const std::string xml = main_part(result->package);
  EXPECT_EQ(xml.find("<w:b/>"), std::string::npos);
  // The single run and the lone cell paragraph give the 2. Each round leaves one run in each of
  // the two "-key" stretches and two in each of the split ones, "k" and the blank, which makes 6
  // per round. "<w:r>" with its closing bracket does not match "<w:rPr>".
  EXPECT_EQ(count_occurrences(xml, "<w:r>"), 4000u * 6 + 2);
}

TEST(DocxReplace, KeepsAUtf16PartInUtf16) {
  const std::string utf8 = document_part(text_para("key here"));
  std::string utf16 = "\xFF\xFE";
  // The copy starts after the XML declaration, so the part opens with the byte order mark and the
  // root element, and the mark alone tells the encoding.
  for (const char c : std::string_view(utf8).substr(utf8.find("?>") + 2)) {
    utf16 += c;  // ASCII only, so each character is its low byte and a zero
    utf16 += '\0';
  }
  const std::string package = make_docx(utf16);
  EXPECT_EQ(docx_text_from_bytes(package), "key here");
  const auto result = docx_replace_in_bytes(package, "key", "word");
  ASSERT_TRUE(result);
  const std::string written = main_part(result->package);
  // The byte order mark and "<" with its zero byte show that the part is still little-endian
  // UTF-16 after the save. The length 4 is passed because a string built from the literal alone
  // would end before the zero.
  EXPECT_EQ(written.substr(0, 4), std::string("\xFF\xFE<\0", 4));
  EXPECT_EQ(docx_text_from_bytes(result->package), "word here");
}

TEST(DocxReplace, JoinsCellParagraphsAMatchSpans) {
  const std::string body = table(
      row(cell("<w:p><w:pPr><w:jc w:val=\"left\"/></w:pPr>" + run("ab", "<w:b/>") + "</w:p>" +
               "<w:p><w:pPr><w:jc w:val=\"right\"/></w:pPr>" + run("cd", "<w:i/>") + "</w:p>")));
  // The match starts at "b" in the first paragraph and ends at "c" in the second, so it takes in
  // the paragraph join. What is left of both belongs to one paragraph from then on.
  const auto result = docx_replace_in_bytes(make_docx_body(body), "b\nc", "X");
  ASSERT_TRUE(result);
  const std::string xml = main_part(result->package);
  // The first paragraph survives with its left alignment, and the replacement takes the bold run
  // where the match began. The rest of the second paragraph, "d", moves over with its italic run;
  // its paragraph and the right alignment are gone. The fragment runs from w:tc to its end, so a
  // leftover empty paragraph would fail the test.
  EXPECT_NE(xml.find("<w:tc><w:p><w:pPr><w:jc w:val=\"left\"/></w:pPr><w:r><w:rPr><w:b/>"
                     "</w:rPr><w:t>aX</w:t></w:r><w:r><w:rPr><w:i/></w:rPr>"
                     "<w:t>d</w:t></w:r></w:p></w:tc>"),
            std::string::npos)
      << xml;
}

// Counting as it replaces, the one pass with a session counts what count_docx_hits counts:
// the replacements made and the matches in the first copy of a text box left alone.
TEST(DocxReplace, ASessionCountsAsItReplaces) {
  using testing::text_box;
  MatchOptions options;
  // Without case, "KEY" finds both "key" and "Key", and the lower-case texts of the table count as
  // hits.
  options.match_case = false;
  const KeywordMatcher matcher("KEY", options);
  // counted and hits differ where a text box is left alone. With "old key key" in one copy and
  // "stale key" in the other, the copies disagree: the two matches of the first copy are counted,
  // none is replaced, and the note says why. When the copies agree, a match counts once though it
  // stands in both. The comparison goes by text, so a table cell and two plain paragraphs with the
  // same lines agree.
  const struct {
    const char* what;
    std::string body;
    std::size_t counted;
    std::size_t hits;
    std::string note;
  } cases[] = {
      {"body hits", testing::text_para("key Key"), 2, 2, ""},
      {"no hit", testing::text_para("none"), 0, 0, ""},
      {"a text box whose copies agree",
       para(run("key") + text_box(testing::text_para("key"), testing::text_para("key"))), 2, 2, ""},
      {"a text box left alone",
       para(run("x") +
            text_box(testing::text_para("old key key"), testing::text_para("stale key"))),
       2, 0, DOCX_TEXT_BOXES_LEFT},
      {"a text box left alone and a body hit",
       para(run("key") + text_box(testing::text_para("old key"), testing::text_para("stale"))), 2,
       1, DOCX_TEXT_BOXES_LEFT},
      {"copies whose texts agree in other blocks",
       para(run("x") +
            text_box(table(row(cell(testing::text_para("a key") + testing::text_para("key b")))),
                     testing::text_para("a key") + testing::text_para("key b"))),
       2, 2, ""},
      {"a match only in the copy not read",
       para(run("x") + text_box(testing::text_para("old"), testing::text_para("stale key"))), 0, 0,
       ""},
  };
  for (const auto& c : cases) {
    const std::string package = make_docx_body(c.body);
    KeywordMatcher::Session counting = matcher.session();
    const DocxOutcome<std::size_t> counted = count_docx_hits(package, counting, DocxParts::all);
    ASSERT_TRUE(counted) << c.what;
    EXPECT_EQ(*counted, c.counted) << c.what;
    KeywordMatcher::Session session = matcher.session();
    const DocxCountReplace both =
        count_and_replace_docx_text(package, session, "K", DocxParts::all);
    ASSERT_TRUE(both.counted) << c.what;
    EXPECT_EQ(*both.counted, c.counted) << c.what;
    // With a session, nothing found means that there is no replace result, yet the reason is
    // empty: this is how a caller tells "nothing to do" from a failure. The unkeyed functions
    // above give a result with 0 hits instead.
    if (c.counted == 0) {
      EXPECT_FALSE(both.replaced) << c.what;
      EXPECT_EQ(both.replaced.reason, "") << c.what;
      continue;
    }
    ASSERT_TRUE(both.replaced) << c.what << ": " << both.replaced.reason;
    EXPECT_EQ(both.replaced->hits, c.hits) << c.what;
    EXPECT_EQ(both.replaced->note, c.note) << c.what;
    // A package is returned only when something was replaced. A text box left alone with no other
    // hit gives a note, 0 hits and no package.
    EXPECT_EQ(both.replaced->package.empty(), c.hits == 0) << c.what;
    // Without a note, the copies of a text box were changed together, so the keyword may not
    // remain anywhere in the part, not even in the fallback copy that is not read. The search is
    // case-sensitive and looks for the lower-case spelling used in the fixtures.
    if (c.hits > 0 && c.note.empty()) {
      const std::string document = testing::zip_entry(both.replaced->package, "word/document.xml");
      EXPECT_EQ(document.find("key"), std::string::npos) << c.what << ": " << document;
    }
  }
}

// A replace with a session matches a text box whose copies agree once, as the count does, so
// the document's matching fits the session's time limit as the count's does. a*a*b|c costs
// about n³/6 ICU steps over n a's before the c.
TEST(DocxReplace, ATextBoxIsMatchedOnceForBothItsCopies) {
  MatchOptions options;
  options.regex = true;
  const KeywordMatcher matcher("a*a*b|c", options);
  // With no "b" in the text, the first alternative fails at each of the 900 starts after trying
  // the ways to split the a's between the two stars, about 900³/6 or 120 million steps. Then "c"
  // matches at the end, so there is exactly one hit.
  const std::string text = std::string(900, 'a') + "c";
  {
    // Measures the pattern before the real test: the first count fits the limit and the second in
    // the same session runs out of it. So the time adds up within a session, and matching both
    // copies of the text box would not fit. This session is spent on purpose and is confined to
    // the block.
    KeywordMatcher::Session session = matcher.session();
    ASSERT_EQ(session.count(text), 1u) << "a matching that fits the limit";
    ASSERT_THROW(session.count(text), MatchTimedOut) << "a matching that takes over half of it";
  }
  const std::string box = testing::text_para(text);
  const std::string package = make_docx_body(para(run("x") + testing::text_box(box, box)));
  KeywordMatcher::Session counting = matcher.session();
  const DocxOutcome<std::size_t> counted = count_docx_hits(package, counting, DocxParts::all);
  ASSERT_TRUE(counted);
  EXPECT_EQ(*counted, 1u);
  // The replace gets a session of its own, since the count before has already used more than half
  // of the time that one session allows.
  KeywordMatcher::Session session = matcher.session();
  const DocxCountReplace both =
      count_and_replace_docx_text(package, session, "[$0]", DocxParts::all);
  ASSERT_TRUE(both.counted && both.replaced) << both.replaced.reason;
  EXPECT_EQ(both.replaced->hits, 1u);
  const std::string document = testing::zip_entry(both.replaced->package, "word/document.xml");
  std::size_t copies = 0;
  // "$0" stands for the whole match, so "c" becomes "[c]" and each changed copy ends in "a[c]".
  // One hit is reported, but the fragment must be there twice: the text is matched once and the
  // result written to both copies.
  for (std::size_t at = document.find("a[c]"); at != std::string::npos;
       at = document.find("a[c]", at + 1)) {
    ++copies;
  }
  EXPECT_EQ(copies, 2u) << "both copies replaced";
}

// ---- Ruby text, and objects standing between texts ----------------------------------------

constexpr const char* MATH_NS = "http://schemas.openxmlformats.org/officeDocument/2006/math";
constexpr const char* DRAWING_NS =
    "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";

// A run holding `inner`.
std::string object_run(std::string_view inner) { return "<w:r>" + std::string(inner) + "</w:r>"; }

// A DrawingML picture, inline in the line of text or anchored (floating).
std::string drawing(bool anchored) {
  // The kind names both the opening and the closing tag. It is the whole difference between the
  // two pictures: an inline one reads as an object mark and parts the text, an anchored one reads
  // as nothing and lets a match run across it.
  const std::string kind = anchored ? "anchor" : "inline";
  return "<w:drawing><wp:" + kind + " xmlns:wp=\"" + DRAWING_NS +
         "\"><wp:extent cx=\"9525\" cy=\"9525\"/><wp:docPr id=\"7\" name=\"Picture 7\"/></wp:" +
         kind + "></w:drawing>";
}

// A VML shape in `element` (w:pict or w:object) with the CSS style `style`.
std::string vml(std::string_view element, std::string_view style) {
  // For VML the element name does not tell whether the shape floats; the style does.
  // "position:absolute" makes it floating, and a style with only a width leaves it in the line. A
  // case below writes a blank after the colon, which must count the same.
  return "<w:" + std::string(element) +
         "><v:shape xmlns:v=\"urn:schemas-microsoft-com:vml\" style=\"" + std::string(style) +
         "\"/></w:" + std::string(element) + ">";
}

// A picture written twice, as Word writes a shape: DrawingML first, VML as the fallback.
std::string alternate_picture(bool anchored) {
  // Both copies describe the same placement, so the picture is either inline in both or floating
  // in both. An inline one must give a single mark, although it is written twice.
  return "<mc:AlternateContent><mc:Choice Requires=\"wps\">" + drawing(anchored) +
         "</mc:Choice><mc:Fallback>" +
         vml("pict", anchored ? "position:absolute;margin-left:9pt" : "width:9pt") +
         "</mc:Fallback></mc:AlternateContent>";
}

// An equation between the runs of a paragraph: inline, or a display equation.
std::string equation(bool display) {
  // The math text "x=1" stands in m:t, not in w:t, and is not part of the text that is read. The
  // equation gives one mark, whether it is bare or wrapped in m:oMathPara for display.
  std::string math =
      std::string("<m:oMath xmlns:m=\"") + MATH_NS + "\"><m:r><m:t>x=1</m:t></m:r></m:oMath>";
  if (!display) return math;
  return std::string("<m:oMathPara xmlns:m=\"") + MATH_NS + "\">" + math + "</m:oMathPara>";
}

// The run has its own style and no w:t, so all it adds to the text is one object mark.
const std::string FOOTNOTE_REFERENCE = object_run(
    "<w:rPr><w:rStyle w:val=\"FootnoteReference\"/></w:rPr><w:footnoteReference w:id=\"1\"/>");

// Where `fragments` stand in `xml`, one after the other: the first that is missing, or "".
std::string missing_in_order(std::string_view xml, const std::vector<std::string>& fragments) {
  std::size_t at = 0;
  for (const std::string& fragment : fragments) {
    // The search goes on behind the fragment found last, so a repeated fragment needs a second
    // occurrence. With ">X<", "<w:footnoteReference", ">X<", one replaced text before the
    // reference is not enough: there has to be another after it. An empty list finds nothing
    // missing.
    at = xml.find(fragment, at);
    if (at == std::string_view::npos) return fragment;
    at += fragment.size();
  }
  return "";
}

TEST(DocxText, ReadsRubyBasesAndMarksObjectsBetweenTexts) {
  // An object that takes up room in the line gives one mark, and two side by side give two. What
  // does not part the text gives none: floating pictures, comment references, bookmarks, proofing
  // marks and soft hyphens. Of a ruby only the base is read, in its place between the neighbours.
  // Anything inside field instructions, objects and rubies included, stays out.
  const struct {
    const char* what;
    std::string paragraph_inner;
    std::string expected;
  } cases[] = {
      {"ruby base inline, guide left out", run("日") + testing::ruby("本", "ほん") + run("語"),
       "日本語"},
      {"ruby base of two runs in a hyperlink",
       "<w:hyperlink r:id=\"rId9\"><w:r><w:ruby><w:rt>" + run("かんじ") + "</w:rt><w:rubyBase>" +
           run("漢") + run("字") + "</w:rubyBase></w:ruby></w:r></w:hyperlink>",
       "漢字"},
      {"ruby in field instructions left out",
       "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>" + testing::ruby("隠", "かく") +
           "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" + run("見") +
           "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>",
       "見"},
      {"footnote reference", run("a") + FOOTNOTE_REFERENCE + run("b"), "a" + OBJECT + "b"},
      {"endnote reference in the same run as the texts",
       "<w:r><w:t>a</w:t><w:endnoteReference w:id=\"2\"/><w:t>b</w:t></w:r>", "a" + OBJECT + "b"},
      {"symbol", run("a") + object_run("<w:sym w:font=\"Wingdings\" w:char=\"F0FC\"/>") + run("b"),
       "a" + OBJECT + "b"},
      {"inline equation", run("a") + equation(false) + run("b"), "a" + OBJECT + "b"},
      {"display equation", run("a") + equation(true) + run("b"), "a" + OBJECT + "b"},
      {"inline picture", run("a") + object_run(drawing(false)) + run("b"), "a" + OBJECT + "b"},
      {"inline VML picture", run("a") + object_run(vml("pict", "width:9pt")) + run("b"),
       "a" + OBJECT + "b"},
      {"embedded object", run("a") + object_run(vml("object", "width:9pt;height:9pt")) + run("b"),
       "a" + OBJECT + "b"},
      {"inline picture written twice", run("a") + object_run(alternate_picture(false)) + run("b"),
       "a" + OBJECT + "b"},
      {"page number", run("a") + object_run("<w:pgNum/>") + run("b"), "a" + OBJECT + "b"},
      {"a mark for each object side by side",
       run("a") + FOOTNOTE_REFERENCE + object_run(drawing(false)) + run("b"),
       "a" + OBJECT + OBJECT + "b"},
      {"a mark before a tab", run("a") + FOOTNOTE_REFERENCE + "<w:r><w:tab/></w:r>",
       "a" + OBJECT + "\t"},
      {"objects at the ends of a paragraph",
       FOOTNOTE_REFERENCE + run("ab") + object_run(drawing(false)) + equation(true),
       OBJECT + "ab" + OBJECT + OBJECT},
      {"floating picture", run("a") + object_run(drawing(true)) + run("b"), "ab"},
      {"floating VML picture",
       run("a") + object_run(vml("pict", "position: absolute; left:0")) + run("b"), "ab"},
      {"floating picture written twice", run("a") + object_run(alternate_picture(true)) + run("b"),
       "ab"},
      {"marks that end nothing",
       run("a") + object_run("<w:commentReference w:id=\"0\"/>") +
           "<w:bookmarkStart w:id=\"1\" w:name=\"m\"/><w:proofErr w:type=\"spellStart\"/>"
           "<w:commentRangeStart w:id=\"0\"/><w:bookmarkEnd w:id=\"1\"/>" +
           object_run("<w:lastRenderedPageBreak/><w:softHyphen/>") + run("b"),
       "ab"},
      {"field result joins the text as before",
       run("a") + complex_field("PAGE", "b") + "<w:fldSimple w:instr=\"DATE\">" + run("c") +
           "</w:fldSimple>" + run("d"),
       "abcd"},
      {"an object in field instructions is not seen",
       run("a") + "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>" +
           object_run("<w:sym w:char=\"F0FC\"/>") +
           "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" + run("b") +
           "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>",
       "ab"},
  };
  for (const auto& c : cases) {
    const std::string package = make_docx_body(para(c.paragraph_inner) + SECTION);
    EXPECT_EQ(docx_text_from_bytes(package), c.expected) << c.what;
    // These documents have text in the body only, so asking for all parts must give the same text.
    EXPECT_EQ(docx_text_from_bytes(package, DocxParts::all), c.expected) << c.what;
    // In a cell, after another paragraph, the same.
    const std::string in_cell =
        make_docx_body(table(row(cell(text_para("first") + para(c.paragraph_inner)))));
    // The same paragraph is read again from a table cell, behind another one. Paragraphs in cells
    // must follow the same rules as those in the body, and the line feed after "first" is the join
    // between the two.
    EXPECT_EQ(docx_text_from_bytes(in_cell), "first\n" + c.expected) << c.what;
  }
}

// Every way of counting agrees with what a replace replaces: the scan's count of the text, the
// run's count, and a session's count and replace (here without case, which takes the session's
// path), with the keyword matched between the objects, never across one.
TEST(DocxReplace, ObjectsEndARunOfTextAndStayWhereTheyWere) {
  // The mark that stands for an object is put into the text for reading, but it is not matched: a
  // keyword holding it finds nothing at a real footnote reference, and finds the same character
  // where it was typed into a w:t. In the ruby cases the guide is dropped only when the match
  // empties the whole base. "日漢" takes one character of a two-character base, so the ruby stays
  // with "字" and its guide.
  const struct {
    const char* what;
    std::string paragraph_inner;
    std::string old_text;
    std::size_t hits;
    std::string after;                  // the text once the keyword became "X"
    std::vector<std::string> in_order;  // fragments of the new main part, in this order
  } cases[] = {
      {"across a footnote reference",
       run("ab") + FOOTNOTE_REFERENCE + run("cd"),
       "bc",
       0,
       "ab" + OBJECT + "cd",
       {}},
      {"either side of a footnote reference",
       run("ab") + FOOTNOTE_REFERENCE + run("bc"),
       "b",
       2,
       "aX" + OBJECT + "Xc",
       {">aX<", "<w:footnoteReference w:id=\"1\"/>", ">Xc<"}},
      {"either side of a reference in the same run",
       "<w:r><w:t>ab</w:t><w:footnoteReference w:id=\"1\"/><w:t>ab</w:t></w:r>",
       "ab",
       2,
       "X" + OBJECT + "X",
       {"<w:r><w:t>X</w:t><w:footnoteReference w:id=\"1\"/><w:t>X</w:t></w:r>"}},
      {"a keyword holding the mark matches no object",
       run("a") + FOOTNOTE_REFERENCE + run("b"),
       "a" + OBJECT + "b",
       0,
       "a" + OBJECT + "b",
       {}},
      {"a keyword holding the mark matches the character typed in",
       run("a" + OBJECT + "b") + FOOTNOTE_REFERENCE + run("a" + OBJECT + "b"),
       "a" + OBJECT + "b",
       2,
       "X" + OBJECT + "X",
       {">X<", "<w:footnoteReference", ">X<"}},
      {"across a symbol",
       run("ab") + object_run("<w:sym w:char=\"F0FC\"/>") + run("cd"),
       "bc",
       0,
       "ab" + OBJECT + "cd",
       {}},
      {"either side of an equation",
       run("ab") + equation(false) + run("ab"),
       "ab",
       2,
       "X" + OBJECT + "X",
       {">X<", "<m:oMath", ">X<"}},
      {"across a display equation",
       run("ab") + equation(true) + run("cd"),
       "bc",
       0,
       "ab" + OBJECT + "cd",
       {}},
      {"either side of an inline picture",
       run("a b") + object_run(drawing(false)) + run("b a"),
       "b",
       2,
       "a X" + OBJECT + "X a",
       {">a X<", "<wp:inline", ">X a<"}},
      {"across an embedded object",
       run("ab") + object_run(vml("object", "width:9pt")) + run("cd"),
       "bc",
       0,
       "ab" + OBJECT + "cd",
       {}},
      {"across a floating picture, as before",
       run("ab") + object_run(alternate_picture(true)) + run("cd"),
       "bc",
       1,
       "aXd",
       {">aX<", "<wp:anchor", ">d<"}},
      {"across a comment reference, as before",
       run("ab") + object_run("<w:commentReference w:id=\"0\"/>") + run("cd"),
       "bc",
       1,
       "aXd",
       {">aX<", "<w:commentReference w:id=\"0\"/>", ">d<"}},
      {"the whole text before a reference that ends the paragraph",
       run("ab") + FOOTNOTE_REFERENCE,
       "ab",
       1,
       "X" + OBJECT,
       {">X<", "<w:footnoteReference"}},
      {"the whole text after a reference, deleted",
       run("ab") + FOOTNOTE_REFERENCE + run("cd"),
       "cd",
       1,
       "ab" + OBJECT + "X",
       {">ab<", "<w:footnoteReference", ">X<"}},
      {"in a ruby's base, the guide kept",
       run("日") + testing::ruby("本", "ほん") + run("語"),
       "本",
       1,
       "日X語",
       {">日<", "<w:rt>", ">ほん<", "<w:rubyBase>", ">X<", "</w:rubyBase>", ">語<"}},
      {"from a ruby's base on, into the base's run",
       run("日") + testing::ruby("本", "ほん") + run("語"),
       "本語",
       1,
       "日X",
       {">日<", ">ほん<", "<w:rubyBase>", ">X<", "</w:rubyBase></w:ruby></w:r></w:p>"}},
      {"into a ruby's base from before: the emptied ruby goes, guide and all",
       run("日") + testing::ruby("本", "ほん") + run("語"),
       "日本",
       1,
       "X語",
       {"<w:p><w:r><w:t>X</w:t></w:r>" + run("語") + "</w:p>"}},
      {"a ruby keeps what is left of its base",
       run("日") + "<w:r><w:ruby><w:rt>" + run("かんじ") + "</w:rt><w:rubyBase>" + run("漢") +
           run("字") + "</w:rubyBase></w:ruby></w:r>",
       "日漢",
       1,
       "X字",
       {">X<", ">かんじ<", "<w:rubyBase>" + run("字") + "</w:rubyBase>"}},
      {"the guide is not the document's text",
       run("日") + testing::ruby("本", "ほん") + run("語"),
       "ほん",
       0,
       "日本語",
       {}},
  };
  MatchOptions without_case;
  // The keywords and texts differ in no place by case alone, so ignoring case leaves the hits as
  // they are. It only sends the work down the other path, which makes the four counts comparable.
  without_case.match_case = false;
  for (const auto& c : cases) {
    const std::string package = make_docx_body(para(c.paragraph_inner) + SECTION);
    EXPECT_EQ(docx_count_hits_in_bytes(package, c.old_text), c.hits) << c.what;
    const DocxCountReplace run_both = count_and_replace_docx_text(package, c.old_text, "X");
    ASSERT_TRUE(run_both.counted) << c.what;
    EXPECT_EQ(*run_both.counted, c.hits) << c.what;
    const KeywordMatcher matcher(c.old_text, without_case);
    KeywordMatcher::Session counting = matcher.session();
    const DocxOutcome<std::size_t> counted = count_docx_hits(package, counting);
    ASSERT_TRUE(counted) << c.what;
    EXPECT_EQ(*counted, c.hits) << c.what;
    KeywordMatcher::Session session = matcher.session();
    const DocxCountReplace session_both = count_and_replace_docx_text(package, session, "X");
    ASSERT_TRUE(session_both.counted) << c.what;
    EXPECT_EQ(*session_both.counted, c.hits) << c.what;
    const auto replaced = docx_replace_in_bytes(package, c.old_text, "X");
    ASSERT_TRUE(replaced) << c.what;
    EXPECT_EQ(replaced->hits, c.hits) << c.what;
    // The 0 hits were already compared for each way of counting, so only the empty package is left
    // to check.
    if (c.hits == 0) {
      EXPECT_TRUE(replaced->package.empty()) << c.what;
      continue;
    }
    ASSERT_TRUE(run_both.replaced && session_both.replaced) << c.what;
    // Whole packages are compared, byte for byte. The keyword and session paths must not only give
    // the same text but also write the same XML and the same zip.
    EXPECT_EQ(run_both.replaced->package, replaced->package) << c.what;
    EXPECT_EQ(session_both.replaced->package, replaced->package) << c.what;
    EXPECT_EQ(docx_text_from_bytes(replaced->package), c.after) << c.what;
    const std::string xml = main_part(replaced->package);
    // The text alone cannot show that an object stayed in its place or that a guide was kept. The
    // order of the fragments does: for "本" replaced in the ruby, the guide must still stand before
    // the new base.
    EXPECT_EQ(missing_in_order(xml, c.in_order), "") << c.what << "\n" << xml;
  }
}

TEST(DocxAdd, GoesBesideARubyNotUnderItsGuide) {
  // The outer run of the ruby carries the eastAsia font hint and the base run inside it a size.
  // The new run is expected with the font hint only, so its formatting comes from the outer run
  // and it stands beside that run. Text added to the base's own run would sit under the phonetic
  // guide.
  const struct {
    const char* what;
    std::string paragraph_inner;
    bool at_start;
    std::string expected_text;
    std::string fragment;  // in the new main part
  } cases[] = {
      {"at the end", run("前") + testing::ruby("本", "ほん"), false, "前本+",
       "</w:ruby></w:r><w:r><w:rPr><w:rFonts w:hint=\"eastAsia\"/></w:rPr><w:t>+</w:t></w:r></w:p>"},
      {"at the start", testing::ruby("本", "ほん") + run("後"), true, "+本後",
       "<w:p><w:r><w:rPr><w:rFonts w:hint=\"eastAsia\"/></w:rPr><w:t>+</w:t></w:r><w:r>"},
  };
  for (const auto& c : cases) {
    const auto added = docx_add_in_bytes(make_docx_body(para(c.paragraph_inner)), "+", c.at_start);
    ASSERT_TRUE(added) << c.what;
    EXPECT_EQ(docx_text_from_bytes(*added), c.expected_text) << c.what;
    const std::string xml = main_part(*added);
    EXPECT_NE(xml.find(c.fragment), std::string::npos) << c.what << "\n" << xml;
    EXPECT_NE(xml.find(">ほん<"), std::string::npos) << c.what;
  }
}

// ---- Texts that XML cannot hold ------------------------------------------------------------

TEST(DocxWrite, VerticalTabBecomesABreak) {
  // The single w:t holds text on both sides of the keyword. Replacing it with a vertical tab
  // between "1" and "2" cuts it in two around a w:br, and the outer pieces "A " and " B" stay
  // joined to their digits.
  const std::string package = make_docx_body(para(run("A key B")));
  const auto replaced = docx_replace_in_bytes(package, "key", "1\v2");
  ASSERT_TRUE(replaced);
  EXPECT_EQ(docx_text_from_bytes(replaced->package), "A 1\n2 B");
  EXPECT_NE(main_part(replaced->package).find("<w:r><w:t>A 1</w:t><w:br/><w:t>2 B</w:t></w:r>"),
            std::string::npos)
      << main_part(replaced->package);
  const auto added = docx_add_in_bytes(package, "\v!", false);
  ASSERT_TRUE(added);
  EXPECT_EQ(docx_text_from_bytes(*added), "A key B\n!");
  // XML 1.0 does not allow a vertical tab even as a character reference, so escaping it would make
  // the part malformed. Neither result may hold a reference of any kind.
  for (const std::string* xml : {&replaced->package, &*added}) {
    EXPECT_EQ(main_part(*xml).find("&#"), std::string::npos) << main_part(*xml);
  }
}

// Texts with characters XML 1.0 cannot hold, or that are not UTF-8 at all, are refused by
// replace and add before anything is written; the characters it can hold are written.
TEST(DocxWrite, RefusesTextsXmlCannotHold) {
  // Two kinds of text are refused: valid UTF-8 for characters outside XML 1.0, such as form feed
  // or U+FFFF, and bytes that are not UTF-8. The limits are tested from both sides: F4 8F BF BF is
  // U+10FFFF and is written, F4 90 80 80 would be U+110000 and is not. The NUL case passes its
  // length 3, since the literal would otherwise end after "A".
  const struct {
    const char* what;
    std::string text;
    bool writable;
  } cases[] = {
      {"NUL", std::string("A\0B", 3), false},
      {"form feed", "A\fB", false},
      {"U+0001", "\x01", false},
      {"U+001F", "x\x1F", false},
      {"U+FFFE", "\xEF\xBF\xBE", false},
      {"U+FFFF", "a\xEF\xBF\xBF", false},
      {"lone high surrogate", "A\xED\xA0\x80", false},
      {"lone low surrogate", "\xED\xBF\xBF", false},
      {"truncated sequence", "\xE4\xB8", false},
      {"stray continuation byte", "a\x80", false},
      {"overlong slash", "\xC0\xAF", false},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
      {"TAB, LF, VT, CR", "\t\n\v\r", true},
      {"DEL and a C1 control", "\x7F\xC2\x85", true},
      {"U+FFFD, U+10FFFF, emoji", "\xEF\xBF\xBD\xF4\x8F\xBF\xBF\xF0\x9F\x98\x80", true},
  };
  const TempDir dir;
  const fs::path path = dir / "a.docx";
  const std::string package = make_docx_body(para(run("before key after")));
  for (const auto& c : cases) {
    EXPECT_EQ(docx_can_write(c.text), c.writable) << c.what;
    // The file is written anew for each case, because a writable text changes it twice: first the
    // replace, then an add at the start.
    write_file(path, package);
    const auto replaced = _docx_replace(path, "key", c.text);
    const bool added = _docx_add(path, c.text, true);
    const auto replaced_bytes = docx_replace_in_bytes(package, "key", c.text);
    const auto added_bytes = docx_add_in_bytes(package, c.text, false);
    if (c.writable) {
      EXPECT_EQ(replaced, 1u) << c.what;
      EXPECT_TRUE(added) << c.what;
      ASSERT_TRUE(replaced_bytes && added_bytes) << c.what;
      // A CR is expected back as a CR. An XML parser turns a literal CR into a line feed, so this
      // also checks that the character is not written as it stands.
      const std::string expected = written_text(c.text);
      const std::string replaced_text = "before " + expected + " after";
      EXPECT_EQ(docx_text_from_bytes(replaced_bytes->package), replaced_text) << c.what;
      EXPECT_EQ(docx_text_from_bytes(*added_bytes), "before key after" + expected) << c.what;
      // The file went through both calls, so the text appears twice: once in front, from the add,
      // and once in place of the keyword.
      EXPECT_EQ(_docx_get_text(path), expected + replaced_text) << c.what;
      continue;
    }
    EXPECT_EQ(replaced, std::nullopt) << c.what;
    EXPECT_FALSE(added) << c.what;
    EXPECT_EQ(read_file(path), package) << c.what;
    EXPECT_FALSE(replaced_bytes.has_value()) << c.what;
    EXPECT_EQ(added_bytes, std::nullopt) << c.what;

    // The document itself refuses them too, changing nothing.
    std::optional<DocxDocument> document = DocxDocument::parse(main_part(package));
    ASSERT_TRUE(document);
    // The state to compare with is the document's own output, taken after parsing. The check then
    // does not depend on whether parsing and writing give back the input byte for byte. At this
    // level a refused text is an exception, whereas the bytes functions give no result.
    const std::string xml = document->serialize();
    EXPECT_THROW(document->replace("key", c.text), std::invalid_argument) << c.what;
    EXPECT_THROW(document->add(c.text, false), std::invalid_argument) << c.what;
    EXPECT_EQ(document->serialize(), xml) << c.what;
  }
}

TEST(DocxWrite, RefusesAKeywordThatIsNotUtf8) {
  // The tail of 中 (E4 B8 AD) would otherwise be cut out of the character.
  const std::string package = make_docx_body(text_para("中文"));
  EXPECT_FALSE(docx_can_replace("\xB8\xAD", "x"));
  // The new text is empty and thus writable, so the refusal can only come from the keyword.
  EXPECT_FALSE(docx_replace_in_bytes(package, "\xB8\xAD", "").has_value());
  EXPECT_FALSE(docx_replace_in_bytes(package, "\xED\xA0\x80", "").has_value());
  // A keyword with a control character is valid UTF-8; it simply does not occur.
  const auto control = docx_replace_in_bytes(package, "\x01", "");
  ASSERT_TRUE(control);
  EXPECT_EQ(control->hits, 0u);
}

// ---- Adding -------------------------------------------------------------------------------

TEST(DocxAdd, GoesIntoTheFirstOrLastParagraphOrANewOne) {
  // The texts are read in the default order, paragraphs before cells. A new paragraph after an
  // only table therefore reads as "new" before "c", the same as one before it; the place itself is
  // tested on the XML further down. In a document that begins with a table, "S:" gets its own line
  // and is not joined to "p". Where a field never ends, the added text must still be visible and
  // not be swallowed by the instruction.
  const struct {
    const char* what;
    std::string body;
    std::string content;
    bool at_start;
    std::string after;
  } cases[] = {
      {"start", text_para("one") + text_para("two"), ">", true, ">one\ntwo"},
      {"end", text_para("one") + text_para("two") + SECTION, "<", false, "one\ntwo<"},
      {"document beginning with a table", table(row(cell(text_para("c")))) + text_para("p"),
       "S:", true, "S:\np\nc"},
      {"only tables, at start", table(row(cell(text_para("c")))) + SECTION, "new", true, "new\nc"},
      {"only tables, at end", table(row(cell(text_para("c")))), "new", false, "new\nc"},
      {"empty body", SECTION, "x\ty", true, "x\ty"},
      {"empty paragraph", "<w:p><w:pPr><w:rPr><w:b/></w:rPr></w:pPr></w:p>", "z", false, "z"},
      {"paragraph ending in a break", para("<w:r><w:t>a</w:t><w:br/></w:r>"), "b", false, "a\nb"},
      {"paragraph starting with a tab", para("<w:r><w:tab/><w:t>a</w:t></w:r>"), "b", true, "b\ta"},
      {"tab and break in content", text_para("m"), "\t1\n", false, "m\t1\n"},
      {"paragraph ending inside a field that never ends",
       para(
           "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText>X</w:instrText></w:r>"),
       "end", false, "end"},
      {"empty content", text_para("same"), "", true, "same"},
      {"empty content, no paragraph", "", "", false, ""},
  };
  for (const auto& c : cases) {
    const auto added = docx_add_in_bytes(make_docx_body(c.body), c.content, c.at_start);
    ASSERT_TRUE(added) << c.what;
    EXPECT_EQ(docx_text_from_bytes(*added), c.after) << c.what;
  }
}

TEST(DocxAdd, TakesTheFormattingOfTheRunItJoins) {
  // Adding at the start must pick the bold run and adding at the end the italic one. The new text
  // goes into the same w:t as the old, so no extra run appears.
  const std::string body = para(run("first", "<w:b/>") + run("last", "<w:i/>"));
  const auto start = docx_add_in_bytes(make_docx_body(body), "A ", true);
  ASSERT_TRUE(start);
  EXPECT_NE(main_part(*start).find("<w:rPr><w:b/></w:rPr><w:t>A first</w:t>"), std::string::npos);
  const auto end = docx_add_in_bytes(make_docx_body(body), " Z", false);
  ASSERT_TRUE(end);
  EXPECT_NE(main_part(*end).find("<w:rPr><w:i/></w:rPr><w:t>last Z</w:t>"), std::string::npos);
  // An empty paragraph's new run takes the paragraph mark's formatting.
  const auto empty = docx_add_in_bytes(
      make_docx_body("<w:p><w:pPr><w:rPr><w:b/><w:ins w:id=\"1\"/></w:rPr></w:pPr></w:p>"), "n",
      true);
  ASSERT_TRUE(empty);
  // The paragraph mark has two entries, bold and w:ins. Only the bold is taken over: w:ins records
  // that the mark itself was inserted as a tracked change, which is not formatting.
  EXPECT_NE(main_part(*empty).find("</w:pPr><w:r><w:rPr><w:b/></w:rPr><w:t>n</w:t></w:r>"),
            std::string::npos)
      << main_part(*empty);
}

TEST(DocxAdd, NewParagraphGoesBeforeTheSectionProperties) {
  const auto added =
      docx_add_in_bytes(make_docx_body(table(row(cell(text_para("c")))) + SECTION), "new", false);
  ASSERT_TRUE(added);
  // Section properties have to be the last child of the body, so "at the end" means just before
  // them. The fragment reaches from the table to the end of the body, which leaves no room for
  // another order.
  EXPECT_NE(main_part(*added).find("</w:tbl><w:p><w:r><w:t>new</w:t></w:r></w:p>" + SECTION +
                                   "</w:body>"),
            std::string::npos)
      << main_part(*added);
}

// The text joins the body's first (last) block when that is a paragraph; when it is a table, a
// content control, custom XML or an imported chunk, the text becomes a paragraph of its own
// before (after) everything else. Marks between the blocks are no blocks.
TEST(DocxAdd, ABodyThatStartsOrEndsWithAnotherBlockGetsANewParagraph) {
  const std::string tbl = table(row(cell(text_para("c"))));
  const std::string control =
      "<w:sdt><w:sdtPr/><w:sdtContent>" + text_para("s") + "</w:sdtContent></w:sdt>";
  const std::string custom = "<w:customXml w:element=\"e\">" + text_para("x") + "</w:customXml>";
  const std::string chunk = "<w:altChunk r:id=\"rId9\"/>";
  const std::string mark = "<w:bookmarkStart w:id=\"0\" w:name=\"m\"/>";
  const std::string mark_end = "<w:bookmarkEnd w:id=\"0\"/>";
  const std::string added = "<w:p><w:r><w:t>N</w:t></w:r></w:p>";
  // A paragraph that was written to has lost its xml:space attribute, since "Np" has no blank at
  // an edge, while text_para puts the attribute on each text. So the expected XML uses this form
  // for the joined paragraph and text_para for those that must not have been touched.
  const auto joined = [](std::string_view text) {
    return "<w:p><w:r><w:t>" + std::string(text) + "</w:t></w:r></w:p>";
  };
  // Bookmarks do not decide where the text goes. With a bookmark before a table, the new paragraph
  // comes before both; with a bookmark before a paragraph, the text joins that paragraph and the
  // bookmark stays in front. Empty content beside a table still makes a paragraph, written as
  // "<w:p/>", but beside a paragraph it changes nothing, not even the xml:space attribute.
  const struct {
    const char* what;
    std::string body;
    std::string content;
    bool at_start;
    std::string after;  // the body's inner XML afterwards
  } cases[] = {
      {"table first", tbl + text_para("p"), "N", true, added + tbl + text_para("p")},
      {"table last", text_para("p") + tbl + SECTION, "N", false,
       text_para("p") + tbl + added + SECTION},
      {"table last, no section properties", text_para("p") + tbl, "N", false,
       text_para("p") + tbl + added},
      {"content control first", control + text_para("p"), "N", true,
       added + control + text_para("p")},
      {"content control last", text_para("p") + control + SECTION, "N", false,
       text_para("p") + control + added + SECTION},
      {"custom XML first", custom + text_para("p"), "N", true, added + custom + text_para("p")},
      {"custom XML last", text_para("p") + custom, "N", false, text_para("p") + custom + added},
      {"imported chunk first", chunk + text_para("p"), "N", true, added + chunk + text_para("p")},
      {"a bookmark before a first table", mark + tbl + text_para("p"), "N", true,
       added + mark + tbl + text_para("p")},
      {"a bookmark end after a last table", text_para("p") + tbl + mark_end + SECTION, "N", false,
       text_para("p") + tbl + mark_end + added + SECTION},
      {"only a table, at start", tbl + SECTION, "N", true, added + tbl + SECTION},
      {"only a table, at end", tbl + SECTION, "N", false, tbl + added + SECTION},
      {"a bookmark before a first paragraph", mark + text_para("p") + tbl, "N", true,
       mark + joined("Np") + tbl},
      {"a bookmark end after a last paragraph", tbl + text_para("p") + mark_end + SECTION, "N",
       false, tbl + joined("pN") + mark_end + SECTION},
      {"a table between paragraphs, at start", text_para("a") + tbl + text_para("b"), "N", true,
       joined("Na") + tbl + text_para("b")},
      {"a table between paragraphs, at end", text_para("a") + tbl + text_para("b"), "N", false,
       text_para("a") + tbl + joined("bN")},
      {"empty body", SECTION, "N", true, added + SECTION},
      {"empty content before a table", tbl, "", true, "<w:p/>" + tbl},
      {"empty content after a table", tbl + SECTION, "", false, tbl + "<w:p/>" + SECTION},
      {"empty content, first paragraph", text_para("p") + tbl, "", true, text_para("p") + tbl},
  };
  for (const auto& c : cases) {
    const auto package = docx_add_in_bytes(make_docx_body(c.body), c.content, c.at_start);
    ASSERT_TRUE(package) << c.what;
    const std::string xml = main_part(*package);
    // The fragment includes both body tags, so the whole content is compared. A block that was
    // moved, doubled or lost fails the case.
    EXPECT_NE(xml.find("<w:body>" + c.after + "</w:body>"), std::string::npos)
        << c.what << ": " << xml;
  }
}

// ---- The package --------------------------------------------------------------------------

TEST(DocxPackaging, OnlyTheMainPartChanges) {
  testing::PackageOptions options;
  // This extra part holds the keyword as well. A replace that searched the whole package and not
  // just the document's text would change it.
  options.extra.push_back({"customXml/item1.xml", "<x>key</x>"});
  const std::string package = make_docx(document_part(text_para("key")), options);
  const auto replaced = docx_replace_in_bytes(package, "key", "value");
  ASSERT_TRUE(replaced);
  // An add with empty text still gives a complete package, so a rewrite without any change of text
  // is compared too.
  const auto added = docx_add_in_bytes(package, "", true);
  ASSERT_TRUE(added);
  const auto before = read_zip(package);
  for (const std::string* written : {&replaced->package, &*added}) {
    const auto after = read_zip(*written);
    ASSERT_EQ(after.size(), before.size());
    // Entries are compared by position, so their order has to stay as well. For the untouched ones
    // the compressed size and the storage method must agree besides the content, which a save that
    // packed them again with other settings would not ensure.
    for (std::size_t i = 0; i < before.size(); ++i) {
      EXPECT_EQ(after[i].name, before[i].name);
      if (before[i].name == "word/document.xml") {
        EXPECT_FALSE(after[i].stored);
        continue;
      }
      EXPECT_EQ(after[i].data, before[i].data) << before[i].name;
      EXPECT_EQ(after[i].crc, before[i].crc) << before[i].name;
      EXPECT_EQ(after[i].compressed_size, before[i].compressed_size) << before[i].name;
      EXPECT_EQ(after[i].stored, before[i].stored) << before[i].name;
    }
  }
}

TEST(DocxPackaging, FindsTheMainPartThroughTheRelationships) {
  // The main part is whatever the package relationship points to. "word/./x/../document2.xml"
  // comes down to word/document2.xml once "." is dropped and "x/.." cancelled, and "%20" stands
  // for the blank in the entry's name. The strict relationship type must be accepted like the
  // usual one.
  const struct {
    const char* what;
    std::string main_part;
    std::string type;
    std::string target;
  } cases[] = {
      {"elsewhere", "content/body.xml", std::string(testing::OFFICE_DOCUMENT_TYPE), ""},
      {"relative target", "word/document2.xml", std::string(testing::OFFICE_DOCUMENT_TYPE),
       "word/./x/../document2.xml"},
      {"escaped target", "word/my doc.xml", std::string(testing::OFFICE_DOCUMENT_TYPE),
       "word/my%20doc.xml"},
      {"strict", "word/document.xml", std::string(testing::STRICT_OFFICE_DOCUMENT_TYPE), ""},
  };
  for (const auto& c : cases) {
    testing::PackageOptions options;
    options.main_part = c.main_part;
    options.relationship_type = c.type;
    options.relationship_target = c.target;
    // A decoy where the usual main part would be.
    if (c.main_part != "word/document.xml") {
      // A reader that went by the customary name would return "decoy" here, so this entry makes a
      // wrong lookup visible.
      options.extra.push_back({"word/document.xml", document_part(text_para("decoy"))});
    }
    const std::string package = make_docx(document_part(text_para("real")), options);
    EXPECT_EQ(docx_text_from_bytes(package), "real") << c.what;
    const auto replaced = docx_replace_in_bytes(package, "real", "new");
    ASSERT_TRUE(replaced) << c.what;
    EXPECT_EQ(zip_entry(replaced->package, c.main_part).find("new") != std::string::npos, true)
        << c.what;
  }
}

// Packages that are damaged, foreign or hostile give no result from any operation.
TEST(DocxPackaging, RejectsWhatIsNotAReadableDocument) {
  const std::string good = make_docx_body(text_para("key"));
  // Combines the given relationships with a good main part, so that a refusal can only be due to
  // the relationships.
  const auto with_rels = [](std::string rels) {
    return testing::make_zip(
        {{"_rels/.rels", std::move(rels)}, {"word/document.xml", document_part(text_para("key"))}});
  };
  const auto rels_for = [](std::string_view target) {
    return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rId1\" Type=\"" +
           std::string(testing::OFFICE_DOCUMENT_TYPE) + "\" Target=\"" + std::string(target) +
           "\"/></Relationships>";
  };
  // If the entity were expanded, the paragraph would read "key" and the keyword would be found.
  // The document is refused as a whole instead, and the later case with a DOCTYPE and no entity
  // shows that the declaration alone is enough.
  const std::string doctype =
      "<?xml version=\"1.0\"?><!DOCTYPE w:document [<!ENTITY a \"key\">]>"
      "<w:document xmlns:w=\"" +
      std::string(testing::WORD_NS) + "\"><w:body>" + text_para("&a;") + "</w:body></w:document>";
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"plain text", "key key key, this is not a zip"},
      {"OLE container (encrypted document)",
       std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(4096, '\0')},
      {"truncated zip", good.substr(0, good.size() / 2)},
      {"zip tail cut off", good.substr(0, good.size() - 10)},
      {"zip without relationships", testing::make_zip({{"word/document.xml", "<x/>"}})},
      {"relationships to a missing part", with_rels(rels_for("/word/missing.xml"))},
      {"relationships leaving the package", with_rels(rels_for("../../etc/passwd"))},
      {"external main part",
       with_rels("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                 "relationships\"><Relationship Id=\"r\" Type=\"" +
                 std::string(testing::OFFICE_DOCUMENT_TYPE) +
                 "\" Target=\"/word/document.xml\" TargetMode=\"External\"/></Relationships>")},
      {"broken relationships", with_rels("<Relationships><Relationship Type=")},
      {"relationships in no namespace",
       with_rels("<Relationships><Relationship Id=\"r\" Type=\"" +
                 std::string(testing::OFFICE_DOCUMENT_TYPE) +
                 "\" Target=\"/word/document.xml\"/></Relationships>")},
      {"DOCTYPE with an entity", make_docx(doctype)},
      {"DOCTYPE alone", make_docx("<!DOCTYPE html><w:document xmlns:w=\"" +
                                  std::string(testing::WORD_NS) + "\"><w:body/></w:document>")},
      {"malformed document", make_docx("<w:document xmlns:w=\"" + std::string(testing::WORD_NS) +
                                       "\"><w:body><w:p></w:body>")},
      {"not a document", make_docx("<html><body><p>key</p></body></html>")},
      {"document without body",
       make_docx("<w:document xmlns:w=\"" + std::string(testing::WORD_NS) + "\"/>")},
  };
  // The four operations must agree on each input: none of them may give a partial text, a count of
  // 0 or a package where the document cannot be read.
  for (const auto& c : cases) {
    EXPECT_EQ(docx_text_from_bytes(c.bytes), std::nullopt) << c.what;
    EXPECT_EQ(docx_count_hits_in_bytes(c.bytes, "key"), std::nullopt) << c.what;
    EXPECT_FALSE(docx_replace_in_bytes(c.bytes, "key", "x").has_value()) << c.what;
    EXPECT_EQ(docx_add_in_bytes(c.bytes, "x", true), std::nullopt) << c.what;
  }
}

// Every failure of the core names its reason, and the same reason whichever operation meets it.
TEST(DocxPackaging, FailuresNameTheirReason) {
  const std::string good = make_docx_body(text_para("key"));
  std::string huge = document_part(text_para("key"));
  // The blanks alone are as long as the cap, so the part with its markup is longer. They stand
  // between elements and leave the XML well formed, which makes the size the only reason to
  // refuse.
  huge.insert(huge.find("<w:body>"), DOCX_MAX_PART_SIZE, ' ');
  std::string nested = "<w:r><w:t>key</w:t></w:r>";
  // Each round wraps the run in one more w:ins, 70 in the end, inside a single paragraph. insert
  // returns the string itself, so the closing tag is appended to the same text.
  for (int i = 0; i < 70; ++i) nested.insert(0, "<w:ins>").append("</w:ins>");
  nested = "<w:p>" + nested + "</w:p>";
  // The stream name "EncryptedPackage" is 16 characters, so 32 bytes in UTF-16. It tells this
  // container from the one with zeros only, which is reported as no document. The lengths are
  // given because the strings contain zero bytes.
  const std::string ole_encrypted =
      std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(1024, '\0') +
      std::string("E\0n\0c\0r\0y\0p\0t\0e\0d\0P\0a\0c\0k\0a\0g\0e\0", 32) + std::string(1024, '\0');
  // The reasons separate what a user can act on: a password, damage, size, depth, or simply
  // another kind of file. A zip cut in half counts as no document and not as damaged, as the
  // directory that makes it a zip stands at its end.
  const struct {
    const char* what;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"empty", "", DOCX_NOT_A_DOCUMENT},
      {"plain text", "key key key, this is not a zip", DOCX_NOT_A_DOCUMENT},
      {"OLE container without a package",
       std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(4096, '\0'),
       DOCX_NOT_A_DOCUMENT},
      {"OLE container with an encrypted package", ole_encrypted, DOCX_ENCRYPTED},
      {"zip entry with a password", testing::make_encrypted_docx("key"), DOCX_ENCRYPTED},
      {"CRC does not match", testing::make_damaged_docx("key"), DOCX_DAMAGED},
      {"truncated zip", good.substr(0, good.size() / 2), DOCX_NOT_A_DOCUMENT},
      {"zip without relationships", testing::make_zip({{"word/document.xml", "<x/>"}}),
       DOCX_NOT_A_DOCUMENT},
      {"part too large", make_docx(std::move(huge)), DOCX_PART_TOO_LARGE},
      {"malformed document",
       make_docx("<w:document xmlns:w=\"" + std::string(testing::WORD_NS) +
                 "\"><w:body><w:p></w:body>"),
       DOCX_NOT_XML},
      {"not a document", make_docx("<html><body><p>key</p></body></html>"), DOCX_NOT_A_DOCUMENT},
      {"nested beyond any real document", make_docx_body(nested), DOCX_TOO_DEEP},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_docx_text(c.bytes).reason, c.reason) << c.what;
    EXPECT_EQ(count_docx_hits(c.bytes, "key").reason, c.reason) << c.what;
    EXPECT_EQ(replace_docx_text(c.bytes, "key", "x").reason, c.reason) << c.what;
    EXPECT_EQ(add_docx_text(c.bytes, "x", true).reason, c.reason) << c.what;
  }
}

// A package in which two entries could be taken for one another is refused: readers differ on
// which one a name means (libzip takes the first of two names and a Unicode path name whose CRC
// matches, others the last, the raw name or the local header's), and a save copies both. Names
// that agree, or that collide with nothing, stay readable.
TEST(DocxPackaging, EntriesThatCouldShareANameAreRefused) {
  using testing::RawZipEntry;
  const std::vector<RawZipEntry> base =
      testing::raw_zip_entries(make_docx(document_part(text_para("key"))));
  // The competing part is a complete document that reads "other". Were one of the unclear packages
  // accepted, its text would depend on the entry the reader happened to choose.
  const std::string twin = document_part(text_para("other"));
  // Builds each variant from a fresh copy of the base entries: first the main entry is changed if
  // a function was given, then the added entries go behind the rest. Without arguments it gives
  // the plain package, the control case of the table.
  const auto with = [&](std::vector<RawZipEntry> added,
                        const std::function<void(RawZipEntry & main)>& change_main = {}) {
    std::vector<RawZipEntry> entries = base;
    for (RawZipEntry& entry : entries) {
      if (entry.name == "word/document.xml" && change_main) change_main(entry);
    }
    entries.insert(entries.end(), added.begin(), added.end());
    return testing::make_raw_zip(entries);
  };
  const auto unicode = [](std::string name, bool crc_matches = true) {
    // The returned function runs after this call has ended, so it holds the name and the flag by
    // value.
    return [name = std::move(name), crc_matches](RawZipEntry& main) {
      main.unicode_name = name;
      main.unicode_crc_matches = crc_matches;
    };
  };
  // The end record's comment length covers a copy of the record, which a reader that looks for
  // the last one takes instead.
  std::string two_end_records = with({});
  // An end record without a comment is 22 bytes long and finishes with the length of the comment
  // in two bytes, low byte first. The copy is taken before the length is changed, so the second
  // record is a valid one that claims no comment.
  const std::string end_record = two_end_records.substr(two_end_records.size() - 22);
  two_end_records[two_end_records.size() - 2] = 22;
  two_end_records += end_record;
  std::string with_comment = with({});
  // The 7 is the length of "comment". This is the harmless counterpart to the two end records: a
  // comment as such must not get a package refused.
  with_comment[with_comment.size() - 2] = 7;
  with_comment += "comment";
  // A name can come from three places: the directory entry, its Unicode extra field, or the local
  // header. Two entries meeting in one of them is enough for a refusal, even if the Unicode
  // field's CRC does not match, and names that differ only in case meet as well. The styles case
  // shows that the rule is not limited to the main part. A name that differs from the others but
  // points to no other entry does no harm.
  const struct {
    const char* what;
    std::string bytes;
    std::string reason;  // empty for a package that stays readable
  } cases[] = {
      {"written by hand, nothing added", with({}), ""},
      {"main part twice by its raw name", with({{"word/document.xml", twin}}),
       DOCX_AMBIGUOUS_PARTS},
      {"another entry's Unicode name is the main part's",
       with({{"word/other.xml", twin, "word/document.xml"}}), DOCX_AMBIGUOUS_PARTS},
      {"raw and Unicode names swapped",
       with({{"word/document2.xml", twin, "word/document.xml"}}, unicode("word/document2.xml")),
       DOCX_AMBIGUOUS_PARTS},
      {"Unicode name that agrees with the raw name", with({}, unicode("word/document.xml")), ""},
      {"GBK raw name with its UTF-8 Unicode name",
       with({{"word/media/\xCD\xBC\xC6\xAC.png", "png", "word/media/图片.png"}}), ""},
      {"Unicode name whose CRC does not match, naming the main part",
       with({{"word/other.xml", twin, "word/document.xml", false}}), DOCX_AMBIGUOUS_PARTS},
      {"Unicode name whose CRC does not match, naming nothing else",
       with({}, unicode("word/旧名.xml", false)), ""},
      {"styles part twice", with({{"word/styles.xml", "<w:styles/>"}}), DOCX_AMBIGUOUS_PARTS},
      {"local header naming the main part",
       with({{"word/extra.xml", twin, "", true, "word/document.xml"}}), DOCX_AMBIGUOUS_PARTS},
      {"local header naming nothing else", with({{"word/extra.xml", twin, "", true, "x.xml"}}), ""},
      {"main part twice in another case", with({{"Word/Document.xml", twin}}),
       DOCX_AMBIGUOUS_PARTS},
      {"a second end record in the comment of the first", two_end_records, DOCX_DAMAGED},
      {"an end record with a comment", with_comment, ""},
  };
  for (const auto& c : cases) {
    if (!c.reason.empty()) {
      EXPECT_EQ(read_docx_text(c.bytes).reason, c.reason) << c.what;
      EXPECT_EQ(count_docx_hits(c.bytes, "key").reason, c.reason) << c.what;
      EXPECT_EQ(replace_docx_text(c.bytes, "key", "x").reason, c.reason) << c.what;
      EXPECT_EQ(add_docx_text(c.bytes, "x", true).reason, c.reason) << c.what;
      continue;
    }
    // A package that passes must also work: the text is "key" with one hit, and it can be replaced
    // and added to.
    const DocxOutcome<std::string> text = read_docx_text(c.bytes);
    EXPECT_EQ(text.value, std::optional<std::string>("key")) << c.what << ": " << text.reason;
    EXPECT_EQ(count_docx_hits(c.bytes, "key").value, std::optional<std::size_t>(1)) << c.what;
    const DocxOutcome<DocxReplaceResult> replaced = replace_docx_text(c.bytes, "key", "x");
    ASSERT_TRUE(replaced) << c.what << ": " << replaced.reason;
    EXPECT_EQ(read_docx_text(replaced->package).value, std::optional<std::string>("x")) << c.what;
    EXPECT_TRUE(add_docx_text(c.bytes, "x", true)) << c.what;
  }
}

TEST(DocxPackaging, TextsThatCannotGoIntoADocumentNameTheirReason) {
  const std::string package = make_docx_body(text_para("key"));
  const struct {
    const char* what;
    std::string old_text;
    std::string new_text;
    std::string reason;
  } cases[] = {
      {"control character", "key", "a\x01b", DOCX_TEXT_NOT_WRITABLE},
      {"U+FFFF", "key", "\xEF\xBF\xBF", DOCX_TEXT_NOT_WRITABLE},
      {"new text not UTF-8", "key", "\xB8\xAD", DOCX_TEXT_NOT_WRITABLE},
      {"keyword not UTF-8", "\xB8\xAD", "x", DOCX_KEYWORD_NOT_UTF8},
  };
  for (const auto& c : cases) {
    // The document is good and contains "key", so the reason can only come from the two texts. A
    // keyword that is not UTF-8 has a reason of its own, apart from that for a new text that
    // cannot be written.
    const DocxOutcome<DocxReplaceResult> replaced =
        replace_docx_text(package, c.old_text, c.new_text);
    EXPECT_FALSE(replaced.value.has_value()) << c.what;
    EXPECT_EQ(replaced.reason, c.reason) << c.what;
  }
  const DocxOutcome<std::string> added = add_docx_text(package, "\x01", false);
  EXPECT_FALSE(added.value.has_value());
  EXPECT_EQ(added.reason, DOCX_TEXT_NOT_WRITABLE);
  // Success carries no reason.
  const DocxOutcome<DocxReplaceResult> replaced = replace_docx_text(package, "key", "值");
  ASSERT_TRUE(replaced.value.has_value()) << replaced.reason;
  EXPECT_EQ(replaced.reason, "");
  EXPECT_EQ(replaced->hits, 1u);
}

TEST(DocxPackaging, RefusesPartsTooBigToHold) {
  std::string huge = document_part(text_para("key"));
  huge.insert(huge.find("<w:body>"), DOCX_MAX_PART_SIZE, ' ');
  const std::string bomb = make_docx(std::move(huge));
  // Packed, the part takes less than 1 MiB, as a long row of blanks shrinks to almost nothing. The
  // size of the file therefore says little, and the limit has to hold for what comes out of it.
  EXPECT_LT(bomb.size(), std::size_t{1} << 20);
  EXPECT_EQ(docx_text_from_bytes(bomb), std::nullopt) << "inflates beyond the cap";

  // Within the cap, but a tree of millions of tiny elements.
  std::string tiny;
  // At 4 bytes each this is 25.6 million bytes of XML. An element in memory takes far more than
  // its 4 bytes of text, so the number of elements needs a limit besides the size.
  for (int i = 0; i < 6400000; ++i) tiny += "<a/>";
  EXPECT_EQ(docx_text_from_bytes(make_docx(document_part(text_para("key") + tiny))), std::nullopt)
      << "millions of elements";
}

// ---- Files --------------------------------------------------------------------------------

void set_old_time(const fs::path& path) {
  // 400 days back is far enough that a save shows as a changed time, however coarse the file
  // system's clock is.
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
}

TEST(DocxFiles, ReplaceRewritesOnlyWithAHit) {
  const TempDir dir;
  const fs::path path = dir / "报告.docx";
  const std::string package = make_docx_body(text_para("key and key") + SECTION);
  write_file(path, package);
  set_old_time(path);
  // Read back from the file and not computed, because the file system may have rounded the time
  // that was set.
  const auto old_time = fs::last_write_time(path);

  EXPECT_EQ(_docx_count_hits(path, "key"), 2u);
  EXPECT_EQ(_docx_get_text(path), "key and key");
  EXPECT_EQ(_docx_replace(path, "none", "x"), 0u);
  EXPECT_EQ(read_file(path), package);
  // A replace with 0 hits does not write at all. The same bytes could also be the result of a
  // needless save, but the old time could not.
  EXPECT_EQ(fs::last_write_time(path), old_time);

  EXPECT_EQ(_docx_replace(path, "key", "值"), 2u);
  EXPECT_EQ(_docx_get_text(path), "值 and 值");
  // The temporary file was renamed into place: nothing else is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(DocxFiles, AddSavesEvenEmptyContent) {
  const TempDir dir;
  const fs::path path = dir / "a.docx";
  write_file(path, make_docx_body(text_para("body")));
  set_old_time(path);
  const auto old_time = fs::last_write_time(path);
  EXPECT_TRUE(_docx_add(path, "", false));
  // An add saves even when there is nothing to add, unlike a replace without a hit. The text stays
  // "body", so the new time is the only sign of it.
  EXPECT_NE(fs::last_write_time(path), old_time);
  EXPECT_EQ(_docx_get_text(path), "body");
  EXPECT_TRUE(_docx_add(path, "!", false));
  EXPECT_EQ(_docx_get_text(path), "body!");
}

TEST(DocxFiles, ForeignOrMissingFilesGiveNoResult) {
  const TempDir dir;
  const fs::path text = dir / "notes.docx";
  write_file(text, "just text named .docx");
  const fs::path missing = dir / "missing.docx";
  // Three ways for a path to hold no document: a foreign file, no file, and a folder. The count
  // and the replace must give no value here, since 0 would mean a document without the keyword.
  for (const fs::path& path : {text, missing, dir.path()}) {
    EXPECT_EQ(_docx_get_text(path), std::nullopt) << path;
    EXPECT_EQ(_docx_count_hits(path, "text"), std::nullopt) << path;
    EXPECT_EQ(_docx_replace(path, "text", "x"), std::nullopt) << path;
    EXPECT_FALSE(_docx_add(path, "x", true)) << path;
  }
  EXPECT_EQ(read_file(text), "just text named .docx");
  // Neither the replace nor the add may create a file that was not there.
  EXPECT_FALSE(fs::exists(missing));
}

// Opening a package from a file keeps the system's reason, worded in Chinese.
TEST(DocxFiles, OpeningAFileNamesWhyItFailed) {
  const TempDir dir;
  write_file(dir / "notes.docx", "just text named .docx");
  write_file(dir / "good.docx", make_docx_body(text_para("key")));
  // Only the missing file has a reason that comes from the system. A folder and a foreign file are
  // both reported as no document, and a good package has an empty reason.
  const struct {
    fs::path path;
    std::string reason;
  } cases[] = {
      {dir / "missing.docx", "文件已不存在"},
      {dir.path(), DOCX_NOT_A_DOCUMENT},
      {dir / "notes.docx", DOCX_NOT_A_DOCUMENT},
      {dir / "good.docx", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DocxPackage::open_file(c.path, false).reason, c.reason) << c.path;
  }
}

// A build without the DOCX component reads and changes no document, and leaves the file as it was.
TEST(DocxComponentOff, EveryOperationGivesNothing) {
  // Runs only in builds without the component; elsewhere the operations do give results. The
  // document is a good one, so the missing component is the only cause for the empty answers.
  if (HAS_DOCX) GTEST_SKIP() << "the DOCX component is built in";
  const TempDir dir;
  const fs::path path = dir / "a.docx";
  const std::string package = make_docx_body(text_para("body text"));
  write_file(path, package);
  EXPECT_EQ(_docx_get_text(path), std::nullopt);
  EXPECT_EQ(_docx_count_hits(path, "text"), std::nullopt);
  EXPECT_EQ(_docx_replace(path, "text", "x"), std::nullopt);
  EXPECT_FALSE(_docx_add(path, "x", true));
  EXPECT_EQ(read_file(path), package);
  EXPECT_EQ(docx_text_from_bytes(package), std::nullopt);
  EXPECT_EQ(docx_count_hits_in_bytes(package, "text"), std::nullopt);
  EXPECT_FALSE(docx_replace_in_bytes(package, "text", "x").has_value());
  EXPECT_EQ(docx_add_in_bytes(package, "x", false), std::nullopt);
}

// The run job reads each document into memory and uses the bytes functions; they must give
// what the file functions give, on the same cases, and leave the same bytes.
TEST(DocxFiles, BytesFunctionsMatchFileFunctions) {
  std::string utf16 = "\xFF\xFE";
  for (const char c : document_part(text_para("key, UTF-16"))) {
    utf16 += c;
    utf16 += '\0';
  }
  const std::string simple = make_docx_body(text_para("key one") + text_para("two key") + SECTION);
  const std::string cells =
      make_docx_body(table(row(cell(text_para("ab") + text_para("cd")))) + text_para("k"));
  // The table mixes hits, misses and refusals, because agreement matters as much for failures. The
  // last columns serve twice: new_text is the replacement and then the text added at either end,
  // so the form feed case also tests a refused add.
  const struct {
    const char* what;
    std::string package;
    std::string old_text;  // the keyword, also the text added
    std::string new_text;
  } cases[] = {
      {"hits in paragraphs", simple, "key", "值"},
      {"no hit", simple, "none", "x"},
      {"empty keyword", simple, "", "x"},
      {"split over runs", make_docx_body(para(run("Hel", "<w:b/>") + run("lo")) + SECTION), "Hello",
       "\tBye\v"},
      {"across cell paragraphs", cells, "b\nc", "X"},
      {"only tables", make_docx_body(table(row(cell(text_para("key"))))), "key", ""},
      {"empty body", make_docx_body(""), "key", "x"},
      {"UTF-16 part", make_docx(utf16), "key", "word"},
      {"new text XML cannot hold", simple, "key", "\f"},
      {"keyword that is not UTF-8", simple, "\xED\xA0\x80", "x"},
      {"not a package", "key, just text", "key", "x"},
  };
  const TempDir dir;
  const fs::path path = dir / "doc.docx";
  for (const auto& c : cases) {
    write_file(path, c.package);
    EXPECT_EQ(docx_text_from_bytes(c.package), _docx_get_text(path)) << c.what;
    EXPECT_EQ(docx_count_hits_in_bytes(c.package, c.old_text), _docx_count_hits(path, c.old_text))
        << c.what;

    const auto from_bytes = docx_replace_in_bytes(c.package, c.old_text, c.new_text);
    const auto from_file = _docx_replace(path, c.old_text, c.new_text);
    // Both ways must agree on success first; the lines below then read both values on the strength
    // of one check.
    ASSERT_EQ(from_bytes.has_value(), from_file.has_value()) << c.what;
    if (from_file) {
      EXPECT_EQ(from_bytes->hits, *from_file) << c.what;
      EXPECT_EQ(from_bytes->package.empty(), *from_file == 0) << c.what;
    }
    // With a hit the file must hold exactly the bytes that the other function returned. With no
    // hit or a refusal it must still hold the input.
    EXPECT_EQ(read_file(path), from_file.value_or(0) > 0 ? from_bytes->package : c.package)
        << c.what;

    for (const bool at_start : {true, false}) {
      // The file is reset for each end. Otherwise the second add would work on the result of the
      // first, while the bytes function starts from the original package.
      write_file(path, c.package);
      const auto added_bytes = docx_add_in_bytes(c.package, c.new_text, at_start);
      EXPECT_EQ(added_bytes.has_value(), _docx_add(path, c.new_text, at_start)) << c.what;
      EXPECT_EQ(read_file(path), added_bytes.value_or(c.package)) << c.what << " " << at_start;
    }
  }
}

// A stop requested during a long replace or count ends it with JobStopped, from files and
// from bytes alike, and the file is left as it was.
TEST(DocxFiles, StopEndsALongReplaceAndLeavesTheFile) {
  std::string many;
  // The number of hits is tied to STOP_CHECK_HITS, so the work stays long in proportion if that
  // constant changes.
  for (std::size_t i = 0; i < 3 * STOP_CHECK_HITS; ++i) many += "key ";
  const std::string package = make_docx_body(text_para(many));
  const TempDir dir;
  const fs::path path = dir / "many.docx";
  write_file(path, package);

  StopFlag flag;
  {
    // The flag is not passed to the calls: the scope makes it apply to the work done while it
    // lives. Counting first with the flag unset shows that it is the flag, and not the scope, that
    // ends the work.
    const StopScope scope(flag);
    ASSERT_EQ(docx_count_hits_in_bytes(package, "key"), 3 * STOP_CHECK_HITS)
        << "a scope whose flag is not set changes nothing";
    flag.set();
    EXPECT_THROW(_docx_replace(path, "key", "value"), JobStopped);
    EXPECT_THROW(docx_replace_in_bytes(package, "key", "value"), JobStopped);
    EXPECT_THROW(_docx_count_hits(path, "key"), JobStopped);
    EXPECT_THROW(docx_count_hits_in_bytes(package, "key"), JobStopped);
  }
  EXPECT_EQ(read_file(path), package);
  // One entry in the folder means that the stopped replace left no temporary file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  // The flag is still set at this point, but its scope has ended, so the same call now runs to its
  // end and finds the full number of hits.
  EXPECT_EQ(_docx_replace(path, "key", "value"), 3 * STOP_CHECK_HITS) << "outside the scope";
}

}  // namespace
}  // namespace tessivo
