// The zero-byte sniff for UTF-16 and UTF-32: byte-order marks first, then a strict reading of
// the head in each form and byte order.
//
// Thresholds, as measured with a throw-away program on generated texts and this machine's files:
// - English, Chinese (lines of about fifty hanzi), mixed Chinese/English with emoji, and C code,
//   each encoded in the four forms without a mark and cut to every length from 2 to 4096 bytes,
//   as whole files and as heads: every cut holding one ASCII character or more was named in its
//   own form and order, except files cut inside a surrogate pair (not valid, so not named).
//   Chinese with no ASCII at all is not named (see sniff_unicode), except that cuts of 2 to 6
//   bytes holding 一 (U+4E00, whose bytes swapped read "N") were named in the other order;
//   a strict reading still writes those bytes back as they were.
// - The same texts in UTF-8, GBK, Big5, Shift_JIS and EUC-KR with NULs put in (one, three, ten,
//   a run; 15,600 heads): the ASCII-pair rule turns down ASCII and UTF-8, the Latin-1 rule GBK
//   and UTF-8 Chinese, the rare-block rule Big5. What still passes is under 34 bytes long
//   (a few bytes with a NUL cannot be told apart) or Shift_JIS, whose kanji read as UTF-16BE
//   are hanzi; such a file is corrupt anyway, and a strict reading writes its bytes back as
//   they were.
// - The first 4096 bytes (and every 512-byte step of them) of 33,829 files: every file in
//   /usr/bin, every *.so*, *.png, *.gz, *.jpg, *.pyc under /usr: none named.
// Cost per 4 KB head on a loaded two-core machine: 0.03 us when the head holds no zero byte
// (uchardet: 11 to 13 us on the same heads); a full reading of a UTF-16 or UTF-32 head takes
// 4 to 25 us, in place of uchardet, which takes 10 to 650 us on those heads.
#include "engine/unicode_sniff.h"

#include <cstddef>

#include "engine/codec_base.h"

namespace tessivo {

namespace {

// What a strict reading of a head in one form and byte order found.
struct Reading {
  bool text = false;      // every unit read as a character a text file may hold
  std::size_t ascii = 0;  // ASCII characters: in UTF-16 and UTF-32, units with zero bytes
};

// A character that may stand in a text file: not U+0000 nor another control character except
// TAB, LF, VT, FF, CR and ESC, not a surrogate, not the noncharacters U+FFFE and U+FFFF, and
// not past U+10FFFF.
bool is_text_character(char32_t c) {
  if (c < 0x20) return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0x1B;
  if (c >= 0x7F && c < 0xA0) return false;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  if (c == 0xFFFE || c == 0xFFFF) return false;
  return c <= 0x10FFFF;
}

// A unit that text seldom holds: private use, CJK Extension A (rare hanzi), and the blocks
// from Yi to Latin Extended-E. Big5 and Shift_JIS text read as UTF-16 lands there often.
bool is_rare_unit(char32_t u) {
  return (u >= 0xE000 && u <= 0xF8FF) || (u >= 0x3400 && u <= 0x4DBF) ||
         (u >= 0xA000 && u <= 0xABFF);
}

// A byte that ASCII text is made of: a printable character or white space.
bool is_ascii_text_byte(unsigned b) { return (b >= 0x20 && b < 0x7F) || (b >= 0x09 && b <= 0x0D); }

const unsigned char* bytes_of(std::string_view head) {
  return reinterpret_cast<const unsigned char*>(head.data());
}

// Reads `head` as UTF-16 in one byte order. A head that is only the start of a file may end
// in half a unit or in the first half of a surrogate pair.
Reading read_utf16(std::string_view head, bool head_is_whole, bool big_endian) {
  if (head_is_whole && head.size() % 2 != 0) return {};
  const std::size_t units = head.size() / 2;
  if (units == 0) return {};
  const unsigned char* p = bytes_of(head);
  const unsigned hi = big_endian ? 0 : 1;
  const unsigned lo = 1 - hi;
  Reading reading;
  std::size_t ascii_pairs = 0;
  std::size_t latin1 = 0;
  std::size_t rare = 0;
  for (std::size_t i = 0; i < units; ++i) {
    const unsigned high_byte = p[2 * i + hi];
    const unsigned low_byte = p[2 * i + lo];
    const char32_t u = (high_byte << 8) | low_byte;
    if (u - 0x20 < 0x5F) {  // printable ASCII, the bulk of most files
      ++reading.ascii;
      continue;
    }
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 == units) {
        if (head_is_whole) return {};
        break;
      }
      const char32_t next = (p[2 * i + 2 + hi] << 8) | p[2 * i + 2 + lo];
      if (next < 0xDC00 || next > 0xDFFF) return {};
      ++i;
      continue;
    }
    if (!is_text_character(u)) return {};
    if (high_byte == 0) {
      ++(u < 0x80 ? reading.ascii : latin1);
    } else if (is_ascii_text_byte(high_byte) && is_ascii_text_byte(low_byte)) {
      ++ascii_pairs;
    }
    if (is_rare_unit(u)) ++rare;
  }
  // Real UTF-16 puts its zero bytes beside ASCII characters. A stray NUL in ASCII or UTF-8
  // text leaves units that are mostly two ASCII bytes ("Bush hid the facts"); one in GBK, Big5
  // or UTF-8 text sits beside a byte of 0x80 or more and makes a Latin-1 or C1 unit.
  if (reading.ascii == 0 || latin1 > reading.ascii || 2 * ascii_pairs > units ||
      16 * rare > units) {
    return {};
  }
  reading.text = true;
  return reading;
}

