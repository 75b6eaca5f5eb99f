// Strict decoding and encoding by encoding name. UTF-8 never passes through UTF-16; ICU
// converters run with stop callbacks so that any invalid or unmappable sequence is an error.
#include "engine/codecs.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ustring.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/single_byte_tables.h"
#include "engine/stop_point.h"
#include "engine/text_util.h"

namespace tessivo {

namespace {

constexpr std::string_view BOM = "\xEF\xBB\xBF";

// ---- UTF-8 ----------------------------------------------------------------------------------

// Returns the length of the well-formed UTF-8 sequence starting at `s` (with `n` bytes left),
// or 0 when it is ill-formed; then `bad` is the length of its maximal ill-formed part.
inline std::size_t utf8_sequence(const unsigned char* s, std::size_t n, std::size_t& bad) {
  const unsigned char b0 = s[0];
  bad = 1;
  if (b0 < 0x80) return 1;
  std::size_t need = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (k >= n) return 0;
    const unsigned char b = s[k];
    if (k == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF)) return 0;
    bad = k + 1;
  }
  return need + 1;
}

// Length of the leading run of ASCII bytes, eight at a time.
inline std::size_t ascii_prefix(const unsigned char* s, std::size_t n) {
  std::size_t i = 0;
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

DecodeStatus decode_ascii(std::string_view bytes, std::string& text) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  if (ascii_prefix(s, bytes.size()) != bytes.size()) return DecodeStatus::invalid;
  text.assign(bytes);
  return DecodeStatus::decoded;
}

// Appends UTF-16 code units to UTF-8 `out`; `pending` carries a high surrogate between calls.
// Returns false on an unpaired surrogate.
bool append_utf16(std::string& out, const char16_t* units, std::size_t count, char16_t& pending) {
  for (std::size_t i = 0; i < count; ++i) {
    const char16_t u = units[i];
    if (pending != 0) {
      if (u < 0xDC00 || u > 0xDFFF) return false;
      append_utf8(out, 0x10000 + ((static_cast<char32_t>(pending) - 0xD800) << 10) + (u - 0xDC00));
      pending = 0;
    } else if (u < 0x80) {
      out.push_back(static_cast<char>(u));
    } else if (u >= 0xD800 && u <= 0xDBFF) {
      pending = u;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return false;
    } else {
      append_utf8(out, u);
    }
  }
  return true;
}

// Decodes UTF-8 text into UTF-16 for an ICU converter; nothing when it is not valid UTF-8.
bool utf8_to_utf16(std::string_view text, std::u16string& out) {
  out.clear();
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t bad = 0;
    const std::size_t length = utf8_sequence(
        reinterpret_cast<const unsigned char*>(text.data()) + pos, text.size() - pos, bad);
    if (length == 0) return false;
    const char32_t c = next_code_point(text, pos);
    if (c >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return true;
}

// ---- Messages -------------------------------------------------------------------------------

std::string code_point_label(char32_t c) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(c));
  std::string label = "“";
  append_utf8(label, c);
  return label + "”（" + hex + "）";
}

[[noreturn]] void throw_unrepresentable(std::string_view encoding, char32_t c) {
  throw EncodeError("编码 " + std::string(encoding) + " 无法表示字符" + code_point_label(c));
}

[[noreturn]] void throw_unknown(std::string_view encoding) {
  throw EncodeError("未知编码：" + std::string(encoding));
}

// ---- Own single-byte tables -----------------------------------------------------------------

DecodeStatus decode_table(std::string_view bytes, const std::array<char16_t, 256>& table,
                          std::string& text) {
  text.clear();
  text.reserve(bytes.size());
  StopPacer pacer;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    append_utf8(text, table[static_cast<unsigned char>(bytes[i])]);
    if ((i & 0xFFFF) == 0) pacer.bytes(0x10000);
  }
  return DecodeStatus::decoded;
}

