// Keyword matching: the literal default, ignoring case, whole words, regular expressions, their
// replacements, pattern checks, the time limit and stop requests.
#include "engine/keyword_match.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/stop_point.h"
#include "engine/text_util.h"

namespace tessivo {
namespace {

using Spans = std::vector<std::pair<std::size_t, std::size_t>>;

MatchOptions make_options(bool match_case, bool whole_word, bool regex) {
  MatchOptions options;
  options.match_case = match_case;
  options.whole_word = whole_word;
  options.regex = regex;
  return options;
}

const MatchOptions IGNORE_CASE = make_options(false, false, false);
const MatchOptions WHOLE_WORD = make_options(true, true, false);
const MatchOptions REGEX = make_options(true, false, true);

Spans spans(const KeywordMatcher& matcher, std::string_view text) {
  Spans out;
  auto session = matcher.session();
  session.for_each(text, [&out](const Match& m) { out.emplace_back(m.begin, m.end); });
  EXPECT_EQ(session.count(text), out.size());
  return out;
}

Spans spans(std::string_view keyword, MatchOptions options, std::string_view text) {
  const KeywordMatcher matcher(keyword, options);
  return spans(matcher, text);
}

TEST(KeywordMatch, DefaultOptionsAreForEachOccurrence) {
  const struct {
    std::string keyword;
    std::string text;
  } cases[] = {
      {"ab", "ab aab abab"}, {"aa", "aaaaa"}, {"公司", "分公司公司"},
      {"😀", "x😀😀y"},         {"a", ""},       {"xyz", "xy"},
      {"AB", "ab AB"},       {"", "abc"},     {"\n", "a\r\nb\n"},
  };
  for (const auto& c : cases) {
    const KeywordMatcher matcher(c.keyword, MatchOptions{});
    Spans expected;
    for_each_occurrence(c.text, c.keyword, [&](std::size_t pos) {
      expected.emplace_back(pos, pos + c.keyword.size());
    });
    EXPECT_EQ(spans(matcher, c.text), expected) << c.keyword << " in " << c.text;
    auto session = matcher.session();
    EXPECT_EQ(session.count(c.text), count_occurrences(c.text, c.keyword));
    EXPECT_EQ(session.replace(c.text, "$1\\$"), replace_occurrences(c.text, c.keyword, "$1\\$"));
  }
}

TEST(KeywordMatch, EmptyKeywordHasNoMatchesInAnyMode) {
  for (int bits = 0; bits < 8; ++bits) {
    const MatchOptions options = make_options((bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0);
    EXPECT_TRUE(spans("", options, "abc 中文").empty()) << bits;
  }
}

TEST(KeywordMatch, IgnoringCaseComparesFullFoldings) {
  const struct {
    std::string keyword;
    std::string text;
    Spans matches;
  } cases[] = {
      {"abc", "xABCx aBc", {{1, 4}, {6, 9}}},
      {"STRASSE", "die straße", {{4, 11}}},
      {"straße", "STRASSE Strasse", {{0, 7}, {8, 15}}},
      {"ss", "ßSS", {{0, 2}, {2, 4}}},
      {"s", "ß", {}},                                  // half of ß's folding is not a character
      {"k", "\u212A K", {{0, 3}, {4, 5}}},             // the Kelvin sign folds to k
      {"\u0130", "i\u0307 \u0130", {{0, 3}, {4, 6}}},  // İ folds to i + combining dot
      {"i", "\u0130", {}},
      {"I", "\u0131", {}},                    // dotless ı folds to itself
      {"FI", "\uFB01 fi", {{0, 3}, {4, 6}}},  // the ligature folds to fi
      {"σας", "ΣΑΣ", {{0, 6}}},               // final sigma folds to σ
      {"中文a", "中文A中文a", {{0, 7}, {7, 14}}},
      {"😀ä", "x😀Ä", {{1, 7}}},
      {"aa", "AAA", {{0, 2}}},     // left to right, without overlaps
      {"abc", "ß ABC", {{3, 6}}},  // the exact folding of a text with ß
      {"ABC", "abc", {{0, 3}}},
      {"x", "", {}},
      // Caseless keywords, searched by their bytes unless another character folds to them.
      {"公司", "分公司 公司", {{3, 9}, {10, 16}}},
      {"\u0307", "\u0130 i\u0307", {{4, 6}}},
      {"\u02BCN", "\u0149", {{0, 2}}},  // ŉ folds to ʼn
      {"😀", "a😀", {{1, 5}}},
      // A match covers whole characters; there is no normalization (É is not E + U+0301).
      {"e", "\u00C9", {}},
      {"E\u0301", "e\u0301", {{0, 3}}},
      {"\u00C9", "e\u0301 \u00E9", {{4, 6}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(spans(c.keyword, IGNORE_CASE, c.text), c.matches) << c.keyword << " in " << c.text;
  }
}

TEST(KeywordMatch, IgnoringCaseAcrossSlicesOfALargeText) {
  // Matches placed around the borders of the slices a folded search works in: in a text folded
  // byte for byte, in one that needs the exact folding throughout, and in one that needs it only
  // around a few characters, where the slices change from one kind to the other.
  const struct {
    std::string filler;
    std::string now_and_then;
  } cases[] = {{"xy中 ", ""}, {"xyß ", ""}, {"xy中 ", "ß"}, {"xy中 ", "\uFB01"}};
  for (const auto& c : cases) {
    std::string text;
    Spans expected;
    while (text.size() < (std::size_t{5} << 20)) {
      text += c.filler;
      if (text.size() % 50021 < c.filler.size()) text += c.now_and_then;
      const std::size_t to_border = (std::size_t{1} << 20) - text.size() % (std::size_t{1} << 20);
      if (text.size() % 4099 < c.filler.size() || to_border < 40) {
        expected.emplace_back(text.size(), text.size() + 7);
        text += expected.size() % 2 == 0 ? "STRAßE" : "Strasse";
      }
    }
    text += "strasse";
    expected.emplace_back(text.size() - 7, text.size());
    EXPECT_EQ(spans("Straße", IGNORE_CASE, text), expected) << c.filler << c.now_and_then;
  }
}

TEST(KeywordMatch, WholeWordsInEveryMode) {
  const struct {
    std::string keyword;
    std::string text;
    Spans matches;
  } cases[] = {
      {"ab", "aab ab", {{4, 6}}},  // a refused candidate does not hide the next one
      {"ab", "ab ab", {{0, 2}, {3, 5}}},
      {"aa", "aaa aa", {{4, 6}}},
      {"公司", "分公司 公司", {{10, 16}}},
      {"公司", "公司，公司", {{0, 6}, {9, 15}}},
      {"ab", "ab1 ab_ _ab ab", {{12, 14}}},  // digits and connectors are word characters
      {"a_b", "a_b_c a_b", {{6, 9}}},
      {"-ab", "x-ab -abc", {{1, 4}}},  // a non-word edge needs no boundary
      {"ab-", "ab-x", {{0, 3}}},
      {"ab", "😀ab😀", {{4, 6}}},
      {"a", "ä a", {{3, 4}}},
      {"ab", "ab", {{0, 2}}},
  };
  for (const bool match_case : {true, false}) {
    for (const bool regex : {false, true}) {
      const MatchOptions options = make_options(match_case, true, regex);
      for (const auto& c : cases) {
        EXPECT_EQ(spans(c.keyword, options, c.text), c.matches)
            << c.keyword << " in " << c.text << " case " << match_case << " regex " << regex;
      }
    }
  }
}

// A combining mark continues the word of the character before it, in NFC and NFD text alike;
// after a space or punctuation it makes no word.
TEST(KeywordMatch, CombiningMarksContinueAWord) {
  const std::string marks30 = [] {
    std::string out;
    for (int i = 0; i < 30; ++i) out += "\u0301";
    return out;
  }();
  const struct {
    const char* what;
    std::string keyword;
    std::string text;
    Spans matches;
  } cases[] = {
      {"a base letter before a mark (Mn) is no word end", "cafe", "cafe\u0301 cafe", {{7, 11}}},
      {"NFC keyword in NFC text", "caf\u00E9", "caf\u00E9s caf\u00E9", {{7, 12}}},
      {"NFD keyword in NFD text", "cafe\u0301", "cafe\u0301 cafe\u0301x", {{0, 6}}},
      {"a mark after a word continues it", "cafe", "x\u0301cafe .\u0301cafe", {{11, 15}}},
      {"a mark after a space makes no word", "cafe", "cafe \u0301", {{0, 4}}},
      {"a match begins on no mark after a letter", "\u0301", "e\u0301 \u0301", {{4, 6}}},
      {"a match ending in a mark before a letter", "e\u0301", "e\u0301x e\u0301", {{5, 8}}},
      {"a digit takes marks too", "1", "1\u0301 1", {{4, 5}}},
      {"a spacing mark (Mc)", "\u0915", "\u0915\u093E \u0915", {{7, 10}}},
      {"a keyword with its spacing mark", "\u0915\u093E", "\u0915\u093E", {{0, 6}}},
      {"an enclosing mark (Me)", "a", "a\u20DD a", {{5, 6}}},
      {"an enclosed keyword", "a\u20DD", "a\u20DD b", {{0, 4}}},
      {"30 marks are looked through", "x", "e" + marks30 + "x", {}},
      {"a 31st mark is not", "x", "e\u0301" + marks30 + "x", {{63, 64}}},
  };
  for (const bool match_case : {true, false}) {
    for (const bool regex : {false, true}) {
      const MatchOptions options = make_options(match_case, true, regex);
      for (const auto& c : cases) {
        EXPECT_EQ(spans(c.keyword, options, c.text), c.matches)
            << c.what << " (case " << match_case << " regex " << regex << ")";
      }
    }
  }
  // Without whole words a mark is just a character.
  EXPECT_EQ(spans("cafe", MatchOptions{}, "cafe\u0301"), (Spans{{0, 4}}));
  // A regex backtracks past a candidate the marks refuse.
  EXPECT_EQ(spans("[a-z]+", make_options(true, true, true), "cafe\u0301 x"), (Spans{{7, 8}}));
  EXPECT_EQ(spans("\\w+", make_options(true, true, true), "cafe\u0301 x"), (Spans{{0, 6}, {7, 8}}));
}

// A U+FEFF at the start of the text (a UTF-8 file's byte-order mark) is passed over in every
// mode, so `^` matches the first line after it; offsets stay those of the text handed in.
TEST(KeywordMatch, ALeadingByteOrderMarkIsNotMatched) {
  const std::string marked = "\uFEFFfoo\nfoo";
  for (int bits = 0; bits < 4; ++bits) {
    const MatchOptions options = make_options((bits & 1) != 0, (bits & 2) != 0, true);
    const std::string what =
        "case " + std::to_string(bits & 1) + " word " + std::to_string(bits >> 1);
    EXPECT_EQ(spans("^foo", options, marked), (Spans{{3, 6}, {7, 10}})) << what;
    EXPECT_EQ(spans("^foo", options, "foo\nfoo"), (Spans{{0, 3}, {4, 7}})) << what;
    EXPECT_EQ(spans("\\Afoo", options, marked), (Spans{{3, 6}})) << what;
    const KeywordMatcher matcher("^(f)oo", options);
    EXPECT_EQ(matcher.session().replace(marked, "[$1]"), "\uFEFF[f]\n[f]") << what;
  }
  const struct {
    const char* what;
    std::string keyword;
    MatchOptions options;
    std::string text;
    Spans matches;
    std::string replaced;  // by "x"
  } cases[] = {
      {"the default", "foo", MatchOptions{}, marked, {{3, 6}, {7, 10}}, "\uFEFFx\nx"},
      {"ignoring case", "FOO", IGNORE_CASE, marked, {{3, 6}, {7, 10}}, "\uFEFFx\nx"},
      {"ignoring case, exact folding", "ß", IGNORE_CASE, "\uFEFFSS", {{3, 5}}, "\uFEFFx"},
      {"whole word", "foo", WHOLE_WORD, marked, {{3, 6}, {7, 10}}, "\uFEFFx\nx"},
      {"a regex that would take the mark", ".", REGEX, "\uFEFFa", {{3, 4}}, "\uFEFFx"},
      // The mark only where it leads: elsewhere U+FEFF is a character like any other.
      {"a keyword of the mark itself",
       "\uFEFF",
       MatchOptions{},
       "\uFEFFa\uFEFF",
       {{4, 7}},
       "\uFEFFax"},
      {"the mark alone", "\uFEFF", REGEX, "\uFEFF", {}, "\uFEFF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(spans(c.keyword, c.options, c.text), c.matches) << c.what;
    const KeywordMatcher matcher(c.keyword, c.options);
    EXPECT_EQ(matcher.session().replace(c.text, "x"), c.replaced) << c.what;
  }
}

TEST(KeywordMatch, RegularExpressions) {
  const struct {
    std::string pattern;
    MatchOptions options;
    std::string text;
    Spans matches;
  } cases[] = {
      {"a+", REGEX, "caaab", {{1, 4}}},
      {"a*", REGEX, "baac", {{1, 3}}},  // empty matches are skipped
      {"x?", REGEX, "中x文", {{3, 4}}},
      {"^ab", REGEX, "ab\nab cab", {{0, 2}, {3, 5}}},
      {"ab$", REGEX, "ab\r\nab", {{0, 2}, {4, 6}}},
      {"[公司]+", REGEX, "分公司", {{3, 9}}},
      {"x.", REGEX, "x😀", {{0, 5}}},
      {"STRASSE", make_options(false, false, true), "straße", {{0, 7}}},
      {"ab\\d", make_options(false, true, true), "xAB1 AB2 ab3_", {{5, 8}}},
      {"a|ab", make_options(true, true, true), "ab", {{0, 2}}},  // backtracks to a whole word
      {"\\w+", make_options(true, true, true), "中文 ab", {{0, 6}, {7, 9}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(spans(c.pattern, c.options, c.text), c.matches) << c.pattern << " in " << c.text;
  }
}

TEST(KeywordMatch, Replacements) {
  const struct {
    std::string pattern;
    MatchOptions options;
    std::string text;
    std::string replacement;
    std::string out;
  } cases[] = {
      {"(\\w+)@(\\w+)", REGEX, "me@host.", "$2 at $1", "host at me."},
      {"(\\d+)", REGEX, "cost 5", "\\$$1", "cost $5"},
      {"b", REGEX, "abc", "$0$0", "abbc"},
      {"b", REGEX, "abc", "\\n\\\\ $ $x", "a\\n\\\\ $ $xc"},  // other escapes stay as typed
      {"b", REGEX, "abc", "\\", "a\\c"},
      {"b", REGEX, "abc", "$", "a$c"},
      {"(a)|(b)", REGEX, "ab", "[$1$2]", "[a][b]"},  // a group that took no part is empty
      {"(公)(司)", REGEX, "分公司", "$2$1", "分司公"},
      {"(?<=(😀中))b", REGEX, "😀中b😀", "[$1]", "😀中[😀中]😀"},  // a group before the match
      {"b", IGNORE_CASE, "aBc", "$0", "a$0c"},               // inserted as typed outside a regex
      {"ß", IGNORE_CASE, "STRASSE", "Ss", "STRASsE"},
      {"ab", WHOLE_WORD, "aab ab", "X", "aab X"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(check_pattern(c.pattern, c.replacement, c.options)) << c.replacement;
    const KeywordMatcher matcher(c.pattern, c.options);
    auto session = matcher.session();
    EXPECT_EQ(session.replace(c.text, c.replacement), c.out) << c.pattern << " " << c.replacement;
  }
}

TEST(KeywordMatch, CheckPatternRefusesWhatCannotBeUsed) {
  const MatchOptions whole_word_regex = make_options(true, true, true);
  const struct {
    std::string pattern;
    std::string replacement;
    MatchOptions options;
    std::string icu_error;  // empty when accepted
    std::size_t position;
    bool in_replacement;
  } cases[] = {
      {"abc(", "", REGEX, "U_REGEX_MISMATCHED_PAREN", 4, false},
      {"中文[", "", REGEX, "U_REGEX_MISSING_CLOSE_BRACKET", 3, false},
      {"x\ny(", "", REGEX, "U_REGEX_MISMATCHED_PAREN", 4, false},
      {"a{2,1}", "", REGEX, "U_REGEX_MAX_LT_MIN", 6, false},
      {"\\", "", REGEX, "U_REGEX_BAD_ESCAPE_SEQUENCE", 1, false},
      {"a**", "", REGEX, "U_REGEX_RULE_SYNTAX", 3, false},
      {"\xFF(", "", REGEX, "U_REGEX_MISMATCHED_PAREN", 2, false},  // a stray byte is U+FFFD
      {"\\Qa(", "", whole_word_regex, "U_REGEX_MISMATCHED_PAREN", 0, false},
      {"(a)", "$2", REGEX, "U_INDEX_OUTOFBOUNDS_ERROR", 1, true},
      {"(a)", "中$1$9", REGEX, "U_INDEX_OUTOFBOUNDS_ERROR", 4, true},
      {"a", "\\$1 $1", REGEX, "U_INDEX_OUTOFBOUNDS_ERROR", 5, true},
      {"(a)(b)", "$2$1$0\\$9", REGEX, "", 0, false},
      {"abc(", "$5", IGNORE_CASE, "", 0, false},  // only a regex is checked
      {"\\Qa(", "", REGEX, "", 0, false},
      {"", "", REGEX, "", 0, false},
      // Length counts UTF-16 units; a long literal keyword is no regex and is not capped.
      {std::string(REGEX_PATTERN_LIMIT, 'a'), "", REGEX, "", 0, false},
      {std::string(REGEX_PATTERN_LIMIT + 1, 'a'), "", REGEX, "U_REGEX_PATTERN_TOO_BIG", 0, false},
      {std::string(REGEX_PATTERN_LIMIT + 1, 'a'), "", IGNORE_CASE, "", 0, false},
  };
  for (const auto& c : cases) {
    const auto error = check_pattern(c.pattern, c.replacement, c.options);
    if (c.icu_error.empty()) {
      EXPECT_FALSE(error) << c.pattern << " " << error->icu_error;
      continue;
    }
    ASSERT_TRUE(error) << c.pattern << " " << c.replacement;
    EXPECT_EQ(error->icu_error, c.icu_error) << c.pattern;
    EXPECT_EQ(error->position, c.position) << c.pattern << " " << c.replacement;
    EXPECT_EQ(error->in_replacement, c.in_replacement) << c.pattern;
    if (!c.in_replacement) {
      EXPECT_THROW(KeywordMatcher(c.pattern, c.options), std::invalid_argument) << c.pattern;
    }
  }
  const KeywordMatcher matcher("(a)", REGEX);
  auto session = matcher.session();
  EXPECT_THROW(session.replace("a", "$2"), std::invalid_argument);
}

// (a+)+$ backtracks exponentially on a's followed by a b.
const std::string CATASTROPHIC = "(a+)+$";
const std::string CATASTROPHIC_TEXT = std::string(40, 'a') + "b";

TEST(KeywordMatch, ASessionStopsAtItsTimeLimit) {
  const KeywordMatcher matcher(CATASTROPHIC, REGEX);
  auto session = matcher.session();
  EXPECT_THROW(session.count(CATASTROPHIC_TEXT), MatchTimedOut);
  // The limit counts over the whole session: it stays used up.
  EXPECT_THROW(session.count("a"), MatchTimedOut);
  EXPECT_STREQ(MatchTimedOut().what(), MATCH_TIMED_OUT);
  // Another file has its own limit.
  EXPECT_EQ(matcher.session().count("aa\na"), 2U);
}

TEST(KeywordMatch, AStopRequestEndsALongRegexMatch) {
  const KeywordMatcher matcher(CATASTROPHIC, REGEX);
  StopFlag flag;
  flag.set();
  const StopScope scope(flag);
  auto session = matcher.session();
  EXPECT_THROW(session.count(CATASTROPHIC_TEXT), JobStopped);
  flag.clear();
  // A request made while the search runs: the first match asks to stop, the next one would
  // backtrack for long.
  const KeywordMatcher then_long("x|" + CATASTROPHIC, REGEX);
  auto running = then_long.session();
  EXPECT_THROW(running.for_each("x" + CATASTROPHIC_TEXT, [&flag](const Match&) { flag.set(); }),
               JobStopped);
}

TEST(KeywordMatch, AStopRequestEndsALongSearchWithoutHits) {
  const std::string text(STOP_CHECK_BYTES + (std::size_t{1} << 20), 'x');
  // (A regex gives way through ICU's match callback, which the scan for a pattern's literal
  // start does not call: such a scan is not stopped early.)
  const MatchOptions options[] = {IGNORE_CASE, WHOLE_WORD, make_options(false, true, false)};
  StopFlag flag;
  flag.set();
  const StopScope scope(flag);
  for (const MatchOptions& o : options) {
    const KeywordMatcher matcher("abc", o);
    auto session = matcher.session();
    EXPECT_THROW(session.count(text), JobStopped) << o.match_case << o.whole_word << o.regex;
  }
}

TEST(KeywordMatch, SessionsOnSeveralThreadsShareOneMatcher) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "Straße ab1 STRASSE 公司 ";
  for (const MatchOptions options : {IGNORE_CASE, make_options(false, true, true)}) {
    const KeywordMatcher matcher(options.regex ? "stra(ss|ß)e" : "strasse", options);
    std::vector<std::size_t> counts(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < counts.size(); ++t) {
      threads.emplace_back([&, t] { counts[t] = matcher.session().count(text); });
    }
    for (auto& thread : threads) thread.join();
    for (const std::size_t count : counts) EXPECT_EQ(count, 4000U);
  }
}

}  // namespace
}  // namespace tessivo
