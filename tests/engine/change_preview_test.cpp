// The change preview against what the run really writes: its "after" lines are the exported
// file's lines, its failures the run's own reasons.
#include "engine/change_preview.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "docx_pieces.h"
#include "engine/codecs.h"
#include "engine/docx_text.h"
#include "engine/platform.h"
#include "engine/stop_point.h"
#include "engine/text_files.h"
#include "job_run.h"

namespace tessivo {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// The matcher a run makes for `settings`.
KeywordMatcher matcher_for(const JobSettings& settings) {
  // Only these two operations search the text. An add, and also "find", gets a matcher built from
  // empty text and default options, so find_text and match have no effect for them.
  const bool replaces = settings.operation == MODE_REPLACE || settings.operation == MODE_DELETE;
  return replaces ? KeywordMatcher(settings.find_text, settings.match)
                  : KeywordMatcher({}, MatchOptions());
}

// The lines of `text`.
std::vector<std::string> lines_of(std::string_view text) {
  // Splits on LF alone and never returns an empty vector. The part after a final break counts as a
  // line of its own: "a\nb\n" gives "a", "b" and "", and empty text gives one empty line.
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    // With no further LF, npos is passed as the count, which takes the rest of the text. Computing
    // end - start there would rely on wrapped arithmetic.
    lines.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return lines;
    start = end + 1;
  }
}

// `count` lines of `lines` from the 1-based `number`, joined by LF; "" past the end.
std::string lines_from(const std::vector<std::string>& lines, std::size_t number,
                       std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    // Tested for each line, so a range that starts inside the text but ends beyond it gives the
    // marker and not a shortened result. Number 0 is caught first, because number - 1 would wrap
    // around. The marker differs from an empty line, so a wrong number cannot pass as a match for
    // one.
    if (number == 0 || number - 1 + i >= lines.size()) return "<past the end>";
    if (i > 0) out += '\n';
    out += lines[number - 1 + i];
  }
  return out;
}

// The segments of `line` of one kind, joined by '|'.
std::string marked(const PreviewLine& line, PreviewSegment::Kind kind) {
  // The bar goes in only once `out` holds something. One empty segment and no segment at all
  // therefore both give "", which is what the delete case expects for its inserted text.
  std::string out;
  for (const PreviewSegment& segment : line.segments) {
    if (segment.kind != kind) continue;
    if (!out.empty()) out += '|';
    out += segment.text;
  }
  return out;
}

// The preview leaves a byte-order mark out of its lines, so the decoded texts must lose theirs
// before the two are compared. The mark is three bytes in UTF-8, and only one at the very start is
// removed.
std::string without_bom(std::string text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  return text;
}

// `with` fills both the replacement and the added text, so a case table needs a single column for
// either; the operation decides which one counts. The options for matching stay at their defaults
// until the caller sets them.
JobSettings settings_of(const fs::path& root, std::string_view operation, std::string_view find,
                        std::string_view with) {
  JobSettings settings = testing::settings_for(root);
  settings.operation = std::string(operation);
  settings.find_text = std::string(find);
  settings.replace_text = std::string(with);
  settings.add_text = std::string(with);
  settings.backup = false;
  return settings;
}

