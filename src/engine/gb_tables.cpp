// The GBK and GB18030 tables, built from ICU's converters on first use, and the table codecs
// with ASCII runs copied whole.
#include "engine/gb_tables.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/icu_codec.h"
#include "engine/stop_point.h"
#include "engine/utf8.h"

namespace tessivo {

namespace {

// ---- Decoding -------------------------------------------------------------------------------

// The one- and two-byte mappings of ICU's GBK or GB18030 converter. Four-byte GB18030
// sequences and anything the table does not hold go to ICU itself.
struct GbTable {
  static constexpr std::size_t TRAILS = 0x100 - 0x40;
  std::array<char16_t, 0x80> high_single{};  // byte 0x80 + i alone; 0 when not a character
  // Indexed by (lead - 0x81) * TRAILS + (trail - 0x40): the character's UTF-8 form, ready to
  // store, in the low three bytes and its length in the top byte; 0 when the pair is invalid.
  std::vector<std::uint32_t> pairs;
};

// The UTF-8 form of a BMP character from U+0080 up, packed as in GbTable::pairs.
std::uint32_t packed_utf8(char16_t c) {
  std::array<char, UTF8_MAX_BYTES> bytes{};
  const std::size_t length = encode_utf8(c, bytes.data());
  const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(bytes[i] & 0xFF); };
  return byte(0) | byte(1) << 8 | byte(2) << 16 | static_cast<std::uint32_t>(length) << 24;
}

std::unique_ptr<GbTable> build_gb_table(std::string_view encoding) {
  const icu::LocalUConverterPointer converter = open_strict_decoder(encoding);
  if (converter.isNull()) return nullptr;
  auto table = std::make_unique<GbTable>();
  std::u16string units;
  for (unsigned b = 0x80; b <= 0xFF; ++b) {
    const char byte = static_cast<char>(b);
    if (decode_piece(converter.getAlias(), &byte, 1, units) && units.size() == 1) {
      table->high_single[b - 0x80] = units[0];
    }
  }
  table->pairs.assign((0xFE - 0x81 + 1) * GbTable::TRAILS, 0);
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFF; ++trail) {
      const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      if (decode_piece(converter.getAlias(), pair, 2, units) && units.size() == 1 &&
          units[0] >= 0x80 && (units[0] < 0xD800 || units[0] > 0xDFFF)) {
        table->pairs[(lead - 0x81) * GbTable::TRAILS + (trail - 0x40)] = packed_utf8(units[0]);
      }
    }
  }
  return table;
}

const GbTable* gb_table(bool gb18030) {
  static const std::unique_ptr<GbTable> gbk = build_gb_table("gbk");
  static const std::unique_ptr<GbTable> gb = build_gb_table("gb18030");
  return gb18030 ? gb.get() : gbk.get();
}

// Writes UTF-8 into a fixed buffer and moves it into the text in large pieces.
class Utf8Sink {
 public:
  explicit Utf8Sink(std::string& text) : text_(text) {}
  Utf8Sink(const Utf8Sink&) = delete;
  Utf8Sink& operator=(const Utf8Sink&) = delete;
  ~Utf8Sink() = default;

  void put(char32_t c) {
    if (used_ + UTF8_MAX_BYTES > buffer_.size()) flush();
    used_ += encode_utf8(c, buffer_.data() + used_);
  }
  // Stores a character packed as in GbTable::pairs.
  void put_packed(std::uint32_t packed) {
    if (used_ + UTF8_MAX_BYTES > buffer_.size()) flush();
    char* out = buffer_.data() + used_;
    out[0] = static_cast<char>(packed & 0xFF);
    out[1] = static_cast<char>((packed >> 8) & 0xFF);
    out[2] = static_cast<char>((packed >> 16) & 0xFF);
    used_ += packed >> 24;
  }
  // Stores UTF-8 text as it is.
  void put_text(std::string_view utf8) {
    flush();
    text_.append(utf8);
  }
  void flush() {
    text_.append(buffer_.data(), used_);
    used_ = 0;
  }

