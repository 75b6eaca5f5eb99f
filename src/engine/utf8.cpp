// UTF-8 helpers over whole texts: the scalar validation, dropping ill-formed bytes, counting, and
// the single code point steps and appends that the rest of the engine builds on.
#include "engine/utf8.h"

#include <cstdint>
#include <cstring>

namespace tessivo {

namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0u) == 0x80; }

}  // namespace

char32_t next_code_point(std::string_view text, std::size_t& pos) {
  const Utf8Sequence sequence = decode_utf8(text, pos);
  pos += sequence.length;
  return sequence.code_point;
}

char32_t previous_code_point(std::string_view text, std::size_t& pos) {
  std::size_t start = pos - 1;
  while (start > 0 && pos - start < UTF8_MAX_BYTES &&
         is_continuation(static_cast<unsigned char>(text[start]))) {
    --start;
  }
  const Utf8Sequence sequence = decode_utf8(text.substr(0, pos), start);
  if (!sequence.valid || start + sequence.length != pos) {
    --pos;
    return REPLACEMENT_CHARACTER;
  }
  pos = start;
  return sequence.code_point;
}

void append_utf8(std::string& out, char32_t c) {
  char buffer[UTF8_MAX_BYTES];
  out.append(buffer, encode_utf8(c, buffer));
}

bool is_valid_utf8_scalar(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    i += ascii_run(bytes.substr(i));
    if (i == n) break;
    // A run of multi-byte sequences; back to the fast path at the next ASCII byte.
    while (i < n && s[i] >= 0x80) {
      // Three-byte sequences (all of CJK) first, without the general checks.
      if ((s[i] & 0xF0) == 0xE0 && i + 3 <= n) {
        const unsigned char b0 = s[i];
        const unsigned char b1 = s[i + 1];
        if (!is_continuation(b1) || !is_continuation(s[i + 2])) return false;
        if ((b0 == 0xE0 && b1 < 0xA0) || (b0 == 0xED && b1 > 0x9F)) return false;
        i += 3;
        continue;
      }
      const Utf8Sequence sequence = decode_utf8(bytes, i);
      if (!sequence.valid) return false;
      i += sequence.length;
    }
  }
  return true;
}

void drop_invalid_utf8(std::string& bytes) {
  const std::string_view in(bytes);
  char* const out = bytes.data();
  const std::size_t n = bytes.size();
  std::size_t i = ascii_run(in);
  std::size_t kept = i;
  while (i < n) {
    const Utf8Sequence sequence = decode_utf8(in, i);
    if (!sequence.valid) {
      i += sequence.length;
      continue;
    }
    // The output never overtakes the input, so the move stays inside the string.
    if (kept != i) std::memmove(out + kept, out + i, sequence.length);
    kept += sequence.length;
    i += sequence.length;
  }
  bytes.resize(kept);
}

std::size_t code_point_count(std::string_view text) {
  std::size_t count = 0;
  for (const char byte : text) {
    if (!is_continuation(static_cast<unsigned char>(byte))) ++count;
  }
  return count;
}

std::optional<char32_t> encoded_surrogate(std::string_view text, std::size_t pos) {
  if (text.size() - pos < 3) return std::nullopt;
  const auto b0 = static_cast<unsigned char>(text[pos]);
  const auto b1 = static_cast<unsigned char>(text[pos + 1]);
  const auto b2 = static_cast<unsigned char>(text[pos + 2]);
  if (b0 != 0xED || b1 < 0xA0 || b1 > 0xBF || !is_continuation(b2)) return std::nullopt;
  return 0xD000u | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
}

}  // namespace tessivo
