// UTF-8 decoding and encoding: well-formed sequences at every length boundary, and each kind of
// ill-formed input with the bytes it takes.
#include "engine/utf8.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <span>
#include <string>

namespace tessivo {
namespace {

// The bytes as escapes, for failure messages.
std::string hex(std::string_view bytes) {
  std::string out;
  for (const char b : bytes) {
    // One byte takes four characters and the closing NUL, so eight are enough.
    char buffer[8];
    // Where char is signed, 0xE4 would widen to FFFFFFE4 and overrun the two digits; the mask
    // keeps it E4.
    std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned>(b & 0xFF));
    out += buffer;
  }
  return out;
}

constexpr char32_t FFFD = REPLACEMENT_CHARACTER;

// One sequence alone: what decode_utf8 reads at its start.
struct DecodeCase {
  const char* label;
  std::string bytes;
  char32_t code_point;
  // Bytes taken from the start, which for ill-formed input may be fewer than the case holds.
  std::size_t length;
  // Needed beside the code point, because U+FFFD can also be well-formed text (EF BF BD).
  bool valid;
};

// An ill-formed part reaches as far as the bytes could still begin a character. E4 B8 could, so
// both are taken as one; after E0 the next byte must be at least A0, so E0 80 AF gives up only its
// first byte. The NUL case uses the counting constructor, since a plain literal would end at the
// zero and give an empty string.
const DecodeCase DECODE_CASES[] = {
    {"ASCII", "A", U'A', 1, true},
    {"NUL", std::string(1, '\0'), 0, 1, true},
    {"2-byte lowest", "\xC2\x80", 0x80, 2, true},
    {"2-byte highest", "\xDF\xBF", 0x7FF, 2, true},
    {"3-byte lowest", "\xE0\xA0\x80", 0x800, 3, true},
    {"3-byte CJK", "\xE4\xB8\xAD", 0x4E2D, 3, true},
    {"3-byte below the surrogates", "\xED\x9F\xBF", 0xD7FF, 3, true},
    {"3-byte above the surrogates", "\xEE\x80\x80", 0xE000, 3, true},
    {"3-byte highest", "\xEF\xBF\xBF", 0xFFFF, 3, true},
    {"4-byte lowest", "\xF0\x90\x80\x80", 0x10000, 4, true},
    {"4-byte emoji", "\xF0\x9F\x98\x80", 0x1F600, 4, true},
    {"4-byte highest", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
    {"overlong 2-byte C0", "\xC0\xAF", FFFD, 1, false},
    {"overlong 2-byte C1", "\xC1\xBF", FFFD, 1, false},
    {"overlong 3-byte", "\xE0\x80\xAF", FFFD, 1, false},
    {"overlong 4-byte", "\xF0\x80\x80\xAF", FFFD, 1, false},
    {"high surrogate", "\xED\xA0\x80", FFFD, 1, false},
    {"low surrogate", "\xED\xBF\xBF", FFFD, 1, false},
    {"beyond U+10FFFF", "\xF4\x90\x80\x80", FFFD, 1, false},
    {"lead byte past F4", "\xF5\x80\x80\x80", FFFD, 1, false},
    {"byte FF", "\xFF", FFFD, 1, false},
    {"stray continuation byte", "\x80", FFFD, 1, false},
    {"truncated 2-byte", "\xC3", FFFD, 1, false},
    {"truncated 3-byte", "\xE4\xB8", FFFD, 2, false},
    {"truncated 4-byte", "\xF0\x9F\x98", FFFD, 3, false},
    {"ASCII in place of a trail byte", "\xE4\x41\xAD", FFFD, 1, false},
    {"4-byte broken at its third byte", "\xF0\x9F\x41\x80", FFFD, 2, false},
    {"4-byte broken at its last byte", "\xF0\x9F\x98\x41", FFFD, 3, false},
};

TEST(Utf8, DecodesEachSequenceAndTakesTheMaximalIllFormedPart) {
  for (const DecodeCase& c : DECODE_CASES) {
    const Utf8Sequence sequence = decode_utf8(c.bytes, 0);
    EXPECT_EQ(sequence.code_point, c.code_point) << c.label << " " << hex(c.bytes);
    EXPECT_EQ(sequence.length, c.length) << c.label << " " << hex(c.bytes);
    EXPECT_EQ(sequence.valid, c.valid) << c.label << " " << hex(c.bytes);

    // The lenient step yields the same code point and moves by the same length, also when
    // the sequence is not at the start.
    const std::string text = "a" + c.bytes;
    // Starts after the "a", so the position must end at 1 plus the length: for the truncated E4 B8
    // that is 3.
    std::size_t pos = 1;
    EXPECT_EQ(next_code_point(text, pos), c.code_point) << c.label;
    EXPECT_EQ(pos, 1 + c.length) << c.label;
  }
}

TEST(Utf8, ValidationAgreesWithDecoding) {
  // A long ASCII run first takes the sixteen-bytes-at-a-time path up to the sequence; a short
  // one does not.
  for (const std::string& prefix : {std::string(), std::string(17, 'x')}) {
    // Seventeen is one step of sixteen and one byte more, so the sequence does not begin on a
    // multiple of sixteen.
    for (const DecodeCase& c : DECODE_CASES) {
      EXPECT_EQ(is_valid_utf8(prefix + c.bytes), c.valid) << c.label << " " << hex(c.bytes);
      // With "z" behind it a truncated sequence is no longer cut by the end of the text, but
      // broken by a byte that cannot continue it. It must fail both ways.
      EXPECT_EQ(is_valid_utf8(prefix + c.bytes + "z"), c.valid) << c.label << " " << hex(c.bytes);
    }
  }
  EXPECT_TRUE(is_valid_utf8(""));
}

// Ill-formed runs that a single sequence does not show: the pair and the trail-count checks of
// the vectorised validator each see only part of them.
const DecodeCase RUN_CASES[] = {
    {"overlong 3-byte, highest", "\xE0\x9F\xBF", FFFD, 1, false},
    {"overlong 4-byte, highest", "\xF0\x8F\xBF\xBF", FFFD, 1, false},
    {"F4 8F, the highest second byte", "\xF4\x8F\x80\x80", 0x10F000, 4, true},
    {"lead F5 with an 8_ trail", "\xF5\x80\x80\x80", FFFD, 1, false},
    {"lead F7", "\xF7\xBF\xBF\xBF", FFFD, 1, false},
    {"lead F8", "\xF8\x88\x80\x80\x80", FFFD, 1, false},
    {"byte FE", "\xFE", FFFD, 1, false},
    {"2-byte lead before a lead", "\xC3\xC3\xA9", FFFD, 1, false},
    {"3-byte lead before a lead", "\xE4\xE4\xB8\xAD", FFFD, 1, false},
    {"2-byte with an extra trail byte", "\xC3\xA9\x80", FFFD, 1, false},
    {"3-byte with an extra trail byte", "\xE4\xB8\xAD\xAD", FFFD, 1, false},
    {"4-byte with an extra trail byte", "\xF0\x9F\x98\x80\x80", FFFD, 1, false},
    {"4-byte lead with two trails, then a 3-byte", "\xF0\x9F\x98\xE4\xB8\xAD", FFFD, 3, false},
    {"three characters, 2, 3 and 4 bytes", "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", 0xE9, 2, true},
};

// The vectorised validator takes sixteen bytes per step, sixty-four per round and a zero-padded
// tail; each case is put at every offset of a round, after ASCII and after Chinese text, and
// followed by nothing, one byte, and more than a round, so it straddles every boundary and ends
// the text inside the tail and exactly at a block's end.
TEST(Utf8, FastValidationAgreesWithTheScalarOneAtEveryOffset) {
  const std::string after[] = {"", "z", std::string(70, 'z'), "\xE4\xB8\xAD\xE6\x96\x87"};
  for (const std::span<const DecodeCase> cases :
       {std::span<const DecodeCase>(DECODE_CASES), std::span<const DecodeCase>(RUN_CASES)}) {
    for (const DecodeCase& c : cases) {
      for (std::size_t offset = 0; offset < 64; ++offset) {
        for (const bool chinese : {false, true}) {
          std::string before;
          while (chinese && before.size() + 3 <= offset) before += "\xE4\xB8\xAD";
          before.append(offset - before.size(), 'x');
          for (const std::string& rest : after) {
            std::string text = before;
            text.append(c.bytes).append(rest);
            const bool scalar = is_valid_utf8_scalar(text);
            EXPECT_EQ(scalar, c.valid) << c.label << " at " << offset << " in " << hex(text);
            EXPECT_EQ(is_valid_utf8(text), scalar)
                << c.label << " at " << offset << " in " << hex(text);
          }
        }
      }
    }
  }
}

// Texts of every length up to a few rounds: empty, ASCII, Chinese, a four-byte character at the
// end, and the same cut one byte short.
TEST(Utf8, FastValidationOfWholeTexts) {
  const std::string chinese = [] {
    std::string text;
    while (text.size() < 300) text += "中文，ab";
    return text;
  }();
  for (std::size_t length = 0; length <= 200; ++length) {
    const std::string ascii(length, 'a');
    const std::string cut_chinese = chinese.substr(0, length);
    const std::string texts[] = {ascii, cut_chinese, ascii + "😀", ascii + "\xF0\x9F\x98",
                                 cut_chinese + "\xF4\x8F\xBF\xBF"};
    for (const std::string& text : texts) {
      EXPECT_EQ(is_valid_utf8(text), is_valid_utf8_scalar(text)) << length << " " << hex(text);
    }
  }
  EXPECT_TRUE(is_valid_utf8(std::string_view()));
  EXPECT_TRUE(is_valid_utf8(chinese));
  EXPECT_FALSE(is_valid_utf8(chinese + "\xED\xA0\x80" + chinese));
}

TEST(Utf8, DropInvalidKeepsEveryWellFormedSequence) {
  // Some literals are split because a hex escape takes every hex digit that follows: "\xFFc" would
  // be read as one escape, not as a byte and a letter.
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {"plain 中文 😀", "plain 中文 😀"},
      {"ab\xFF"
       "c中",
       "abc中"},
      {"a\xE4\xB8"
       "b\xE4",
       "ab"},
      {"\xE4\x41\xAD", "A"},           // the A is a character of its own
      {"\xF0\x9F\x98\x41", "A"},       // three bytes dropped as one part
      {"\xC0\xAF\xED\xA0\x80x", "x"},  // overlong and surrogate bytes, one at a time
      {std::string(20, 'x') + "\x80", std::string(20, 'x')},
  };
  for (const auto& c : cases) {
    // The function edits its argument in place, so it works on a copy and the table stays
    // constant.
    std::string bytes = c.in;
    drop_invalid_utf8(bytes);
    EXPECT_EQ(bytes, c.out) << hex(c.in);
  }
}

TEST(Utf8, EncodesScalarValuesAndReplacesTheRest) {
  // The values stand on both sides of each change in length, such as 0x7FF with two bytes and
  // 0x800 with three, and around the surrogates. Whatever cannot be encoded becomes EF BF BD, so
  // the output stays valid UTF-8.
  const struct {
    char32_t c;
    std::string bytes;
  } cases[] = {
      {U'A', "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xD7FF, "\xED\x9F\xBF"},
      {0xD800, "\xEF\xBF\xBD"},  // surrogates are not scalar values
      {0xDFFF, "\xEF\xBF\xBD"},
      {0xE000, "\xEE\x80\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0x110000, "\xEF\xBF\xBD"},
      {0xFFFFFFFF, "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    char buffer[UTF8_MAX_BYTES];
    // The returned length alone says how much of the buffer counts.
    const std::size_t length = encode_utf8(c.c, buffer);
    EXPECT_EQ(std::string(buffer, length), c.bytes) << std::hex << static_cast<uint32_t>(c.c);
    // Starts with a character already there, to show that the encoded bytes are added after it and
    // do not replace it.
    std::string out = "x";
    append_utf8(out, c.c);
    EXPECT_EQ(out, "x" + c.bytes) << std::hex << static_cast<uint32_t>(c.c);
  }
}

TEST(Utf8, StepsBackOverOneCodePoint) {
  // The position is the end of the character to read, and moves to its start: from 4 in "a中" back
  // to 1. On ill-formed bytes a step back takes a single byte, so it need not mirror decoding
  // forward: E4 B8 is one part of two bytes going forward, but from 2 the step back stops at 1.
  const struct {
    std::string text;
    std::size_t pos;
    char32_t c;
    std::size_t moved_to;
  } cases[] = {
      {"a", 1, U'a', 0},        {"a中", 4, 0x4E2D, 1},
      {"😀", 4, 0x1F600, 0},     {"\xE4\xB8\xAD\xE6", 4, FFFD, 3},  // the end cuts a character short
      {"\xE4\xB8", 2, FFFD, 1}, {"\x80\x80\x80\x80\x80", 5, FFFD, 4},
      {"\xC0\xAF", 2, FFFD, 1}, {"\xED\xA0\x80", 3, FFFD, 2},
  };
  for (const auto& c : cases) {
    std::size_t pos = c.pos;
    EXPECT_EQ(previous_code_point(c.text, pos), c.c) << hex(c.text) << " from " << c.pos;
    EXPECT_EQ(pos, c.moved_to) << hex(c.text) << " from " << c.pos;
  }
}

TEST(Utf8, EncodedSurrogates) {
  // Decoding calls these bytes invalid; this function still tells which surrogate they spell. ED
  // A0 80 gives 0xD000 + (0x20 << 6) + 0 = 0xD800. All three bytes must be there and fit the
  // pattern, otherwise there is no value.
  const struct {
    std::string bytes;
    std::optional<char32_t> surrogate;
  } cases[] = {
      {"\xED\xA0\x80", 0xD800},       {"\xED\xBF\xBF", 0xDFFF},
      {"\xED\x9F\xBF", std::nullopt},  // U+D7FF, a character
      {"\xED\xA0", std::nullopt},     {"\xED\xA0\x41", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encoded_surrogate(c.bytes, 0), c.surrogate) << hex(c.bytes);
  }
}

TEST(Utf8, AsciiRun) {
  // Only the run at the very start counts, so "abc" after 0x80 gives 0. The lengths 15, 17 and 32
  // end inside the first block of sixteen, just past it, and exactly on a block's end. In the last
  // case the sixteen letters after FF must not be added.
  const struct {
    std::string bytes;
    std::size_t run;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"\x80"
       "abc",
       0},
      {std::string(32, 'a'), 32},
      {std::string(17, 'a') + "\xE4\xB8\xAD", 17},
      {std::string(15, 'a') + "\xFF" + std::string(16, 'a'), 15},
  };
  for (const auto& c : cases) EXPECT_EQ(ascii_run(c.bytes), c.run) << hex(c.bytes);
}

TEST(CodePoints, CountsAndDecodes) {
  // Eight bytes, 1 + 3 + 4, make three code points.
  EXPECT_EQ(code_point_count("a中😀"), 3u);
  std::string text = "😀x";
  std::size_t pos = 0;
  EXPECT_EQ(next_code_point(text, pos), U'😀');
  EXPECT_EQ(pos, 4u);
  std::string bad = "\xFFz";
  // The position is shared with the check above, which left it at 4, beyond the two bytes of this
  // text.
  pos = 0;
  EXPECT_EQ(next_code_point(bad, pos), U'\uFFFD');
  // Only FF is taken; the "z" is left for the next call.
  EXPECT_EQ(pos, 1u);
}

}  // namespace
}  // namespace tessivo