// Each case is previewed and then really run with the same settings. The preview's hits, encoding
// and operation name are held against the run's result, and every line it shows is looked up by
// its number in the decoded source or exported file. The expected removed and inserted texts are
// written out by hand, so a mistake shared by preview and run still shows.
TEST(ChangePreview, AfterLinesAreTheExportedLines) {
  using Kind = PreviewSegment::Kind;
  const std::string gbk_text =
      "第一行：这是用国标编码保存的中文文件，用来检查预览。\n旧公司名称位于第二行。\n"
      "第三行没有。\n最后一行也写着旧公司名称和旧公司名称。\n";
  MatchOptions regex;
  regex.regex = true;
  MatchOptions caseless;
  caseless.match_case = false;
  // The keyword is split between a bold run, "旧公", and the next one, which starts with "司名称", so
  // it is found only if the runs of a paragraph are searched as one text. The body ends with a
  // table, which the add end case relies on.
  const std::string split_runs =
      "<w:p><w:r><w:t>第一段</w:t></w:r></w:p>"
      "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>旧公</w:t></w:r><w:r><w:t xml:space=\"preserve\">司名称 "
      "在</w:t></w:r><w:r><w:t>中间</w:t></w:r></w:p>"
      "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>表格里的旧公司名称</w:t></w:r></w:p></w:tc></w:tr></w:tbl>";
  // The mirror image: the body opens with a table and ends with a paragraph. Text added at the
  // start has no paragraph to join there, so its expected mark includes a break, "开头\n", while
  // text added at the end joins the last paragraph and is marked without one.
  const std::string table_first =
      "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>表格里的旧公司名称</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
      "<w:p><w:r><w:t>第二段</w:t></w:r></w:p><w:p><w:r><w:t>旧公司名称在末段</w:t></w:r></w:p>";
  // One hit in each of two paragraphs. The replacement used with it holds a vertical tab, a tab
  // and a line feed; in the preview the vertical tab reads as LF, so "X\vY\tZ\nW" is expected as
  // "X\nY\tZ\nW".
  const std::string two_hits =
      "<w:p><w:r><w:t xml:space=\"preserve\">甲 key 乙</w:t></w:r></w:p>"
      "<w:p><w:r><w:t xml:space=\"preserve\">丙 key</w:t></w:r></w:p>";
  const struct {
    const char* name;
    std::string file;
    std::string bytes;
    std::string operation;
    std::string find;
    std::string with;
    MatchOptions match;
    std::vector<std::string> removed;  // every removed segment of the before lines, in order
    // Like `removed`, one string for each entry of the preview, with the marked segments of that
    // line joined by '|'.
    std::vector<std::string> inserted;
  } cases[] = {
      {"utf-8",
       "a.txt",
       "第一行\n旧公司名称在这里\n尾行 旧公司名称 x 旧公司名称\n",
       "replace",
       "旧公司名称",
       "新公司",
       {},
       {"旧公司名称", "旧公司名称|旧公司名称", "旧公司名称|旧公司名称"},
       {"新公司", "新公司|新公司", "新公司|新公司"}},
      {"gbk",
       "g.txt",
       encode_text(gbk_text, "gbk"),
       "replace",
       "旧公司名称",
       "新名称",
       {},
       {"旧公司名称", "旧公司名称|旧公司名称", "旧公司名称|旧公司名称"},
       {"新名称", "新名称|新名称", "新名称|新名称"}},
      {"bom",
       "b.txt",
       "\xEF\xBB\xBF"
       "key first\nthen key\n",
       "replace",
       "key",
       "KEY",
       {},
       {"key", "key"},
       {"KEY", "KEY"}},
      {"crlf delete",
       "c.txt",
       "a key b\r\nkey\r\nend",
       "delete",
       "key",
       "",
       {},
       {"key", "key"},
       {"", ""}},
      {"a break added",
       "n.txt",
       "one key two\nlast key\n",
       "replace",
       "key",
       "X\nY",
       {},
       {"key", "key"},
       {"X\nY", "X\nY"}},
      {"regex groups",
       "r.txt",
       "2024年 and 1999年\n",
       "replace",
       "(\\d+)年",
       "$1 年",
       regex,
       {"2024年|1999年", "2024年|1999年"},
       {"2024 年|1999 年", "2024 年|1999 年"}},
      {"ignore case",
       "i.txt",
       "Tessivo TESSIVO\n",
       "replace",
       "tessivo",
       "T",
       caseless,
       {"Tessivo|TESSIVO", "Tessivo|TESSIVO"},
       {"T|T", "T|T"}},
      {"docx split runs",
       "d.docx",
       testing::make_docx_body(split_runs),
       "replace",
       "旧公司名称",
       "新公司",
       {},
       {"旧公司名称", "旧公司名称"},
       {"新公司", "新公司"}},
      {"docx regex",
       "e.docx",
       testing::make_docx_body(split_runs),
       "replace",
       "旧(公司)名称",
       "新$1",
       regex,
       {"旧公司名称", "旧公司名称"},
       {"新公司", "新公司"}},
      {"docx regex beside a footnote reference, which ends a run of text",
       "f.docx",
       testing::make_docx_body("<w:p><w:r><w:t xml:space=\"preserve\">a b</w:t></w:r><w:r>"
                               "<w:footnoteReference w:id=\"1\"/></w:r><w:r>"
                               "<w:t xml:space=\"preserve\">b a</w:t></w:r></w:p>"),
       "replace",
       "b.?",
       "X",
       regex,
       {"b|b ", "b|b "},
       {"X|X", "X|X"}},
      {"add start",
       "s.txt",
       "\xEF\xBB\xBF"
       "first\nsecond\n",
       "add_start",
       "",
       "前言\n",
       {},
       {""},
       {"前言\n"}},
      {"add end", "e.txt", "第一行\n最后一行\n", "add_end", "", "附注", {}, {""}, {"附注"}},
      {"docx table first",
       "f.docx",
       testing::make_docx_body(table_first),
       "replace",
       "旧公司名称",
       "新公司",
       {},
       {"旧公司名称", "旧公司名称"},
       {"新公司", "新公司"}},
      {"docx break, tab and line feed in the replacement",
       "v.docx",
       testing::make_docx_body(two_hits),
       "replace",
       "key",
       "X\vY\tZ\nW",
       {},
       {"key", "key"},
       {"X\nY\tZ\nW", "X\nY\tZ\nW"}},
      {"docx add start before a table",
       "a.docx",
       testing::make_docx_body(table_first),
       "add_start",
       "",
       "开头",
       {},
       {""},
       {"开头\n"}},
      {"docx add start",
       "s.docx",
       testing::docx_with("正文"),
       "add_start",
       "",
       "开头",
       {},
       {""},
       {"开头"}},
      {"docx add end after a table",
       "t.docx",
       testing::make_docx_body(split_runs),
       "add_end",
       "",
       "结尾",
       {},
       {""},
       {"\n结尾"}},
      {"docx add end",
       "u.docx",
       testing::make_docx_body(table_first),
       "add_end",
       "",
       "结尾",
       {},
       {""},
       {"结尾"}},
  };
  for (const auto& c : cases) {
    const bool docx = c.file.ends_with(".docx");
    // Passed over and not failed, so a build without the DOCX component still checks the plain
    // text cases.
    if (docx && !HAS_DOCX) continue;
    testing::TempDir dir;
    const fs::path src = dir / "src";
    write_file(src / c.file, c.bytes);
    JobSettings settings = settings_of(src, c.operation, c.find, c.with);
    // Must be set before matcher_for reads the settings. The run gets the same object, so both
    // sides search with the same options.
    settings.match = c.match;
    const ChangePreview preview = preview_changes(src / c.file, settings, matcher_for(settings));
    const testing::JobRun run = testing::checked_run(settings, src);
    // An assertion that ends the test, because front() on an empty result list would be undefined.
    ASSERT_EQ(run.summary.results.size(), 1u) << c.name;
    const ScanItem& item = run.summary.results.front();
    EXPECT_FALSE(preview.failure) << c.name << ": " << preview.failure.value_or("");
    EXPECT_EQ(preview.hits, item.hits) << c.name;
    EXPECT_EQ(preview.encoding, item.encoding) << c.name;
    EXPECT_EQ(preview.operation, mode_display_name(c.operation)) << c.name;
    // No case comes near the limit on shown hits, so the entries compared below are the complete
    // list.
    EXPECT_EQ(preview.more, 0u) << c.name;

    const std::string exported = read_file(item.path);
    // A DOCX document's lines are its blocks as they stand in the document.
    const DocxParts parts = DocxParts::body;
    const DocxOrder order = DocxOrder::document;
    // The text before comes from the case's own bytes and not from the disk, so nothing the run
    // does to its folders can affect it.
    const std::string before_text =
        docx ? *docx_text_from_bytes(c.bytes, parts, order) : decode_file_bytes(c.bytes)->text;
    // The exported bytes are read in the encoding the run reported, not one detected afresh from
    // the changed text.
    const std::string after_text = docx ? *docx_text_from_bytes(exported, parts, order)
                                        : read_text_bytes(exported, item.encoding)->text;
    const std::vector<std::string> before_lines = lines_of(without_bom(before_text));
    const std::vector<std::string> after_lines = lines_of(without_bom(after_text));
    std::vector<std::string> removed;
    std::vector<std::string> inserted;
    for (const PreviewEntry& entry : preview.entries) {
      const std::string before = entry.before.text();
      const std::string after = entry.after.text();
      const auto breaks = [](const std::string& text) {
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
      };
      EXPECT_EQ(before, lines_from(before_lines, entry.before.number, breaks(before))) << c.name;
      EXPECT_EQ(after, lines_from(after_lines, entry.after.number, breaks(after))) << c.name;
      removed.push_back(marked(entry.before, Kind::removed));
      inserted.push_back(marked(entry.after, Kind::inserted));
    }
    EXPECT_EQ(removed, c.removed) << c.name;
    EXPECT_EQ(inserted, c.inserted) << c.name;
  }
}

