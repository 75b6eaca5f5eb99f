// Trim, lower-casing and occurrences.
#include "engine/text_util.h"

#include <gtest/gtest.h>

namespace tessivo {
namespace {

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
    EXPECT_EQ(trim(utf8(c) + "a b" + utf8(c)), "a b") << std::hex << static_cast<uint32_t>(c);
    EXPECT_TRUE(is_trim_space(c));
  }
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
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
}

TEST(ToLower, UsesTheFullUnicodeMapping) {
  EXPECT_EQ(to_lower("README.TXT"), "readme.txt");
  EXPECT_EQ(to_lower("\u0130"), "i\u0307");  // İ lowers to two code points
  EXPECT_EQ(to_lower("ΣΑΣ"), "σας");        // final sigma
  EXPECT_EQ(to_lower("ÄÖÜ Straße"), "äöü straße");
  EXPECT_EQ(to_lower("中文ABC"), "中文abc");
  EXPECT_EQ(to_lower(""), "");
  EXPECT_EQ(to_upper("docx"), "DOCX");
  EXPECT_EQ(to_upper("straße"), "STRASSE");
}

TEST(Occurrences, CountNonOverlappingLeftToRight) {
  const struct {
    std::string text;
    std::string keyword;
    std::size_t count;
  } cases[] = {
      {"aaaa", "aa", 2}, {"aaa", "aa", 1},  {"abc", "", 0},     {"", "a", 0},
      {"Abc abc", "abc", 1}, {"中文中文中", "中文", 2}, {"a\nb\na", "\na", 1},
      {"旧公司名称旧公司", "旧公司", 2},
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

TEST(CodePoints, CountsAndDecodes) {
  EXPECT_EQ(code_point_count("a中😀"), 3u);
  std::string text = "😀x";
  std::size_t pos = 0;
  EXPECT_EQ(next_code_point(text, pos), U'😀');
  EXPECT_EQ(pos, 4u);
  std::string bad = "\xFFz";
  pos = 0;
  EXPECT_EQ(next_code_point(bad, pos), U'\uFFFD');
  EXPECT_EQ(pos, 1u);
}

}  // namespace
}  // namespace tessivo
