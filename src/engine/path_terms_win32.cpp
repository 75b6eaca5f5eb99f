// Paths and their text on Windows: UTF-16 names, which need not be well-formed, carried as
// WTF-8 so that every name survives the trip through text.
#include <cstdio>

#include "engine/path_terms.h"
#include "engine/utf8.h"

namespace tessivo {

namespace {

bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Appends the generalized UTF-8 form of `value` (a code point or a lone surrogate).
void append_wtf8(std::string& out, char32_t value) {
  if (value < 0x80) {
    out += static_cast<char>(value);
  } else if (value < 0x800) {
    out += static_cast<char>(0xC0 | (value >> 6));
    out += static_cast<char>(0x80 | (value & 0x3F));
  } else if (value < 0x10000) {
    out += static_cast<char>(0xE0 | (value >> 12));
    out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (value & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (value >> 18));
    out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (value & 0x3F));
  }
}

// Walks UTF-16 `units`, handing each code point, or each lone surrogate with
// `lone` set, to `sink`.
template <typename Sink>
void walk_units(const std::wstring& units, Sink sink) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    const auto unit = static_cast<char32_t>(static_cast<unsigned short>(units[i]));
    if (is_high_surrogate(unit) && i + 1 < units.size()) {
      const auto next = static_cast<char32_t>(static_cast<unsigned short>(units[i + 1]));
      if (is_low_surrogate(next)) {
        sink(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00), false);
        ++i;
        continue;
      }
    }
    sink(unit, is_high_surrogate(unit) || is_low_surrogate(unit));
  }
}

void append_utf16(std::wstring& out, char32_t value) {
  if (value < 0x10000) {
    out += static_cast<wchar_t>(value);
    return;
  }
  value -= 0x10000;
  out += static_cast<wchar_t>(0xD800 + (value >> 10));
  out += static_cast<wchar_t>(0xDC00 + (value & 0x3FF));
}

}  // namespace

fs::path path_from_utf8(std::string_view text) {
  std::wstring units;
  units.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    // ED A0..BF 80..BF is a surrogate in generalized UTF-8, which strict decoding refuses.
    if (lead == 0xED && pos + 2 < text.size()) {
      const auto second = static_cast<unsigned char>(text[pos + 1]);
      const auto third = static_cast<unsigned char>(text[pos + 2]);
      if (second >= 0xA0 && second <= 0xBF && third >= 0x80 && third <= 0xBF) {
        units += static_cast<wchar_t>(0xD000 | ((second & 0x3F) << 6) | (third & 0x3F));
        pos += 3;
        continue;
      }
    }
    const Utf8Sequence sequence = decode_utf8(text, pos);
    append_utf16(units, sequence.code_point);
    pos += sequence.length;
  }
  return fs::path(std::move(units));
}

std::string path_to_utf8(const fs::path& path) {
  std::string out;
  out.reserve(path.native().size());
  walk_units(path.native(), [&](char32_t value, bool) { append_wtf8(out, value); });
  return out;
}

std::string path_display_text(const fs::path& path) {
  std::string out;
  out.reserve(path.native().size());
  walk_units(path.native(), [&](char32_t value, bool lone) {
    if (!lone) {
      append_wtf8(out, value);
      return;
    }
    char escaped[7];
    std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(value));
    out += escaped;
  });
  return out;
}

}  // namespace tessivo