// A DOCX document's lines are numbered as its blocks stand, cells among paragraphs, and the
// parts after the body (with the parts option) after it; a break a replacement writes moves the
// lines after it on.
TEST(ChangePreview, DocxLinesAreNumberedWhereTheyStand) {
  // The skip returns from the test, so nothing below runs without the component.
  if (!HAS_DOCX) GTEST_SKIP() << "the DOCX component is not built in";
  using testing::cell;
  using testing::row;
  using testing::table;
  using testing::text_para;
  testing::StorySection section;
  section.body = text_para("key 1") + "<w:sdt><w:sdtPr/><w:sdtContent>" + text_para("key 2") +
                 "</w:sdtContent></w:sdt>" + table(row(cell(text_para("key 3")))) +
                 text_para("key 4");
  section.header = text_para("key 5");
  const struct {
    const char* what;
    std::string package;
    bool all_parts;
    std::string with;
    std::vector<std::size_t> before;  // the numbers of the entries' lines before
    std::vector<std::size_t> after;   // and after
  } cases[] = {
      {"a cell second",
       testing::make_docx_body(text_para("x") + table(row(cell(text_para("key")))) +
                               text_para("key")),
       false,
       "new",
       {2, 3},
       {2, 3}},
      {"cells row by row between paragraphs",
       testing::make_docx_body(
           table(row(cell(text_para("key")) + cell(text_para("y"))) + row(cell(text_para("key")))) +
           text_para("key")),
       false,
       "new",
       {1, 3, 4},
       {1, 3, 4}},
      {"a break written before a cell",
       testing::make_docx_body(text_para("key") + table(row(cell(text_para("key"))))),
       false,
       "a\vb",
       {1, 2},
       {1, 3}},
      {"all parts: a content control, a table, then the header",
       testing::make_story_docx({section}),
       true,
       "new",
       {1, 2, 3, 4, 5},
       {1, 2, 3, 4, 5}},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    write_file(dir / "d.docx", c.package);
    JobSettings settings = settings_of(dir.path(), "replace", "key", c.with);
    settings.docx_all_parts = c.all_parts;
    const ChangePreview preview = preview_changes(dir / "d.docx", settings, matcher_for(settings));
    EXPECT_FALSE(preview.failure) << c.what << ": " << preview.failure.value_or("");
    std::vector<std::size_t> before;
    std::vector<std::size_t> after;
    for (const PreviewEntry& entry : preview.entries) {
      before.push_back(entry.before.number);
      after.push_back(entry.after.number);
    }
    // Comparing whole vectors also checks how many entries there are and their order.
    EXPECT_EQ(before, c.before) << c.what;
    EXPECT_EQ(after, c.after) << c.what;
  }
}

