// Trim, lower-casing and occurrences.
#include "engine/text_util.h"

#include <gtest/gtest.h>

#include "engine/stop_point.h"
#include "engine/utf8.h"

namespace tessivo {
namespace {

// Gives one code point as a string of its own, ready to be joined to other text: U+3000 comes back
// as the three bytes E3 80 80.
std::string utf8(char32_t c) {
  std::string out;
  append_utf8(out, c);
  return out;
}

TEST(Trim, RemovesExactlyTheUnicodeWhiteSpace) {
  const char32_t spaces[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x1C,   0x1D,
                             0x1E,   0x1F,   0x20,   0x85,   0xA0,   0x1680, 0x2000,
                             0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (const char32_t c : spaces) {
    // Both ends are trimmed by one call, and the space inside "a b" must survive it. The cast
    // makes a failure print the code point as a hex number.
    EXPECT_EQ(trim(utf8(c) + "a b" + utf8(c)), "a b") << std::hex << static_cast<uint32_t>(c);
    EXPECT_TRUE(is_trim_space(c));
  }
  // Near misses: 0x08 and 0x0E lie just outside the range 0x09 to 0x0D, and 0x200B comes right
  // after the space 0x200A.
  const char32_t kept[] = {0x200B, 0xFEFF, 0x08, 0x0E, 0x7F, 0x180E, 0x2060, 'x', 0x4E2D};
  for (const char32_t c : kept) {
    EXPECT_EQ(trim(utf8(c) + "a" + utf8(c)), utf8(c) + "a" + utf8(c))
        << std::hex << static_cast<uint32_t>(c);
    EXPECT_FALSE(is_trim_space(c));
  }
}

TEST(Trim, EdgeCases) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {" \t\n ", ""},
      {"\u3000\u3000", ""},
      {"  中文  ", "中文"},
      {"a\u3000b", "a\u3000b"},
      {"\xFF ", "\xFF"},  // invalid bytes are never removed
      {" \xE4\xB8", "\xE4\xB8"},
      {"\u3000\x80", "\x80"},
      {"x\x80\x80\x80\x80\u3000", "x\x80\x80\x80\x80"},  // a space after stray bytes goes
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
}

TEST(ToLower, UsesTheFullUnicodeMapping) {
  EXPECT_EQ(to_lower("README.TXT"), "readme.txt");
  // The result can be longer than the input: two bytes become three.
  EXPECT_EQ(to_lower("\u0130"), "i\u0307");  // İ lowers to two code points
  // The same capital lowers to σ at the start and ς at the end, so the mapping has to see the
  // neighbours of a character.
  EXPECT_EQ(to_lower("ΣΑΣ"), "σας");         // final sigma
  EXPECT_EQ(to_lower("ÄÖÜ Straße"), "äöü straße");
  EXPECT_EQ(to_lower("中文ABC"), "中文abc");
  EXPECT_EQ(to_lower(""), "");
  EXPECT_EQ(to_upper("docx"), "DOCX");
  EXPECT_EQ(to_upper("straße"), "STRASSE");
}

TEST(Occurrences, CountNonOverlappingLeftToRight) {
  // In "aaa" the match at 0 uses up two bytes and the one left is too short for another. An empty
  // keyword counts as absent, and case matters.
  const struct {
    std::string text;
    std::string keyword;
    std::size_t count;
  } cases[] = {
      {"aaaa", "aa", 2},     {"aaa", "aa", 1},
      {"abc", "", 0},        {"", "a", 0},
      {"Abc abc", "abc", 1}, {"中文中文中", "中文", 2},
      {"a\nb\na", "\na", 1}, {"旧公司名称旧公司", "旧公司", 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(count_occurrences(c.text, c.keyword), c.count) << c.text << " / " << c.keyword;
  }
}

TEST(Occurrences, ReplaceReplacesWhatCountFinds) {
  const struct {
    std::string text, keyword, replacement, out;
  } cases[] = {
      {"aaaa", "aa", "b", "bb"},
      {"aaa", "aa", "b", "ba"},
      {"abcabc", "b", "", "acac"},
      {"x", "", "y", "x"},
      {"旧公司名称", "旧公司", "新公司", "新公司名称"},
      {"aXa", "a", "aa", "aaXaa"},  // a replacement holding the keyword is not searched again
  };
  for (const auto& c : cases) {
    EXPECT_EQ(replace_occurrences(c.text, c.keyword, c.replacement), c.out) << c.text;
  }
}

TEST(Occurrences, FindStartsWhereAsked) {
  // Both numbers are byte offsets from the start of the text: searching "abcabc" from 2 passes the
  // match at 1 and gives 4, not 2. A start past the end gives npos, and so does an empty keyword,
  // unlike std::string::find.
  const struct {
    std::string text, keyword;
    std::size_t from, found;
  } cases[] = {
      {"abcabc", "bc", 0, 1},
      {"abcabc", "bc", 2, 4},
      {"abcabc", "bc", 5, std::string::npos},
      {"abc", "abc", 0, 0},
      {"abc", "", 0, std::string::npos},
      {"abc", "c", 7, std::string::npos},
      {"", "a", 0, std::string::npos},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_occurrence(c.text, c.keyword, c.from), c.found)
        << c.text << " / " << c.keyword << " from " << c.from;
  }
}

TEST(Occurrences, LongTextsAreSearchedInSlicesWithoutLosingAMatch) {
  // The search looks at the stop flag between slices of STOP_CHECK_BYTES: matches that run
  // across a slice's end must still be found once.
  for (const std::size_t start :
       {STOP_CHECK_BYTES - 3, STOP_CHECK_BYTES - 1, STOP_CHECK_BYTES, 2 * STOP_CHECK_BYTES - 2}) {
    std::string text(2 * STOP_CHECK_BYTES + 10, 'x');
    // The keyword is six bytes long, so the text keeps its size, and even the last start fits: it
    // ends at 2 * STOP_CHECK_BYTES + 4, within the ten spare bytes.
    text.replace(start, 6, "关键");
    EXPECT_EQ(count_occurrences(text, "关键"), 1u) << start;
    const std::string replaced = replace_occurrences(text, "关键", "ab");
    // Six bytes become two, hence four fewer.
    EXPECT_EQ(replaced.size(), text.size() - 4) << start;
    EXPECT_EQ(replaced.substr(start, 2), "ab") << start;
  }
}

TEST(Occurrences, AKeywordThatAlmostMatchesEverywhereStaysLinear) {
  // A naive search compares most of the keyword at every position: 10^13 steps here.
  const std::string text(std::size_t{10} << 20, 'a');
  // The text has no "b", so each attempt can fail only at the keyword's last byte. Nothing here
  // measures time: a quadratic search would show as a test that hardly ends.
  const std::string keyword = std::string(std::size_t{1} << 20, 'a') + "b";
  EXPECT_EQ(count_occurrences(text, keyword), 0u);
  EXPECT_EQ(replace_occurrences(text, keyword, "x").size(), text.size());
  EXPECT_EQ(count_occurrences(text + "b", keyword), 1u);
}

TEST(Occurrences, ALongSearchGivesWayToAStop) {
  const std::string text(3 * STOP_CHECK_BYTES, 'a');
  StopFlag flag;
  // The searches take no flag argument, so this scope is what ties the flag to them. It must stay
  // alive for the calls below, and the flag, declared first, outlives it.
  const StopScope scope(flag);
  EXPECT_EQ(count_occurrences(text, "aaaaaaaa"), text.size() / 8);
  flag.set();
  // "b" never matches and "aa" matches everywhere, so the flag must be noticed both in a search
  // without hits and in one that keeps finding them.
  EXPECT_THROW(count_occurrences(text, "b"), JobStopped);
  EXPECT_THROW(count_occurrences(text, "aa"), JobStopped);
  EXPECT_THROW(replace_occurrences(text, "a", "b"), JobStopped);
  // A short text is finished before the flag is looked at.
  EXPECT_EQ(count_occurrences("aaaa", "a"), 4u);
}

}  // namespace
}  // namespace tessivo
