// UTF-8 encoding and decoding: the one place where code points become bytes and bytes become
// code points. Every other file goes through these helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace tessivo {

// The byte-order mark (U+FEFF) as UTF-8 writes it at the start of a text.
inline constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

// What lenient decoding yields for an ill-formed sequence, and encoding writes for a value that
// is not a Unicode scalar value.
inline constexpr char32_t REPLACEMENT_CHARACTER = U'\uFFFD';

// The most bytes one code point takes in UTF-8.
inline constexpr std::size_t UTF8_MAX_BYTES = 4;

// One sequence read at a byte position by decode_utf8.
struct Utf8Sequence {
  // The code point; REPLACEMENT_CHARACTER when the sequence is ill-formed.
  char32_t code_point = REPLACEMENT_CHARACTER;
  // The bytes the sequence takes. For an ill-formed sequence this is its maximal ill-formed
  // part: the longest start of some well-formed sequence found there, at least one byte (the
  // practice Unicode recommends, and ICU's).
  std::size_t length = 0;
  // False for an overlong form, an encoded surrogate, a value past U+10FFFF, a stray
  // continuation byte or a sequence cut off by the end of the text.
  bool valid = false;
};

// Reads the sequence starting at byte `pos` of `text`; requires pos < text.size(). Never
// throws. Defined here because the codecs call it once per character.
inline Utf8Sequence decode_utf8(std::string_view text, std::size_t pos) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data()) + pos;
  const std::size_t available = text.size() - pos;
  const unsigned char lead = s[0];
  if (lead < 0x80) return {lead, 1, true};
  std::size_t trails = 0;
  // The second byte's range; it is narrower than 80..BF where overlong forms, surrogates or
  // values past U+10FFFF would start.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trails = 1;
    value = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trails = 2;
    value = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trails = 3;
    value = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {REPLACEMENT_CHARACTER, 1, false};
  }
  for (std::size_t k = 1; k <= trails; ++k) {
    if (k >= available) return {REPLACEMENT_CHARACTER, k, false};
    const unsigned char b = s[k];
    if (k == 1 ? (b < low || b > high) : (b & 0xC0u) != 0x80) {
      return {REPLACEMENT_CHARACTER, k, false};
    }
    value = (value << 6) | (b & 0x3Fu);
  }
  return {value, trails + 1, true};
}

// Decodes the code point starting at `pos` (pos < text.size()) and moves `pos` past it. An
// ill-formed sequence yields REPLACEMENT_CHARACTER and moves past its maximal ill-formed part.
// Never throws.
char32_t next_code_point(std::string_view text, std::size_t& pos);

// Decodes the code point that ends right before `pos` (pos > 0) and moves `pos` back to its
// first byte. When the bytes before `pos` do not end with a well-formed sequence, yields
// REPLACEMENT_CHARACTER and moves back one byte. Never throws.
char32_t previous_code_point(std::string_view text, std::size_t& pos);

// Writes the UTF-8 form of `c` to `out`, which has room for UTF8_MAX_BYTES bytes, and returns
// how many bytes it wrote. A surrogate or a value past U+10FFFF is written as
// REPLACEMENT_CHARACTER. Never throws. Defined here for the same reason as decode_utf8.
inline std::size_t encode_utf8(char32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = REPLACEMENT_CHARACTER;
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

// Appends the UTF-8 form of `c` to `out`, with the replacement of encode_utf8.
void append_utf8(std::string& out, char32_t c);

// True when `bytes` are well-formed UTF-8 (see Utf8Sequence::valid). Never throws. Vectorised
// where the processor allows (utf8_simd.cpp); always the answer of is_valid_utf8_scalar.
bool is_valid_utf8(std::string_view bytes);

// is_valid_utf8 one sequence at a time: the reference that the tests and the fuzz target hold
// the fast one to, and its fallback on processors without the vector instructions. Never throws.
bool is_valid_utf8_scalar(std::string_view bytes);

// Turns `bytes` into UTF-8 text in place by dropping every ill-formed sequence (each maximal
// ill-formed part counts as one). Never fails.
void drop_invalid_utf8(std::string& bytes);

// Returns the number of code points in valid UTF-8 `text` (in other text: the bytes that are
// not continuation bytes).
std::size_t code_point_count(std::string_view text);

// The length of the leading run of ASCII bytes of `bytes`, where UTF-8 and ASCII agree.
// Defined here because the codecs call it once per run of ASCII.
inline std::size_t ascii_run(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  // Sixteen bytes at a time while no high bit is set.
  while (i + 16 <= n) {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::memcpy(&a, s + i, 8);
    std::memcpy(&b, s + i + 8, 8);
    if (((a | b) & 0x8080808080808080ULL) != 0) break;
    i += 16;
  }
  while (i < n && s[i] < 0x80) ++i;
  return i;
}

// The surrogate that an ill-formed three-byte sequence ED A0..BF 80..BF at `pos` encodes (the
// form Tcl gives a lone surrogate), or nothing when the bytes there are not one.
std::optional<char32_t> encoded_surrogate(std::string_view text, std::size_t pos);

}  // namespace tessivo