// Covers the two limits on what is shown: the number of entries, and the length of text on each
// side of a hit. All the text is ASCII, so sizes in bytes equal the character counts used here.
TEST(ChangePreview, ShowsTheFirstHitsAndClipsLongLines) {
  testing::TempDir dir;
  std::string text;
  // 250 hits on one line of 1000 characters; with the one on the second line the file has 251. The
  // total must count them all, although the entries stop at the limit and leave 51 over.
  for (int i = 0; i < 250; ++i) text += "key ";
  const std::string padding(100, 'x');
  text += "\n" + padding + "key" + padding + "\n";
  write_file(dir / "a.txt", text);
  const JobSettings settings = settings_of(dir.path(), "replace", "key", "new");
  const ChangePreview preview = preview_changes(dir / "a.txt", settings, matcher_for(settings));
  EXPECT_EQ(preview.hits, 251u);
  ASSERT_EQ(preview.entries.size(), PREVIEW_HIT_LIMIT);
  EXPECT_EQ(preview.more, 51u);
  // Hit 100 of the first line: 60 characters each side, the rest clipped.
  const PreviewLine& line = preview.entries[99].before;
  EXPECT_EQ(line.number, 1u);
  EXPECT_TRUE(line.text().starts_with(PREVIEW_ELLIPSIS)) << line.text();
  EXPECT_TRUE(line.text().ends_with(PREVIEW_ELLIPSIS)) << line.text();
  EXPECT_EQ(line.text().size(), 2 * PREVIEW_ELLIPSIS.size() + 60 + 3 + 60) << line.text();
  // Every hit inside the clipped line is marked, not only its own.
  std::size_t marks = 0;
  // The keyword repeats every 4 characters, so hit 100 covers positions 396 to 398 and 60
  // characters on each side reach from 336 to 458. Position 336 is the start of a keyword and 458
  // the end of one, so 15 whole hits fit on either side: 15 + 1 + 15 = 31.
  for (const PreviewSegment& segment : line.segments) {
    marks += segment.kind == PreviewSegment::Kind::removed;
  }
  EXPECT_EQ(marks, 31u) << line.text();

  // A long line clipped on both sides, and a short one not at all.
  write_file(dir / "b.txt", padding + "key" + padding + "\nkey\n");
  // The settings are reused; only the file differs. The 100 characters on each side of the hit are
  // cut to 60, and the second line is short enough to appear whole, without an ellipsis.
  const ChangePreview clipped = preview_changes(dir / "b.txt", settings, matcher_for(settings));
  ASSERT_EQ(clipped.entries.size(), 2u);
  EXPECT_EQ(clipped.entries[0].after.text(), std::string(PREVIEW_ELLIPSIS) + std::string(60, 'x') +
                                                 "new" + std::string(60, 'x') +
                                                 std::string(PREVIEW_ELLIPSIS));
  EXPECT_EQ(clipped.entries[1].before.text(), "key");
  EXPECT_EQ(clipped.entries[1].before.number, 2u);
}

