// Strict decoding and encoding by encoding name: the choice of codec, UTF-8 and ASCII, and our
// own single-byte tables. UTF-8 never passes through UTF-16.
#include "engine/codecs.h"

#include <array>
#include <optional>
#include <unordered_map>
#include <utility>

#include "engine/gb_tables.h"
#include "engine/icu_codec.h"
#include "engine/single_byte_tables.h"
#include "engine/stop_point.h"
#include "engine/utf8.h"

namespace tessivo {

namespace {

// Expects a name already folded by fold_encoding_name, so "UTF-8-SIG" arrives as "utf8sig"; a raw
// "utf-8" would not match. The same holds for the two tests below.
bool is_utf8_name(std::string_view folded) { return folded == "utf8" || folded == "utf8sig"; }

bool is_ascii_name(std::string_view folded) { return folded == "ascii" || folded == "usascii"; }

bool is_gb_name(std::string_view folded) { return folded == "gbk" || folded == "gb18030"; }

DecodeStatus decode_ascii(std::string_view bytes, std::string& text) {
  if (ascii_run(bytes) != bytes.size()) return DecodeStatus::invalid;
  text.assign(bytes);
  return DecodeStatus::decoded;
}

std::string encode_ascii(std::string_view text, std::string_view encoding) {
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = next_code_point(text, pos);
    // ASCII characters have the same bytes in UTF-8, so once this loop has passed every character
    // the text itself is the encoded result.
    if (c >= 0x80) throw_unrepresentable(encoding, c);
  }
  return std::string(text);
}

// ---- Own single-byte tables -----------------------------------------------------------------

DecodeStatus decode_table(std::string_view bytes, const std::array<char16_t, 256>& table,
                          std::string& text) {
  text.clear();
  text.reserve(bytes.size());
  StopPacer pacer;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed. Each
    // of the 256 byte values has an entry, so this path never reports invalid.
    append_utf8(text, table[static_cast<unsigned char>(bytes[i])]);
    if ((i & 0xFFFF) == 0) pacer.bytes(0x10000);
  }
  return DecodeStatus::decoded;
}

std::string encode_table(std::string_view text, std::string_view encoding,
                         const std::array<char16_t, 256>& table) {
  std::unordered_map<char32_t, char> reverse;
  // emplace keeps the first entry, so if two bytes map to one character, the lower byte is the one
  // written.
  for (std::size_t b = 0; b < table.size(); ++b) reverse.emplace(table[b], static_cast<char>(b));
  std::string out;
  // Enough for the whole result: each character takes at least one byte in UTF-8 and exactly one
  // here.
  out.reserve(text.size());
  std::size_t pos = 0;
  StopPacer pacer;
  while (pos < text.size()) {
    if ((pos & 0xFFFF) == 0) pacer.bytes(0x10000);
    const char32_t c = next_code_point(text, pos);
    const auto found = reverse.find(c);
    if (found == reverse.end()) throw_unrepresentable(encoding, c);
    out.push_back(found->second);
  }
  return out;
}

// UTF-8 and ASCII: the text is the bytes, after `skipped` bytes of a byte-order mark.
class SameBytesCursor final : public ByteCursor {
 public:
  explicit SameBytesCursor(std::size_t skipped) : skipped_(skipped) {}
  bool counts_code_points() const override { return false; }
  std::optional<std::size_t> byte_at(std::size_t offset, std::size_t /*index*/) override {
    // With a three-byte mark skipped, text offset 5 is byte 8. The end of the text maps to the
    // size of the bytes in the same way.
    return offset + skipped_;
  }

 private:
  std::size_t skipped_;
};

// Our own single-byte tables: character number i is byte i.
class OneBytePerCharacterCursor final : public ByteCursor {
 public:
  bool counts_code_points() const override { return true; }
  std::optional<std::size_t> byte_at(std::size_t /*offset*/, std::size_t index) override {
    // The UTF-8 offset cannot serve here: in "éa" the "a" is at offset 2 but is character 1, hence
    // byte 1.
    return index;
  }
};

}  // namespace

bool is_single_byte_encoding(std::string_view encoding) {
  const std::string folded = fold_encoding_name(encoding);
  if (is_utf8_name(folded)) return false;
  if (single_byte_table(folded) != nullptr) return true;
  // ICU gets the name as the caller spelled it, since folding has removed its hyphens and
  // underscores.
  return icu_is_single_byte(encoding);
}

DecodeStatus decode_strict(std::string_view bytes, std::string_view encoding, std::string& text) {
  const std::string folded = fold_encoding_name(encoding);
  if (is_utf8_name(folded)) {
    // Only one mark is dropped, and only from this local view; the caller's bytes stay as they
    // are.
    if (folded == "utf8sig" && bytes.starts_with(UTF8_BOM)) bytes.remove_prefix(UTF8_BOM.size());
    if (!is_valid_utf8(bytes)) return DecodeStatus::invalid;
    text.assign(bytes);
    return DecodeStatus::decoded;
  }
  if (is_ascii_name(folded)) return decode_ascii(bytes, text);
  if (const auto* table = single_byte_table(folded)) return decode_table(bytes, *table, text);
  if (is_gb_name(folded)) return gb_decode(bytes, folded == "gb18030", text);
  return icu_decode(bytes, encoding, text);
}

std::string encode_strict(std::string_view text, std::string_view encoding) {
  const std::string folded = fold_encoding_name(encoding);
  // Checked before any codec is chosen, so the encoders below can walk whole code points, and
  // invalid text is reported even when the encoding name is unknown too.
  if (!is_valid_utf8(text)) throw_invalid_text();
  if (is_utf8_name(folded)) {
    std::string out = folded == "utf8sig" ? std::string(UTF8_BOM) : std::string();
    out.append(text);
    return out;
  }
  if (is_ascii_name(folded)) return encode_ascii(text, encoding);
  if (const auto* table = single_byte_table(folded)) return encode_table(text, encoding, *table);
  if (is_gb_name(folded)) {
    // An empty result is not an error yet: control falls through to icu_encode, which then encodes
    // the text or throws.
    if (std::optional<std::string> out = gb_encode(text, folded == "gb18030"))
      return std::move(*out);
  }
  return icu_encode(text, encoding);
}

std::string encode_piece(std::string_view text, std::string_view encoding) {
  // A mark written in the middle of a file would read back as a U+FEFF character, so the piece is
  // encoded as plain UTF-8.
  if (fold_encoding_name(encoding) == "utf8sig") return encode_strict(text, "utf-8");
  return encode_strict(text, encoding);
}

// The branches follow the order of decode_strict, so that the cursor counts by the same codec that
// produced the text.
std::unique_ptr<ByteCursor> open_byte_cursor(std::string_view bytes, std::string_view encoding) {
  const std::string folded = fold_encoding_name(encoding);
  if (is_utf8_name(folded)) {
    // Must skip exactly what decode_strict dropped. Under plain "utf-8" the mark is a character of
    // the text, so nothing is skipped.
    const bool marked = folded == "utf8sig" && bytes.starts_with(UTF8_BOM);
    return std::make_unique<SameBytesCursor>(marked ? UTF8_BOM.size() : 0);
  }
  if (is_ascii_name(folded)) return std::make_unique<SameBytesCursor>(0);
  if (single_byte_table(folded) != nullptr) return std::make_unique<OneBytePerCharacterCursor>();
  if (is_gb_name(folded)) return gb_byte_cursor(bytes, folded == "gb18030");
  return icu_byte_cursor(bytes, encoding);
}

}  // namespace tessivo