std::string encode_table(std::string_view text, std::string_view encoding,
                         const std::array<char16_t, 256>& table) {
  std::unordered_map<char32_t, char> reverse;
  for (std::size_t b = 0; b < table.size(); ++b) reverse.emplace(table[b], static_cast<char>(b));
  std::string out;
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

// ---- ICU ------------------------------------------------------------------------------------

// The ICU name for a detector name ICU does not accept itself.
std::string icu_name(std::string_view encoding) {
  if (fold_encoding_name(encoding) == "uhc") return "windows-949";
  return std::string(encoding);
}

// Opens a converter; an ambiguous-alias warning is not a failure. Null when ICU lacks the name.
icu::LocalUConverterPointer open_converter(std::string_view encoding) {
  UErrorCode status = U_ZERO_ERROR;
  icu::LocalUConverterPointer converter(ucnv_open(icu_name(encoding).c_str(), &status));
  if (U_FAILURE(status)) return icu::LocalUConverterPointer();
  return converter;
}

bool is_invalid_input(UErrorCode status) {
  return status == U_INVALID_CHAR_FOUND || status == U_ILLEGAL_CHAR_FOUND ||
         status == U_TRUNCATED_CHAR_FOUND || status == U_ILLEGAL_ESCAPE_SEQUENCE ||
         status == U_UNSUPPORTED_ESCAPE_SEQUENCE;
}

DecodeStatus decode_icu(std::string_view bytes, std::string_view encoding, std::string& text) {
  icu::LocalUConverterPointer converter = open_converter(encoding);
  if (converter.isNull()) return DecodeStatus::failed;
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setToUCallBack(converter.getAlias(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                      &status);
  if (U_FAILURE(status)) return DecodeStatus::failed;

  text.clear();
  text.reserve(bytes.size() + bytes.size() / 2);
  std::array<UChar, 16384> buffer{};
  const char* source = bytes.data();
  const char* const source_end = bytes.data() + bytes.size();
  char16_t pending = 0;
  StopPacer pacer;
  for (;;) {
    pacer.bytes(buffer.size());
    UChar* target = buffer.data();
    status = U_ZERO_ERROR;
    ucnv_toUnicode(converter.getAlias(), &target, buffer.data() + buffer.size(), &source,
                   source_end, nullptr, true, &status);
    const auto produced = static_cast<std::size_t>(target - buffer.data());
    if (!append_utf16(text, buffer.data(), produced, pending)) return DecodeStatus::invalid;
    if (status == U_BUFFER_OVERFLOW_ERROR) continue;
    if (is_invalid_input(status)) return DecodeStatus::invalid;
    if (U_FAILURE(status)) return DecodeStatus::failed;
    break;
  }
  return pending == 0 ? DecodeStatus::decoded : DecodeStatus::invalid;
}

std::string encode_icu(std::string_view text, std::string_view encoding) {
  icu::LocalUConverterPointer converter = open_converter(encoding);
  if (converter.isNull()) throw_unknown(encoding);
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setFromUCallBack(converter.getAlias(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                        &status);
  if (U_FAILURE(status)) throw_unknown(encoding);

  std::u16string units;
  if (!utf8_to_utf16(text, units)) throw EncodeError("文本不是有效的 UTF-8");
  std::string out;
  out.reserve(text.size());
  std::array<char, 16384> buffer{};
  const UChar* source = units.data();
  const UChar* const source_end = units.data() + units.size();
  StopPacer pacer;
  for (;;) {
    pacer.bytes(buffer.size());
    char* target = buffer.data();
    status = U_ZERO_ERROR;
    ucnv_fromUnicode(converter.getAlias(), &target, buffer.data() + buffer.size(), &source,
                     source_end, nullptr, true, &status);
    out.append(buffer.data(), static_cast<std::size_t>(target - buffer.data()));
    if (status == U_BUFFER_OVERFLOW_ERROR) continue;
    if (is_invalid_input(status)) {
      UChar bad[8];
      int8_t length = sizeof bad / sizeof bad[0];
      UErrorCode ignored = U_ZERO_ERROR;
      ucnv_getInvalidUChars(converter.getAlias(), bad, &length, &ignored);
      char32_t c = length > 0 ? bad[0] : 0xFFFD;
      if (length > 1 && c >= 0xD800 && c <= 0xDBFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (bad[1] - 0xDC00);
      }
      throw_unrepresentable(encoding, c);
    }
    if (U_FAILURE(status)) throw EncodeError("编码 " + std::string(encoding) + " 转换失败");
    break;
  }
  return out;
}

// ---- GBK and GB18030 ------------------------------------------------------------------------

// The one- and two-byte mappings of ICU's GBK or GB18030 converter, read out of ICU once so
// that the table decoder below agrees with ICU byte for byte. Four-byte GB18030 sequences and
// anything the table does not hold go to ICU itself.
struct GbTable {
  static constexpr std::size_t TRAILS = 0x100 - 0x40;
  std::array<char16_t, 0x80> high_single{};  // byte 0x80 + i alone; 0 when not a character
  // Indexed by (lead - 0x81) * TRAILS + (trail - 0x40): the character's UTF-8 form, ready to
  // store, in the low three bytes and its length in the top byte; 0 when the pair is invalid.
  std::vector<std::uint32_t> pairs;
};

// The UTF-8 form of a BMP character from U+0080 up, packed as in GbTable::pairs.
std::uint32_t packed_utf8(char16_t c) {
  if (c < 0x800) {
    return (0xC0u | (c >> 6)) | (0x80u | (c & 0x3Fu)) << 8 | 2u << 24;
  }
  return (0xE0u | (c >> 12)) | (0x80u | ((c >> 6) & 0x3Fu)) << 8 | (0x80u | (c & 0x3Fu)) << 16 |
         3u << 24;
}

// Decodes one short sequence with `converter`; false when ICU rejects it.
bool icu_decode_piece(UConverter* converter, const char* bytes, std::size_t length,
                      std::u16string& out) {
  ucnv_reset(converter);
  std::array<UChar, 8> buffer{};
  UChar* target = buffer.data();
  const char* source = bytes;
  UErrorCode status = U_ZERO_ERROR;
  ucnv_toUnicode(converter, &target, buffer.data() + buffer.size(), &source, bytes + length,
                 nullptr, true, &status);
  if (U_FAILURE(status)) return false;
  out.assign(buffer.data(), static_cast<std::size_t>(target - buffer.data()));
  return true;
}

std::unique_ptr<GbTable> build_gb_table(std::string_view encoding) {
  icu::LocalUConverterPointer converter = open_converter(encoding);
  if (converter.isNull()) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setToUCallBack(converter.getAlias(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                      &status);
  if (U_FAILURE(status)) return nullptr;
  auto table = std::make_unique<GbTable>();
  std::u16string units;
  for (unsigned b = 0x80; b <= 0xFF; ++b) {
    const char byte = static_cast<char>(b);
    if (icu_decode_piece(converter.getAlias(), &byte, 1, units) && units.size() == 1) {
      table->high_single[b - 0x80] = units[0];
    }
  }
  table->pairs.assign((0xFE - 0x81 + 1) * GbTable::TRAILS, 0);
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFF; ++trail) {
      const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      if (icu_decode_piece(converter.getAlias(), pair, 2, units) && units.size() == 1 &&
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
    if (used_ + 4 > buffer_.size()) flush();
    char* out = buffer_.data() + used_;
    if (c < 0x80) {
      out[0] = static_cast<char>(c);
      used_ += 1;
    } else if (c < 0x800) {
      out[0] = static_cast<char>(0xC0 | (c >> 6));
      out[1] = static_cast<char>(0x80 | (c & 0x3F));
      used_ += 2;
    } else if (c < 0x10000) {
      out[0] = static_cast<char>(0xE0 | (c >> 12));
      out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out[2] = static_cast<char>(0x80 | (c & 0x3F));
      used_ += 3;
    } else {
      out[0] = static_cast<char>(0xF0 | (c >> 18));
      out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out[3] = static_cast<char>(0x80 | (c & 0x3F));
      used_ += 4;
    }
  }
  // Stores a character packed as in GbTable::pairs.
  void put_packed(std::uint32_t packed) {
    if (used_ + 4 > buffer_.size()) flush();
    char* out = buffer_.data() + used_;
    out[0] = static_cast<char>(packed & 0xFF);
    out[1] = static_cast<char>((packed >> 8) & 0xFF);
    out[2] = static_cast<char>((packed >> 16) & 0xFF);
    used_ += packed >> 24;
  }
  void put_ascii(const char* bytes, std::size_t length) {
    flush();
    text_.append(bytes, length);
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

// Decodes GBK or GB18030 by the table, with ASCII runs copied whole and four-byte GB18030
// sequences handed to ICU one at a time.
DecodeStatus decode_gb(std::string_view bytes, bool gb18030, std::string& text) {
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
      const std::size_t run = ascii_prefix(s + i, n - i);
      if (run >= 32) {
        sink.put_ascii(bytes.data() + i, run);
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
          four_byte = open_converter("gb18030");
          UErrorCode status = U_ZERO_ERROR;
          if (!four_byte.isNull()) {
            ucnv_setToUCallBack(four_byte.getAlias(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr,
                                nullptr, &status);
          }
          if (four_byte.isNull() || U_FAILURE(status)) return DecodeStatus::failed;
        }
        if (!icu_decode_piece(four_byte.getAlias(), bytes.data() + i, 4, units)) {
          return DecodeStatus::invalid;
        }
        char16_t pending = 0;
        std::string piece;
        if (!append_utf16(piece, units.data(), units.size(), pending) || pending != 0) {
          return DecodeStatus::invalid;
        }
        for (std::size_t k = 0; k < piece.size();) sink.put(next_code_point(piece, k));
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

// The bytes of one BMP character in GBK or GB18030 and their count (1 to 4); 0 bytes when the
// table has no entry for it.
struct GbBytes {
  std::array<char, 4> bytes{};
  std::uint8_t length = 0;
};

// Every BMP character from U+0080 up encoded alone by ICU's GBK or GB18030 converter, so that
// the table encoder below agrees with ICU byte for byte. Null when ICU lacks the converter.
std::unique_ptr<std::vector<GbBytes>> build_gb_encode_table(std::string_view encoding) {
  icu::LocalUConverterPointer converter = open_converter(encoding);
  if (converter.isNull()) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setFromUCallBack(converter.getAlias(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                        &status);
  if (U_FAILURE(status)) return nullptr;
  auto table = std::make_unique<std::vector<GbBytes>>(0x10000);
  for (char32_t c = 0x80; c <= 0xFFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    ucnv_reset(converter.getAlias());
    const UChar unit = static_cast<UChar>(c);
    const UChar* source = &unit;
    std::array<char, 8> buffer{};
    char* target = buffer.data();
    status = U_ZERO_ERROR;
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

// Encodes `text`, which must be valid UTF-8, in GBK or GB18030 by the table, with ASCII runs
// copied whole. Any character the table lacks (outside the BMP, or one ICU refuses) sends the
// whole text to ICU, which then also reports the error exactly as usual.
std::string encode_gb(std::string_view text, std::string_view encoding, bool gb18030) {
  const std::vector<GbBytes>* table = gb_encode_table(gb18030);
  if (table == nullptr) return encode_icu(text, encoding);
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
      const std::size_t run = ascii_prefix(s + i, n - i);
      out.append(text.data() + i, run);
      i += run;
      continue;
    }
    // Valid UTF-8: a lead byte below 0xE0 starts two bytes, below 0xF0 three, else four
    // (outside the BMP, left to ICU).
    if (s[i] >= 0xF0) return encode_icu(text, encoding);
    const bool two = s[i] < 0xE0;
    const char32_t c =
        two ? ((s[i] & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu)
            : ((s[i] & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
    const GbBytes& entry = (*table)[c];
    if (entry.length == 0) return encode_icu(text, encoding);
    out.append(entry.bytes.data(), entry.length);
    i += two ? 2 : 3;
  }
  return out;
}

}  // namespace

// ---- Public ---------------------------------------------------------------------------------

std::string fold_encoding_name(std::string_view name) {
  std::string folded;
  folded.reserve(name.size());
  for (const char ch : name) {
    if (ch == '-' || ch == '_') continue;
    folded.push_back(ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch);
  }
  return folded;
}

bool is_valid_utf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    i += ascii_prefix(s + i, n - i);
    if (i == n) break;
    // A run of multi-byte sequences; back to the fast path at the next ASCII byte.
    while (i < n && s[i] >= 0x80) {
      // Three-byte sequences (all of CJK) first, without the general checks.
      if ((s[i] & 0xF0) == 0xE0 && i + 3 <= n) {
        const unsigned char b0 = s[i];
        const unsigned char b1 = s[i + 1];
        if ((b1 & 0xC0) != 0x80 || (s[i + 2] & 0xC0) != 0x80) return false;
        if ((b0 == 0xE0 && b1 < 0xA0) || (b0 == 0xED && b1 > 0x9F)) return false;
        i += 3;
        continue;
      }
      std::size_t bad = 0;
      const std::size_t length = utf8_sequence(s + i, n - i, bad);
      if (length == 0) return false;
      i += length;
    }
  }
  return true;
}

void drop_invalid_utf8(std::string& bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  char* const out = bytes.data();
  const std::size_t n = bytes.size();
  std::size_t i = ascii_prefix(s, n);
  std::size_t kept = i;
  while (i < n) {
    std::size_t bad = 0;
    const std::size_t length = s[i] < 0x80 ? 1 : utf8_sequence(s + i, n - i, bad);
    if (length == 0) {
      i += bad;
      continue;
    }
    // The output never overtakes the input, so the move stays inside the string.
    if (kept != i) std::memmove(out + kept, out + i, length);
    kept += length;
    i += length;
  }
  bytes.resize(kept);
}

bool is_single_byte_encoding(std::string_view encoding) {
  const std::string folded = fold_encoding_name(encoding);
  if (folded == "utf8" || folded == "utf8sig") return false;
  if (single_byte_table(folded) != nullptr) return true;
  const icu::LocalUConverterPointer converter = open_converter(encoding);
  if (converter.isNull()) return false;
  return ucnv_getMaxCharSize(converter.getAlias()) == 1 &&
         ucnv_getType(converter.getAlias()) != UCNV_US_ASCII;
}

DecodeStatus decode_strict(std::string_view bytes, std::string_view encoding, std::string& text) {
  const std::string folded = fold_encoding_name(encoding);
  if (folded == "utf8" || folded == "utf8sig") {
    if (folded == "utf8sig" && bytes.substr(0, BOM.size()) == BOM) bytes.remove_prefix(BOM.size());
    if (!is_valid_utf8(bytes)) return DecodeStatus::invalid;
    text.assign(bytes);
    return DecodeStatus::decoded;
  }
  if (folded == "ascii" || folded == "usascii") return decode_ascii(bytes, text);
  if (const auto* table = single_byte_table(folded)) return decode_table(bytes, *table, text);
  if (folded == "gbk" || folded == "gb18030") return decode_gb(bytes, folded == "gb18030", text);
  return decode_icu(bytes, encoding, text);
}

std::string encode_strict(std::string_view text, std::string_view encoding) {
  const std::string folded = fold_encoding_name(encoding);
  if (folded == "utf8" || folded == "utf8sig") {
    if (!is_valid_utf8(text)) throw EncodeError("文本不是有效的 UTF-8");
    std::string out = folded == "utf8sig" ? std::string(BOM) : std::string();
    out.append(text);
    return out;
  }
  if (!is_valid_utf8(text)) throw EncodeError("文本不是有效的 UTF-8");
  if (folded == "ascii" || folded == "usascii") {
    for (std::size_t pos = 0; pos < text.size();) {
      const char32_t c = next_code_point(text, pos);
      if (c >= 0x80) throw_unrepresentable(encoding, c);
    }
    return std::string(text);
  }
  if (const auto* table = single_byte_table(folded)) return encode_table(text, encoding, *table);
  if (folded == "gbk" || folded == "gb18030") return encode_gb(text, encoding, folded == "gb18030");
  return encode_icu(text, encoding);
}

}  // namespace tessivo