// An add shows the line the text joins, before and after, never the file's last line break as a
// line of its own; CR LF reads as LF and a byte-order mark stays out of view.
TEST(ChangePreview, AnAddShowsTheLineItJoins) {
  const struct {
    const char* name;
    std::string bytes;
    const char* operation;
    std::string add;
    std::string before;
    std::size_t before_number;
    std::string after;
    std::size_t after_number;
  } cases[] = {
      {"end after a final break", "first\nlast\n", "add_end", "X", "last", 2, "last\nX", 2},
      {"end after a final CR LF", "first\r\nlast\r\n", "add_end", "X", "last", 2, "last\nX", 2},
      {"end without any break", "only", "add_end", "X", "only", 1, "onlyX", 1},
      {"end of an empty file", "", "add_end", "X", "", 1, "X", 1},
      {"end of a file of breaks", "\n\n", "add_end", "X", "", 2, "\nX", 2},
      {"end, a text with its own break", "a\n", "add_end", "Note\n", "a", 1, "a\nNote\n", 1},
      {"end, a text repeating the last line", "ab\n", "add_end", "ab\n", "ab", 1, "ab\nab\n", 1},
      {"end, nothing added", "a\nb\n", "add_end", "", "b", 2, "b", 2},
      {"start before a first break", "\nsecond\n", "add_start", "X", "", 1, "X", 1},
      {"start of a line", "first\nsecond\n", "add_start", "X", "first", 1, "Xfirst", 1},
      {"start, a text with its own break", "first\r\nsecond\r\n", "add_start", "Intro\n", "first",
       1, "Intro\nfirst", 1},
      {"start after a byte-order mark",
       "\xEF\xBB\xBF"
       "first\n",
       "add_start", "X", "first", 1, "Xfirst", 1},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    write_file(dir / "a.txt", c.bytes);
    const JobSettings settings = settings_of(dir.path(), c.operation, "", c.add);
    const ChangePreview preview = preview_changes(dir / "a.txt", settings, matcher_for(settings));
    // The message is evaluated only when the assertion fails, which is when there is a failure to
    // dereference.
    ASSERT_FALSE(preview.failure) << c.name << ": " << *preview.failure;
    ASSERT_EQ(preview.entries.size(), 1u) << c.name;
    const PreviewEntry& entry = preview.entries.front();
    EXPECT_EQ(entry.before.text(), c.before) << c.name;
    EXPECT_EQ(entry.before.number, c.before_number) << c.name;
    // An add takes nothing away, so the line before carries no removed mark.
    EXPECT_EQ(marked(entry.before, PreviewSegment::Kind::removed), "") << c.name;
    EXPECT_EQ(entry.after.text(), c.after) << c.name;
    EXPECT_EQ(entry.after.number, c.after_number) << c.name;
    // The mark covers the added text with its own breaks, but not a break the file already had: in
    // "last\nX" only "X" is marked.
    EXPECT_EQ(marked(entry.after, PreviewSegment::Kind::inserted), c.add) << c.name;
  }
}

