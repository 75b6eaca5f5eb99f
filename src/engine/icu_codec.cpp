// ICU's converters between UTF-8 and other encodings. UTF-8 text reaches ICU as UTF-16 and
// comes back from it the same way, converted here in pieces of a buffer.
#include "engine/icu_codec.h"

#include <unicode/ucnv_err.h>

#include <array>
#include <cstdint>

#include "engine/stop_point.h"
#include "engine/utf8.h"

namespace tessivo {

namespace {

// The ICU name for a detector name ICU does not accept itself.
std::string icu_name(std::string_view encoding) {
  if (fold_encoding_name(encoding) == "uhc") return "windows-949";
  return std::string(encoding);
}

// These statuses put the blame on the input rather than on the converter. icu_decode turns them
// into `invalid` and icu_encode into an error naming the character, while other failures are
// reported as a failed conversion.
bool is_invalid_input(UErrorCode status) {
  return status == U_INVALID_CHAR_FOUND || status == U_ILLEGAL_CHAR_FOUND ||
         status == U_TRUNCATED_CHAR_FOUND || status == U_ILLEGAL_ESCAPE_SEQUENCE ||
         status == U_UNSUPPORTED_ESCAPE_SEQUENCE;
}

bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
bool is_high_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Both halves must already be known to be surrogates of the right kind, since nothing is checked
// here. For D83D DE00 the sum is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
char32_t surrogate_pair_value(char32_t high, char32_t low) {
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// Decodes UTF-8 text into UTF-16 for an ICU converter; false when it is not valid UTF-8.
bool utf8_to_utf16(std::string_view text, std::u16string& out) {
  out.clear();
  // Enough for any valid text: one to three UTF-8 bytes become one unit, and four bytes become
  // two.
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const Utf8Sequence sequence = decode_utf8(text, pos);
    if (!sequence.valid) return false;
    pos += sequence.length;
    const char32_t c = sequence.code_point;
    if (c >= 0x10000) {
      // The inverse of surrogate_pair_value: for U+1F600 the offset 0xF600 splits into 0x3D and
      // 0x200, giving D83D and DE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return true;
}

}  // namespace

icu::LocalUConverterPointer open_converter(std::string_view encoding) {
  UErrorCode status = U_ZERO_ERROR;
  icu::LocalUConverterPointer converter(ucnv_open(icu_name(encoding).c_str(), &status));
  if (U_FAILURE(status)) return icu::LocalUConverterPointer();
  return converter;
}

icu::LocalUConverterPointer open_strict_decoder(std::string_view encoding) {
  icu::LocalUConverterPointer converter = open_converter(encoding);
  if (converter.isNull()) return converter;
  UErrorCode status = U_ZERO_ERROR;
  // Without this, ICU's default callback would put a substitute character in place of bad bytes
  // and report success.
  ucnv_setToUCallBack(converter.getAlias(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                      &status);
  if (U_FAILURE(status)) return icu::LocalUConverterPointer();
  return converter;
}

icu::LocalUConverterPointer open_strict_encoder(std::string_view encoding) {
  icu::LocalUConverterPointer converter = open_converter(encoding);
  if (converter.isNull()) return converter;
  UErrorCode status = U_ZERO_ERROR;
  // The default callback would write the encoding's substitution character here, silently changing
  // the text.
  ucnv_setFromUCallBack(converter.getAlias(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                        &status);
  if (U_FAILURE(status)) return icu::LocalUConverterPointer();
  return converter;
}

bool decode_piece(UConverter* converter, const char* bytes, std::size_t length,
                  std::u16string& out) {
  // Drops state left by an earlier piece or failure, so that one converter can serve many
  // unrelated sequences.
  ucnv_reset(converter);
  std::array<UChar, 8> buffer{};
  UChar* target = buffer.data();
  const char* source = bytes;
  UErrorCode status = U_ZERO_ERROR;
  // The flush argument is true, so a sequence cut short, such as a lead byte alone, is an error
  // instead of being held for the next call. Output beyond eight units also counts as a failure.
  ucnv_toUnicode(converter, &target, buffer.data() + buffer.size(), &source, bytes + length,
                 nullptr, true, &status);
  // `out` still holds its previous content here, so callers must test the result before reading
  // it.
  if (U_FAILURE(status)) return false;
  out.assign(buffer.data(), static_cast<std::size_t>(target - buffer.data()));
  return true;
}

bool append_utf16(std::string& out, const char16_t* units, std::size_t count, char16_t& pending) {
  for (std::size_t i = 0; i < count; ++i) {
    const char16_t u = units[i];
    // Tested first because the unit after a high surrogate must complete the pair, even when the
    // two arrive in different calls. A high surrogate at the very end still returns true, so the
    // caller must check `pending` after its last call.
    if (pending != 0) {
      if (!is_low_surrogate(u)) return false;
      append_utf8(out, surrogate_pair_value(pending, u));
      pending = 0;
    } else if (u < 0x80) {
      out.push_back(static_cast<char>(u));
    } else if (is_high_surrogate(u)) {
      pending = u;
    } else if (is_surrogate(u)) {
      return false;
    } else {
      append_utf8(out, u);
    }
  }
  return true;
}

DecodeStatus icu_decode(std::string_view bytes, std::string_view encoding, std::string& text) {
  const icu::LocalUConverterPointer converter = open_strict_decoder(encoding);
  if (converter.isNull()) return DecodeStatus::failed;

  text.clear();
  // Two bytes often become one three-byte UTF-8 character, as with Chinese text in GBK; the string
  // grows if that is too little.
  text.reserve(bytes.size() + bytes.size() / 2);
  std::array<UChar, 16384> buffer{};
  const char* source = bytes.data();
  const char* const source_end = bytes.data() + bytes.size();
  char16_t pending = 0;
  StopPacer pacer;
  for (;;) {
    pacer.bytes(buffer.size());
    UChar* target = buffer.data();
    UErrorCode status = U_ZERO_ERROR;
    // ICU advances `source` and keeps output that did not fit inside the converter, so each round
    // resumes where the last one stopped.
    ucnv_toUnicode(converter.getAlias(), &target, buffer.data() + buffer.size(), &source,
                   source_end, nullptr, true, &status);
    const auto produced = static_cast<std::size_t>(target - buffer.data());
    // Appended before the status is looked at, because a round that overflows has still filled the
    // buffer with good output. On `invalid`, `text` may therefore hold a decoded prefix.
    if (!append_utf16(text, buffer.data(), produced, pending)) return DecodeStatus::invalid;
    // Must come before the U_FAILURE test, which counts a full buffer as a failure.
    if (status == U_BUFFER_OVERFLOW_ERROR) continue;
    if (is_invalid_input(status)) return DecodeStatus::invalid;
    if (U_FAILURE(status)) return DecodeStatus::failed;
    break;
  }
  // A high surrogate left over at the end of the input has no partner.
  return pending == 0 ? DecodeStatus::decoded : DecodeStatus::invalid;
}

std::string icu_encode(std::string_view text, std::string_view encoding) {
  const icu::LocalUConverterPointer converter = open_strict_encoder(encoding);
  if (converter.isNull()) throw_unknown_encoding(encoding);

  std::u16string units;
  if (!utf8_to_utf16(text, units)) throw_invalid_text();
  std::string out;
  out.reserve(text.size());
  std::array<char, 16384> buffer{};
  // These pointers refer into `units`, which must stay unchanged until the loop ends.
  const UChar* source = units.data();
  const UChar* const source_end = units.data() + units.size();
  StopPacer pacer;
  for (;;) {
    pacer.bytes(buffer.size());
    char* target = buffer.data();
    UErrorCode status = U_ZERO_ERROR;
    ucnv_fromUnicode(converter.getAlias(), &target, buffer.data() + buffer.size(), &source,
                     source_end, nullptr, true, &status);
    out.append(buffer.data(), static_cast<std::size_t>(target - buffer.data()));
    if (status == U_BUFFER_OVERFLOW_ERROR) continue;
    if (is_invalid_input(status)) {
      UChar bad[8];
      // In: the capacity in units, not bytes. Out: how many units ICU stored.
      int8_t length = sizeof bad / sizeof bad[0];
      UErrorCode ignored = U_ZERO_ERROR;
      ucnv_getInvalidUChars(converter.getAlias(), bad, &length, &ignored);
      char32_t c = length > 0 ? bad[0] : REPLACEMENT_CHARACTER;
      // Reports the whole character instead of its first half when the rejected one lies outside
      // the BMP.
      if (length > 1 && is_high_surrogate(c)) c = surrogate_pair_value(c, bad[1]);
      throw_unrepresentable(encoding, c);
    }
    if (U_FAILURE(status)) throw EncodeError("编码 " + std::string(encoding) + " 转换失败");
    break;
  }
  return out;
}

bool icu_is_single_byte(std::string_view encoding) {
  const icu::LocalUConverterPointer converter = open_converter(encoding);
  if (converter.isNull()) return false;
  // ASCII also has a maximum of one byte, so it has to be ruled out by converter type.
  return ucnv_getMaxCharSize(converter.getAlias()) == 1 &&
         ucnv_getType(converter.getAlias()) != UCNV_US_ASCII;
}

}  // namespace tessivo
