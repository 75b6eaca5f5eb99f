// The zero-byte sniff for UTF-16 and UTF-32: marked and unmarked heads of every form, whole and
// cut short, and the NUL-holding bytes that must never pass for them.
#include "engine/unicode_sniff.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/codecs.h"

namespace tessivo {
namespace {

using namespace std::string_literals;

constexpr std::string_view FORMS[] = {UTF16LE, UTF16BE, UTF32LE, UTF32BE};

std::string shown(std::string_view bytes) {
  std::string out;
  for (const unsigned char b : bytes.substr(0, 24)) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    out += DIGITS[b >> 4];
    out += DIGITS[b & 15];
    out += ' ';
  }
  return out + (bytes.size() > 24 ? "... (" + std::to_string(bytes.size()) + " bytes)" : "");
}

std::string named(std::optional<std::string_view> form) {
  return form ? std::string(*form) : "nothing";
}

TEST(UnicodeSniff, ByteOrderMarksNameTheirForm) {
  const struct {
    std::string bytes;
    std::string_view form;
  } cases[] = {
      {"\xFF\xFE", UTF16LE},
      {"\xFE\xFF", UTF16BE},
      {"\xFF\xFE\0\0"s, UTF32LE},  // before UTF-16LE: U+0000 is no text anyway
      {"\0\0\xFE\xFF"s, UTF32BE},
      {"\xFF\xFE"s + encode_strict("中文", "UTF-16LE"), UTF16LE},  // no zero byte after the mark
      {"\xFE\xFF"s + encode_strict("x", "UTF-16BE"), UTF16BE},
      {"\xFF\xFE\0\0"s + encode_strict("x", "UTF-32LE"), UTF32LE},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(named(sniff_unicode(c.bytes, true)), c.form) << shown(c.bytes);
    EXPECT_EQ(named(unicode_bom_form(c.bytes)), c.form) << shown(c.bytes);
  }
  EXPECT_FALSE(unicode_bom_form("\xEF\xBB\xBFx").has_value());
  EXPECT_FALSE(unicode_bom_form("\xFF").has_value());
}

// Each text in each form without a mark, as a whole file and as the head of a longer one cut
// inside a unit or a surrogate pair.
TEST(UnicodeSniff, UnmarkedTextIsNamedInItsOwnFormAndOrder) {
  std::string long_mixed;
  while (long_mixed.size() < 6000) long_mixed += "配置 config = \"旧公司\" 😀 v2.0;\r\n";
  const std::string texts[] = {
      "a",         "hi",         "The quick brown fox\n",        "第一行\n第二行\n",
      "中文 text", "😀🎉 emoji\n", "int main() { return 0; }\r\n", "Grüße, café, naïve\n",
      long_mixed,
  };
  for (const std::string& text : texts) {
    for (const std::string_view form : FORMS) {
      const std::string bytes = encode_strict(text, form);
      const bool whole = bytes.size() <= 4096;
      const std::string head = bytes.substr(0, 4096);
      EXPECT_EQ(named(sniff_unicode(head, whole)), form) << text << " in " << form;
      if (bytes.size() < 12) continue;
      for (const std::size_t cut : {bytes.size() - 1, bytes.size() - 3, std::size_t{11}}) {
        EXPECT_EQ(named(sniff_unicode(std::string_view(bytes).substr(0, cut), false)), form)
            << text << " in " << form << " cut to " << cut << " bytes";
      }
    }
  }
}

// A deterministic stand-in for compressed data: every byte value, in no order.
std::string noise(std::size_t size, std::uint32_t seed) {
  std::string out(size, '\0');
  for (char& b : out) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<char>(seed >> 24);
  }
  return out;
}

TEST(UnicodeSniff, NulHoldingBytesThatAreNotWideTextAreNotNamed) {
  std::string elf =
      "\x7F"
      "ELF\x02\x01\x01\0"s +
      std::string(8, '\0') + "\x03\0\x3E\0\x01\0\0\0"s;
  elf += noise(512, 1);
  std::string png = "\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\x01\0\0\0\x01\0\x08\x06\0\0\0"s;
  png += noise(256, 2);
  std::string int32_table;
  for (std::uint32_t i = 0; i < 64; ++i) {
    int32_table.append(reinterpret_cast<const char*>(&i), 4);
  }
  std::string gbk_with_nul =
      encode_strict("这是一个用于测试编码检测的中文段落，其中包含常见的汉字。", "gbk");
  gbk_with_nul[9] = '\0';
  std::string big5_with_nul =
      encode_strict("這是一個用於測試編碼檢測的中文段落，其中包含常見的漢字。", "Big5");
  big5_with_nul[20] = '\0';
  const struct {
    const char* what;
    std::string bytes;
    bool whole_only = false;  // as the head of a longer file, these bytes may be wide text
  } cases[] = {
      {"empty", ""},
      {"ASCII", "plain text\n"},
      {"UTF-8", "中文 text\n"},
      {"GBK", encode_strict("旧公司名称\r\n", "gbk")},
      {"one NUL", "\0"s},
      {"zeros only", std::string(4096, '\0')},
      {"ASCII with a stray NUL", "The quick brown fox jumps\0 over the lazy dog.\n"s},
      {"ASCII with NULs on one parity", "ab\0d efgh ijkl\0n opqr stuv wxyz\n"s},
      {"text then a run of NULs", "log line one\nlog line two\n"s + std::string(64, '\0')},
      {"UTF-8 Chinese with a NUL", "这是一段中文\0的日志文字，继续写下去。\n"s},
      {"GBK with a NUL", gbk_with_nul},
      {"Big5 with a NUL", big5_with_nul},
      {"UTF-16LE of odd length", encode_strict("text", "UTF-16LE") + "x", true},
      {"UTF-16LE with U+0000",
       encode_strict("te", "UTF-16LE") + "\0\0"s + encode_strict("xt", "UTF-16LE")},
      {"UTF-16LE with a lone surrogate", "a\0\x3D\xD8"s + "b\0"s},
      {"UTF-16LE with controls", "\x01\0\x02\0\x03\0a\0"s},
      {"ELF header", elf},
      {"PNG header", png},
      {"little int32 table", int32_table},
      {"noise with zeros", noise(4096, 3)},
  };
  for (const auto& c : cases) {
    for (const bool whole : {true, false}) {
      if (!whole && c.whole_only) continue;
      EXPECT_EQ(named(sniff_unicode(c.bytes, whole)), "nothing")
          << c.what << (whole ? "" : " as a head") << ": " << shown(c.bytes);
    }
  }
}

// Hanzi alone give no zero byte that sets UTF-16 apart from double-byte legacy text (Shift_JIS
// kanji read as UTF-16BE are hanzi too; 一 is U+4E00 but its zero byte is in the low half), so
// a head of Chinese alone is not named; one line break is enough to name it.
TEST(UnicodeSniff, ChineseUtf16NeedsOneAsciiCharacter) {
  const std::string chinese = "这是一个用于测试编码检测的中文段落，其中包含常见的汉字和标点符号。";
  for (const std::string_view form : {UTF16LE, UTF16BE}) {
    EXPECT_FALSE(sniff_unicode(encode_strict(chinese, form), true).has_value()) << form;
    EXPECT_EQ(named(sniff_unicode(encode_strict(chinese + "\n", form), true)), form);
  }
}

}  // namespace
}  // namespace tessivo