// The preview fails a file exactly when the run does, with the run's reason. A GBK file is
// written as GBK also where the detector reads it as GB18030, so an emoji fails it either way.
TEST(ChangePreview, FilesTheRunFailsOnGiveItsReason) {
  const std::string gbk = encode_text(
      "这是一个用国标编码保存的中文文件，里面有关键词旧公司名称，还有一些别的文字。\n", "gbk");
  const struct {
    const char* name;
    std::string file;
    std::string bytes;
    std::string find;
    std::string with;
    // Depends on the build for some cases: without the encoding detector the ASCII file is
    // expected to take the Chinese replacement.
    bool fails;
  } cases[] = {
      {"gbk and an emoji", "g.txt", gbk, "旧公司名称", "新😀", true},
      {"ascii cannot hold chinese", "a.txt", "plain key text", "key", "新", HAS_CHARDET},
      {"not a zip", "d.docx", "PK not really a zip 旧公司名称", "旧公司名称", "新", HAS_DOCX},
      {"xml cannot hold a control character", "x.docx", testing::docx_with("旧公司名称"),
       "旧公司名称", std::string("bad\x01", 4), HAS_DOCX},
      {"main part twice", "t.docx", testing::make_twin_main_part_docx("旧公司名称", "别的"),
       "旧公司名称", "新", HAS_DOCX},
  };
  for (const auto& c : cases) {
    if (!HAS_DOCX && c.file.ends_with(".docx")) continue;
    testing::TempDir dir;
    const fs::path src = dir / "src";
    write_file(src / c.file, c.bytes);
    const JobSettings settings = settings_of(src, "replace", c.find, c.with);
    const ChangePreview preview = preview_changes(src / c.file, settings, matcher_for(settings));
    const testing::JobRun run = testing::checked_run(settings, src);
    EXPECT_EQ(preview.failure.has_value(), c.fails)
        << c.name << ": " << preview.encoding << " " << preview.failure.value_or("");
    // A failed file leaves no result and a successful one does, so this ties the preview's verdict
    // to the run's and not only to the table.
    EXPECT_EQ(run.summary.results.empty(), c.fails) << c.name;
    if (!c.fails) {
      EXPECT_FALSE(preview.entries.empty()) << c.name;
      continue;
    }
    EXPECT_TRUE(preview.entries.empty()) << c.name;
    // A failing file must be logged exactly once; the assertion also guards the front() below.
    ASSERT_EQ(run.texts(MSG_LOG).size(), 1u) << c.name;
    // The search below falls back to "?" when the preview has no reason. An empty string would be
    // found in any line and let the check pass.
    const std::string line = run.texts(MSG_LOG).front();
    // The run's line ends with the same reason, after "-> " or in its brackets.
    EXPECT_NE(line.find(preview.failure.value_or("?")), std::string::npos)
        << c.name << ": " << line << " / " << preview.failure.value_or("");
  }
}