// Reads `head` as UTF-32 in one byte order; a partial head may end in part of a unit.
Reading read_utf32(std::string_view head, bool head_is_whole, bool big_endian) {
  if (head_is_whole && head.size() % 4 != 0) return {};
  const std::size_t units = head.size() / 4;
  if (units == 0) return {};
  const unsigned char* p = bytes_of(head);
  Reading reading;
  for (std::size_t i = 0; i < units; ++i) {
    const unsigned char* q = p + 4 * i;
    const char32_t c =
        big_endian ? (char32_t{q[0]} << 24) | (char32_t{q[1]} << 16) | (char32_t{q[2]} << 8) | q[3]
                   : (char32_t{q[3]} << 24) | (char32_t{q[2]} << 16) | (char32_t{q[1]} << 8) | q[0];
    // Planes 4 to 13 hold no characters, and planes 15 and 16 are for private use: UTF-16
    // text read four bytes at a time lands there.
    if (!is_text_character(c) || (c >= 0x40000 && c < 0xE0000) || c >= 0xF0000) return {};
    if (c < 0x80) ++reading.ascii;
  }
  reading.text = true;
  return reading;
}

// The byte order of the two readings that reads as text and has more ASCII characters; nothing
// when neither reads or they tie. Counting zero bytes alone cannot choose: hanzi such as 一
// (U+4E00) put theirs in the low byte, as many as the line breaks put in the high one.
std::optional<std::string_view> better_order(const Reading& little, const Reading& big,
                                             std::string_view little_name,
                                             std::string_view big_name) {
  if (little.text && (!big.text || little.ascii > big.ascii)) return little_name;
  if (big.text && (!little.text || big.ascii > little.ascii)) return big_name;
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> unicode_bom_form(std::string_view bytes) {
  if (bytes.starts_with(std::string_view("\xFF\xFE\0\0", 4))) return UTF32LE;
  if (bytes.starts_with(std::string_view("\0\0\xFE\xFF", 4))) return UTF32BE;
  if (bytes.starts_with("\xFF\xFE")) return UTF16LE;
  if (bytes.starts_with("\xFE\xFF")) return UTF16BE;
  return std::nullopt;
}

std::optional<std::string_view> sniff_unicode(std::string_view head, bool head_is_whole) {
  if (const auto marked = unicode_bom_form(head)) return marked;
  if (head.find('\0') == std::string_view::npos) return std::nullopt;
  if (const auto wide = better_order(read_utf32(head, head_is_whole, false),
                                     read_utf32(head, head_is_whole, true), UTF32LE, UTF32BE)) {
    return wide;
  }
  return better_order(read_utf16(head, head_is_whole, false), read_utf16(head, head_is_whole, true),
                      UTF16LE, UTF16BE);
}

bool is_wide_unicode_encoding(std::string_view encoding) {
  const std::string folded = fold_encoding_name(encoding);
  return folded == "utf16" || folded == "utf16le" || folded == "utf16be" || folded == "utf32" ||
         folded == "utf32le" || folded == "utf32be";
}

}  // namespace tessivo