 private:
  std::string& text_;
  std::array<char, 65536> buffer_{};
  std::size_t used_ = 0;
};

bool is_digit_byte(unsigned char b) { return b >= 0x30 && b <= 0x39; }

// ---- Encoding -------------------------------------------------------------------------------

// The bytes of one BMP character in GBK or GB18030 and their count (1 to 4); 0 bytes when the
// table has no entry for it.
struct GbBytes {
  std::array<char, 4> bytes{};
  std::uint8_t length = 0;
};

// Every BMP character from U+0080 up encoded alone by ICU's GBK or GB18030 converter. Null when
// ICU lacks the converter.
std::unique_ptr<std::vector<GbBytes>> build_gb_encode_table(std::string_view encoding) {
  const icu::LocalUConverterPointer converter = open_strict_encoder(encoding);
  if (converter.isNull()) return nullptr;
  auto table = std::make_unique<std::vector<GbBytes>>(0x10000);
  for (char32_t c = 0x80; c <= 0xFFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    ucnv_reset(converter.getAlias());
    const UChar unit = static_cast<UChar>(c);
    const UChar* source = &unit;
    std::array<char, 8> buffer{};
    char* target = buffer.data();
    UErrorCode status = U_ZERO_ERROR;
    ucnv_fromUnicode(converter.getAlias(), &target, buffer.data() + buffer.size(), &source,
                     &unit + 1, nullptr, true, &status);
    const auto length = static_cast<std::size_t>(target - buffer.data());
    if (U_FAILURE(status) || length == 0 || length > 4) continue;
    GbBytes& entry = (*table)[c];
    std::memcpy(entry.bytes.data(), buffer.data(), length);
    entry.length = static_cast<std::uint8_t>(length);
  }
  return table;
}

const std::vector<GbBytes>* gb_encode_table(bool gb18030) {
  static const std::unique_ptr<std::vector<GbBytes>> gbk = build_gb_encode_table("gbk");
  static const std::unique_ptr<std::vector<GbBytes>> gb = build_gb_encode_table("gb18030");
  return gb18030 ? gb.get() : gbk.get();
}

}  // namespace

DecodeStatus gb_decode(std::string_view bytes, bool gb18030, std::string& text) {
  const GbTable* table = gb_table(gb18030);
  if (table == nullptr) return DecodeStatus::failed;
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  text.clear();
  text.reserve(n + n / 2);
  Utf8Sink sink(text);
  icu::LocalUConverterPointer four_byte;
  std::u16string units;
  std::size_t i = 0;
  std::size_t next_stop_check = STOP_CHECK_BYTES;
  while (i < n) {
    if (i >= next_stop_check) {
      stop_point();
      next_stop_check = i + STOP_CHECK_BYTES;
    }
    const unsigned char lead = s[i];
    if (lead < 0x80) {
      const std::size_t run = ascii_run(bytes.substr(i));
      if (run >= 32) {
        sink.put_text(bytes.substr(i, run));
        i += run;
      } else {
        for (const std::size_t end = i + run; i < end; ++i) sink.put(s[i]);
      }
      continue;
    }
    if (lead >= 0x81 && lead <= 0xFE && i + 1 < n) {
      const unsigned char trail = s[i + 1];
      if (trail >= 0x40) {
        const std::uint32_t packed = table->pairs[(lead - 0x81) * GbTable::TRAILS + (trail - 0x40)];
        if (packed == 0) return DecodeStatus::invalid;
        sink.put_packed(packed);
        i += 2;
        continue;
      }
      if (gb18030 && is_digit_byte(trail) && i + 3 < n && s[i + 2] >= 0x81 && s[i + 2] <= 0xFE &&
          is_digit_byte(s[i + 3])) {
        if (four_byte.isNull()) {
          four_byte = open_strict_decoder("gb18030");
          if (four_byte.isNull()) return DecodeStatus::failed;
        }
        if (!decode_piece(four_byte.getAlias(), bytes.data() + i, 4, units)) {
          return DecodeStatus::invalid;
        }
        char16_t pending = 0;
        std::string piece;
        if (!append_utf16(piece, units.data(), units.size(), pending) || pending != 0) {
          return DecodeStatus::invalid;
        }
        sink.put_text(piece);
        i += 4;
        continue;
      }
      return DecodeStatus::invalid;
    }
    const char16_t single = table->high_single[lead - 0x80];
    if (single == 0) return DecodeStatus::invalid;
    sink.put(single);
    ++i;
  }
  sink.flush();
  return DecodeStatus::decoded;
}

