// The scan and run jobs with the matching options: ignoring case, whole words and regular
// expressions, over text files in several encodings and DOCX documents with split runs.
#include <gtest/gtest.h>

#include <algorithm>

#include "docx_pieces.h"
#include "engine/codecs.h"
#include "engine/docx_text.h"
#include "engine/keyword_match.h"
#include "engine/path_terms.h"
#include "engine/platform.h"
#include "engine/run_job.h"
#include "engine/scan_job.h"
#include "job_run.h"
#include "support/temp_dir.h"

namespace tessivo {
namespace {

namespace fs = std::filesystem;
using testing::checked_run;
using testing::JobRun;
using testing::make_docx_body;
using testing::read_file;
using testing::run_job;
using testing::settings_for;
using testing::sorted;
using testing::TempDir;
using testing::write_file;

// Runs the scan and run jobs on small files written to a temporary folder and checks the hit
// counts, the posted log lines and the exported copies. A test writes its sources under `src`,
// points the settings at `src` and `out`, and sets the match options and find text. Where it scans
// first, the same settings then get an operation and go to checked_run, so both jobs search with
// identical options. An exported copy is looked up in `out` under its source's name.
MatchOptions options(bool match_case, bool whole_word, bool regex) {
  MatchOptions made;
  made.match_case = match_case;
  made.whole_word = whole_word;
  made.regex = regex;
  return made;
}

// The arguments are match case, whole word and regex, in that order. Ignoring case means passing
// false first, which is why ALL_THREE begins with false although it turns on all three behaviours.
const MatchOptions IGNORE_CASE = options(false, false, false);
const MatchOptions WHOLE_WORD = options(true, true, false);
const MatchOptions REGEX = options(true, false, true);
const MatchOptions ALL_THREE = options(false, true, true);

// The lines a job posted, for a failure message.
std::string posted(const JobRun& run) {
  // Each line gets its newline in front, so the list starts below the text of the failure message;
  // a job that posted nothing gives an empty string.
  std::string out;
  for (const std::string& line : run.lines()) out += "\n  " + line;
  return out;
}

// The bytes of `text` in `encoding`, after a byte-order mark when `marked`.
std::string encoded(std::string_view text, std::string_view encoding, bool marked = false) {
  // The mark is encoded in the same encoding as the text, so it comes out as FF FE for UTF-16LE
  // and FE FF for UTF-16BE.
  return (marked ? encode_strict("\uFEFF", encoding) : std::string()) +
         encode_strict(text, encoding);
}

// A text file's scan count and its exported copy, with one option set or another.
TEST(MatchingJobs, TextFilesInEveryEncoding) {
  struct Case {
    const char* name;
    MatchOptions match;
    const char* encoding;  // "" for UTF-8
    bool marked;
    const char* text;
    const char* find;
    const char* replace;
    std::size_t hits;
    const char* exported;
  };
  // Some hit counts follow from less obvious rules. "ß" folds to "ss", so "straße" finds both
  // "STRASSE" and "Straße" despite their different lengths. Han characters and the underscore
  // count as word characters, so "公司" inside "分公司" and "cat" in "cat_x" are no whole words. In a
  // regex replacement `$1` is a group, `$0` the whole match and `\$` a plain dollar: "2024年"
  // becomes "2024 年度$". "xitem3" and "ITEM4_" fail the whole-word test at one end each.
  const Case cases[] = {
      {"ignore case, ASCII", IGNORE_CASE, "", false, "Hello HELLO hello help", "hello", "hi", 3,
       "hi hi hi help"},
      {"ignore case, GBK", IGNORE_CASE, "GBK", false,
       "公司简介：ABC公司与abc集团长期合作，Abc 是我们最重要的客户之一，欢迎来访。", "abc", "XYZ",
       3, "公司简介：XYZ公司与XYZ集团长期合作，XYZ 是我们最重要的客户之一，欢迎来访。"},
      {"ignore case, full folding, UTF-16LE", IGNORE_CASE, "UTF-16LE", true, "STRASSE und Straße",
       "straße", "Weg", 2, "Weg und Weg"},
      {"whole word, Han as letters", WHOLE_WORD, "", false, "分公司 公司。公司的", "公司", "总部",
       1, "分公司 总部。公司的"},
      {"whole word, ASCII and connector punctuation", WHOLE_WORD, "", false,
       "cat concat cat_x cat.", "cat", "dog", 2, "dog concat cat_x dog."},
      {"regex with groups and a dollar, GBK", REGEX, "GBK", false,
       "本公司成立于2024年，并在2025年完成了第二轮融资，今后将继续扩大经营规模。", "(\\d+)年",
       "$1 年度\\$", 2,
       "本公司成立于2024 年度$，并在2025 年度$完成了第二轮融资，今后将继续扩大经营规模。"},
      {"regex, ignore case and whole word, UTF-16BE", ALL_THREE, "UTF-16BE", false,
       "Item1 item22 xitem3 ITEM4_", "item\\d+", "[$0]", 2, "[Item1] [item22] xitem3 ITEM4_"},
  };
  for (const Case& c : cases) {
    // Only the failure message uses this name; the branches below test the empty string itself.
    const std::string encoding = *c.encoding == '\0' ? "UTF-8" : c.encoding;
    TempDir dir;
    const fs::path file = dir / "src/a.txt";
    write_file(file,
               *c.encoding == '\0' ? std::string(c.text) : encoded(c.text, c.encoding, c.marked));
    JobSettings settings = settings_for(dir / "src", dir / "out");
    settings.match = c.match;
    settings.find_text = c.find;
    const JobRun scan = run_job(&_scan_worker, settings);
    // The size is asserted before results[0] is read, as an empty list would make that access
    // invalid. A failed assertion ends the whole test, so later cases do not run.
    ASSERT_EQ(scan.summary.results.size(), 1u) << c.name;
    EXPECT_EQ(scan.summary.results[0].hits, c.hits) << c.name;

    settings.operation = "replace";
    settings.replace_text = c.replace;
    const JobRun run = checked_run(settings, dir / "src");
    ASSERT_EQ(run.summary.results.size(), 1u) << c.name << ": " << posted(run);
    EXPECT_EQ(run.summary.results[0].hits, c.hits) << c.name;
    // The expected text is encoded like the source, mark included, so the comparison also proves
    // that the export keeps the file's encoding and its byte-order mark.
    const std::string expected =
        *c.encoding == '\0' ? std::string(c.exported) : encoded(c.exported, c.encoding, c.marked);
    // A plain comparison inside EXPECT_TRUE keeps the raw bytes out of the failure message, which
    // names the case and encoding instead.
    EXPECT_TRUE(read_file(dir / "out/a.txt") == expected) << c.name << " (" << encoding << ")";
  }
}

// A UTF-8 file's byte-order mark stands before its first line: `^` matches that line as in a
// file without the mark, and the copy keeps the mark.
TEST(MatchingJobs, LineAnchorsAfterAByteOrderMark) {
  const std::string nl(platform::line_separator());
  for (const MatchOptions& match : {REGEX, ALL_THREE}) {
    for (const bool marked : {false, true}) {
      const std::string what = std::string(marked ? "with" : "without") + " a mark, " +
                               (match.match_case ? "minding case" : "all three options");
      const std::string mark = marked ? "\uFEFF" : "";
      TempDir dir;
      write_file(dir / "src/a.txt", mark + "foo\nfoo");
      JobSettings settings = settings_for(dir / "src", dir / "out");
      settings.match = match;
      settings.find_text = "^foo";
      const JobRun scan = run_job(&_scan_worker, settings);
      ASSERT_EQ(scan.summary.results.size(), 1u) << what;
      EXPECT_EQ(scan.summary.results[0].hits, 2u) << what;

      settings.operation = "replace";
      settings.replace_text = "bar";
      const JobRun run = checked_run(settings, dir / "src");
      ASSERT_EQ(run.summary.results.size(), 1u) << what << ": " << posted(run);
      EXPECT_EQ(run.summary.results[0].hits, 2u) << what;
      std::string exported = mark;
      exported.append("bar").append(nl).append("bar");
      EXPECT_TRUE(read_file(dir / "out/a.txt") == exported) << what;
    }
  }
}

// A delete removes what a regex matches; `^` and `$` match at every line.
TEST(MatchingJobs, DeleteAndLineAnchors) {
  TempDir dir;
  write_file(dir / "src/a.txt", "# note one\ncode();\n  # note two");
  JobSettings settings = settings_for(dir / "src", dir / "out");
  settings.match = REGEX;
  // The first hit needs `$` to match before a line break, the second needs `^` to match after one;
  // anchors tied to the ends of the whole text would miss both comments.
  settings.find_text = "^\\s*#.*$";
  const JobRun scan = run_job(&_scan_worker, settings);
  ASSERT_EQ(scan.summary.results.size(), 1u);
  EXPECT_EQ(scan.summary.results[0].hits, 2u);
  settings.operation = "delete";
  const JobRun run = checked_run(settings, dir / "src");
  ASSERT_EQ(run.summary.results.size(), 1u);
  // The pattern takes the comments but not the line breaks next to them, so the result begins and
  // ends with one, compared in the platform's own form.
  const std::string nl(platform::line_separator());
  EXPECT_EQ(read_file(dir / "out/a.txt"), nl + "code();" + nl);
}

// Adding text uses no keyword: a find field that is no valid pattern does not stop it.
TEST(MatchingJobs, AddingIgnoresTheFindField) {
  TempDir dir;
  write_file(dir / "src/a.txt", "body");
  JobSettings settings = settings_for(dir / "src", dir / "out");
  settings.match = REGEX;
  // With the regex option on, this unclosed group could not be compiled, so the job can export
  // "body!" only if it does not insist on a valid pattern.
  settings.find_text = "(unclosed";
  settings.operation = "add_end";
  settings.add_text = "!";
  const JobRun run = checked_run(settings, dir / "src");
  ASSERT_EQ(run.summary.results.size(), 1u) << posted(run);
  EXPECT_EQ(read_file(dir / "out/a.txt"), "body!");
}

// In a DOCX document a match may span runs but never two paragraphs or cells; the replacement
// goes into the run holding the first matched character.
TEST(MatchingJobs, DocxMatchesStayInsideAParagraph) {
  if (!HAS_DOCX) GTEST_SKIP() << "needs the DOCX component";
  using testing::cell;
  using testing::para;
  using testing::row;
  using testing::table;
  // The first paragraph reads "HelLO world" over three runs. "ab" and "cd" follow twice, first as
  // body paragraphs and then as two paragraphs of one cell; the second cell splits "2024" and "年"
  // the same way.
  const std::string body =
      para(testing::run("Hel", "<w:b/>") + testing::run("LO wor") + testing::run("ld")) +
      para(testing::run("ab")) + para(testing::run("cd")) +
      table(row(cell(para(testing::run("ab")) + para(testing::run("cd"))) +
                cell(para(testing::run("2024")) + para(testing::run("年")))));
  struct Case {
    const char* name;
    MatchOptions match;
    const char* find;
    const char* replace;
    std::size_t hits;
    const char* text;  // the exported document's text, empty for no copy
  };
  // The two cases without hits would match if the search ran over the joined text, where "ab\ncd"
  // and "2024\n年" are adjacent. In the groups case `(L+)O\s(w)` takes "LO w" from "HelLO world",
  // and `$2$1` puts "wL" there, giving "HelwLorld".
  const Case cases[] = {
      {"ignore case across runs", IGNORE_CASE, "hello", "Bye", 1,
       "Bye world\nab\ncd\nab\ncd\n2024\n年"},
      {"regex never spans paragraphs", REGEX, "b\\s*c", "-", 0, ""},
      {"regex never spans the paragraphs of a cell", REGEX, "\\d+\\n年", "-", 0, ""},
      {"regex groups across runs", REGEX, "(L+)O\\s(w)", "$2$1", 1,
       "HelwLorld\nab\ncd\nab\ncd\n2024\n年"},
      {"whole word in each paragraph", WHOLE_WORD, "ab", "AB", 2,
       "HelLO world\nAB\ncd\nAB\ncd\n2024\n年"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir / "src/a.docx", make_docx_body(body));
    JobSettings settings = settings_for(dir / "src", dir / "out");
    settings.match = c.match;
    settings.find_text = c.find;
    const JobRun scan = run_job(&_scan_worker, settings);
    // A document without hits adds no entry to the results, rather than an entry with a count of
    // zero.
    ASSERT_EQ(scan.summary.results.size(), c.hits == 0 ? 0u : 1u) << c.name;
    if (c.hits > 0) {
      EXPECT_EQ(scan.summary.results[0].hits, c.hits) << c.name;
    }

    settings.operation = "replace";
    settings.replace_text = c.replace;
    const JobRun run = checked_run(settings, dir / "src");
    // Without hits there is neither a result nor an exported copy, so the case must end here,
    // before the checks that read both.
    if (c.hits == 0) {
      EXPECT_TRUE(run.summary.results.empty()) << c.name;
      EXPECT_FALSE(fs::exists(dir / "out/a.docx")) << c.name;
      continue;
    }
    ASSERT_EQ(run.summary.results.size(), 1u) << c.name << ": " << posted(run);
    EXPECT_EQ(run.summary.results[0].hits, c.hits) << c.name;
    EXPECT_EQ(docx_text_from_bytes(read_file(dir / "out/a.docx")), std::string(c.text)) << c.name;
  }
}

// The replacement keeps the formatting of the run where the match starts.
TEST(MatchingJobs, DocxReplacementTakesTheFirstRunsFormatting) {
  if (!HAS_DOCX) GTEST_SKIP() << "needs the DOCX component";
  using testing::para;
  TempDir dir;
  // The italic "x" keeps the match from starting in the paragraph's first run, so the test can
  // tell the run of the first matched character from the first run of all.
  write_file(dir / "src/a.docx",
             make_docx_body(para(testing::run("x", "<w:i/>") + testing::run("HEL", "<w:b/>") +
                                 testing::run("lo"))));
  JobSettings settings = settings_for(dir / "src", dir / "out");
  settings.match = IGNORE_CASE;
  settings.find_text = "hello";
  settings.operation = "replace";
  settings.replace_text = "Bye";
  const JobRun run = checked_run(settings, dir / "src");
  ASSERT_EQ(run.summary.results.size(), 1u);
  // The raw XML is read because the extracted text would not show which run, and so which
  // formatting, holds the replacement.
  const std::string document =
      testing::zip_entry(read_file(dir / "out/a.docx"), "word/document.xml");
  EXPECT_NE(document.find("<w:b/></w:rPr><w:t>Bye</w:t>"), std::string::npos) << document;
  // The "lo" in the last run belongs to the match and must be gone, not left behind the
  // replacement.
  EXPECT_EQ(document.find("lo<"), std::string::npos) << document;
}

// A pattern that backtracks without end fails its file with the reason once the file's time
// is up; the job goes on with the next file.
TEST(MatchingJobs, ARegexThatRunsOutOfTimeFailsOnlyItsFile) {
  TempDir dir;
  // The nested `+` in `(a+)+$` can split 40 letters in about 2^39 ways, and the "!" makes `$` fail
  // after each. In the other file "aaa" reaches the end of the text at once and is a single hit.
  write_file(dir / "src/a.txt", std::string(40, 'a') + "!");
  write_file(dir / "src/b.txt", "aaa");
  JobSettings settings = settings_for(dir / "src", dir / "out");
  settings.match = REGEX;
  settings.find_text = "(a+)+$";
  // The logs come in the walk's order, which the file system decides.
  const JobRun scan = run_job(&_scan_worker, settings);
  // The expected lines must stand in byte order, since the posted ones are sorted: in UTF-8 "命"
  // comes before "跳", and in the run below "处" before "已".
  EXPECT_EQ(sorted(scan.texts(MSG_LOG)),
            (std::vector<std::string>{"命中：" + display_path(dir / "src/b.txt") + "（1 处）",
                                      "跳过（" + std::string(MATCH_TIMED_OUT) + "）：" +
                                          display_path(dir / "src/a.txt")}));

  settings.operation = "replace";
  settings.replace_text = "x";
  const JobRun run = checked_run(settings, dir / "src");
  EXPECT_EQ(sorted(run.texts(MSG_LOG)),
            (std::vector<std::string>{
                "处理失败：" + display_path(dir / "src/a.txt") + " -> " + MATCH_TIMED_OUT,
                "已处理：" + display_path(dir / "src/b.txt") + "（已导出）"}));
  // A file that runs out of time leaves no copy in the output folder, not even an unchanged one.
  EXPECT_FALSE(fs::exists(dir / "out/a.txt"));
  EXPECT_EQ(read_file(dir / "out/b.txt"), "x");
}

// A DOCX document's matching takes the file's time limit once in the run as in the scan: the
// run counts as it replaces. a*a*b|c costs about n³/6 steps over n a's before the c.
TEST(MatchingJobs, ADocxRunMatchesWithinTheTimeTheScanTakes) {
  if (!HAS_DOCX) GTEST_SKIP() << "needs the DOCX component";
  const std::string heavy = "a*a*b|c";
  const std::string text = std::string(900, 'a') + "c";
  {
    // The text takes more than half the time limit and less than all of it.
    const KeywordMatcher matcher(heavy, REGEX);
    KeywordMatcher::Session session = matcher.session();
    ASSERT_EQ(session.count(text), 1u) << "a matching that fits the limit";
    ASSERT_THROW(session.count(text), MatchTimedOut) << "a matching that takes over half of it";
  }
  struct Case {
    const char* name;
    const char* find;
    std::string text;
    bool fits;
  };
  const Case cases[] = {
      {"over half the time", heavy.c_str(), text, true},
      {"more than all of it", "(a+)+$", std::string(40, 'a') + "!", false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir / "src/a.docx", testing::docx_with(c.text));
    const std::string shown = display_path(dir / "src/a.docx");
    JobSettings settings = settings_for(dir / "src", dir / "out");
    settings.match = REGEX;
    settings.find_text = c.find;
    const JobRun scan = run_job(&_scan_worker, settings);
    EXPECT_EQ(
        scan.texts(MSG_LOG),
        std::vector<std::string>{c.fits ? "命中：" + shown + "（1 处）"
                                        : "跳过（" + std::string(MATCH_TIMED_OUT) + "）：" + shown})
        << c.name;

    settings.operation = "replace";
    settings.replace_text = "x";
    const JobRun run = checked_run(settings, dir / "src");
    EXPECT_EQ(run.texts(MSG_LOG),
              std::vector<std::string>{c.fits ? "已处理：" + shown + "（已导出）"
                                              : "处理失败：" + shown + " -> " + MATCH_TIMED_OUT})
        << c.name;
    if (c.fits) {
      EXPECT_EQ(docx_text_from_bytes(read_file(dir / "out/a.docx")), std::string(900, 'a') + "x")
          << c.name;
    } else {
      EXPECT_FALSE(fs::exists(dir / "out/a.docx")) << c.name;
    }
  }
}

}  // namespace
}  // namespace tessivo