// The preview tells which line separators the run rewrites, and nothing when it keeps them, when
// the file has only the platform's, or when the run writes no text file.
TEST(ChangePreview, TellsHowTheRunChangesLineSeparators) {
  // The run writes the platform's separator unless told to keep the file's own, so most expected
  // texts come in two forms, chosen by this flag.
  const bool lf_platform = platform::line_separator() == "\n";
  const std::string gbk_crlf = encode_strict(
      "这是一个用国标编码保存的中文文件，里面有关键词key，还有一些别的文字。\r\n", "gbk");
  const struct {
    const char* label;
    const char* file;
    std::string bytes;
    const char* with;
    bool keep;
    // Names only the separators that really change, and is empty when none do. For
    // "key\r\nx\ry\r\n" an LF platform rewrites both kinds, "CR LF、CR → LF", while a CR LF
    // platform rewrites only the lone CR, "CR → CR LF".
    std::string change;
  } cases[] = {
      {"CR LF", "a.txt", "key\r\nx\r\n", "new", false, lf_platform ? "CR LF → LF" : ""},
      {"LF", "a.txt", "key\nx\n", "new", false, lf_platform ? "" : "LF → CR LF"},
      {"CR LF and lone CR", "a.txt", "key\r\nx\ry\r\n", "new", false,
       lf_platform ? "CR LF、CR → LF" : "CR → CR LF"},
      {"all three", "a.txt", "key\r\nx\ny\r", "new", false,
       lf_platform ? "CR LF、CR → LF" : "LF、CR → CR LF"},
      {"no line break", "a.txt", "key", "new", false, ""},
      {"kept", "a.txt", "key\r\nx\ny\r", "new", true, ""},
      {"no hit", "a.txt", "nothing\r\n", "new", false, ""},
      {"the run fails it", "g.txt", gbk_crlf, "新😀", false, ""},
      {"DOCX", "d.docx", testing::docx_with("key"), "new", false, ""},
  };
  for (const auto& c : cases) {
    // Wrapped in a string_view because the field is a plain C string, which has no ends_with.
    if (!HAS_DOCX && std::string_view(c.file).ends_with(".docx")) continue;
    testing::TempDir dir;
    write_file(dir / c.file, c.bytes);
    JobSettings settings = settings_of(dir.path(), "replace", "key", c.with);
    settings.keep_line_breaks = c.keep;
    const ChangePreview preview = preview_changes(dir / c.file, settings, matcher_for(settings));
    EXPECT_EQ(preview.line_breaks_change, c.change) << c.label;
  }
}

// Finding nothing is no failure: the preview is then empty with zero hits. A file that cannot be
// read is one, and is reported through `failure` and not thrown.
TEST(ChangePreview, NothingToChangeShowsNothing) {
  testing::TempDir dir;
  write_file(dir / "a.txt", "nothing here\n");
  const struct { const char* operation; } cases[] = {{"replace"}, {"delete"}, {"find"}};
  for (const auto& c : cases) {
    const JobSettings settings = settings_of(dir.path(), c.operation, "key", "x");
    const ChangePreview preview = preview_changes(dir / "a.txt", settings, matcher_for(settings));
    EXPECT_FALSE(preview.failure) << c.operation;
    EXPECT_TRUE(preview.entries.empty()) << c.operation;
    EXPECT_EQ(preview.hits, 0u) << c.operation;
  }
  const JobSettings settings = settings_of(dir.path(), "replace", "key", "x");
  // This file is never created. The matcher and settings are valid, so the missing file is the
  // only cause of the failure.
  const ChangePreview missing = preview_changes(dir / "gone.txt", settings, matcher_for(settings));
  // Compared as an optional, so a preview without a failure fails the check and is not
  // dereferenced.
  EXPECT_EQ(missing.failure, std::optional<std::string>("无法读取"));
}

TEST(ChangePreview, AStopEndsThePreview) {
  testing::TempDir dir;
  std::string text;
  for (int i = 0; i < 400000; ++i) text += "key and more text\n";
  write_file(dir / "a.txt", text);
  const JobSettings settings = settings_of(dir.path(), "replace", "key", "new");
  // Built outside the checked expression, so the expected exception can come only from the preview
  // itself.
  const KeywordMatcher matcher = matcher_for(settings);
  StopFlag stop;
  // Set before the preview starts, so the outcome does not depend on timing. The flag is not an
  // argument of preview_changes; it takes effect through the scope object, which has to stay alive
  // during the call.
  stop.set();
  const StopScope scope(stop);
  EXPECT_THROW(preview_changes(dir / "a.txt", settings, matcher), JobStopped);
}

}  // namespace
}  // namespace tessivo