std::optional<std::string> gb_encode(std::string_view text, bool gb18030) {
  const std::vector<GbBytes>* table = gb_encode_table(gb18030);
  if (table == nullptr) return std::nullopt;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::string out;
  out.reserve(n);
  std::size_t i = 0;
  std::size_t next_stop_check = STOP_CHECK_BYTES;
  while (i < n) {
    if (i >= next_stop_check) {
      stop_point();
      next_stop_check = i + STOP_CHECK_BYTES;
    }
    if (s[i] < 0x80) {
      const std::size_t run = ascii_run(text.substr(i));
      out.append(text.data() + i, run);
      i += run;
      continue;
    }
    const Utf8Sequence sequence = decode_utf8(text, i);
    // Characters outside the BMP are left to ICU, and so is text that breaks the contract.
    if (!sequence.valid || sequence.code_point >= 0x10000) return std::nullopt;
    const GbBytes& entry = (*table)[sequence.code_point];
    if (entry.length == 0) return std::nullopt;
    out.append(entry.bytes.data(), entry.length);
    i += sequence.length;
  }
  return out;
}

namespace {

// The length of the GB sequence that starts at `i`, as gb_decode reads it.
std::size_t gb_sequence_length(const unsigned char* s, std::size_t n, std::size_t i, bool gb18030) {
  const unsigned char lead = s[i];
  if (lead < 0x81 || lead > 0xFE || i + 1 >= n) return 1;
  if (s[i + 1] >= 0x40) return 2;
  if (gb18030 && is_digit_byte(s[i + 1]) && i + 3 < n) return 4;
  return 1;
}

class GbCursor final : public ByteCursor {
 public:
  GbCursor(std::string_view bytes, bool gb18030)
      : s_(reinterpret_cast<const unsigned char*>(bytes.data())),
        n_(bytes.size()),
        gb18030_(gb18030) {}
  bool counts_code_points() const override { return true; }
  std::optional<std::size_t> byte_at(std::size_t /*offset*/, std::size_t index) override {
    while (index_ < index && pos_ < n_) {
      if (s_[pos_] < 0x80) {
        // ASCII runs are the common case between changes.
        const std::size_t run = std::min(
            ascii_run(std::string_view(reinterpret_cast<const char*>(s_) + pos_, n_ - pos_)),
            index - index_);
        if (run > 0) {
          pos_ += run;
          index_ += run;
          continue;
        }
      }
      pos_ += gb_sequence_length(s_, n_, pos_, gb18030_);
      ++index_;
    }
    if (index_ != index) return std::nullopt;
    return pos_;
  }

 private:
  const unsigned char* s_;
  std::size_t n_;
  bool gb18030_;
  std::size_t pos_ = 0;
  std::size_t index_ = 0;
};

}  // namespace

std::unique_ptr<ByteCursor> gb_byte_cursor(std::string_view bytes, bool gb18030) {
  return std::make_unique<GbCursor>(bytes, gb18030);
}

bool has_four_byte_sequence(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n;) {
    if (s[i] < 0x80) {
      i += ascii_run(bytes.substr(i));
      continue;
    }
    const std::size_t length = gb_sequence_length(s, n, i, true);
    if (length == 4) return true;
    i += length;
  }
  return false;
}

}  // namespace tessivo
