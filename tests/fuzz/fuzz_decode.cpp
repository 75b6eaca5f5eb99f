// Fuzz target over the decoding path: bytes -> detected name -> text and encoding, then the
// text written back in that encoding.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "engine/codecs.h"
#include "engine/encoding_guard.h"
#include "engine/text_files.h"
#include "engine/unicode_sniff.h"
#include "engine/utf8.h"

namespace {

// Names the detector returns, the fixed candidates, and one the codecs do not know.
constexpr std::string_view NAMES[] = {
    "ASCII",        "UTF-8",        "UTF-16BE",   "UTF-16LE",    "UTF-32BE",    "UTF-32LE",
    "BIG5",         "EUC-JP",       "EUC-KR",     "EUC-TW",      "GB18030",     "HZ-GB-2312",
    "IBM852",       "IBM855",       "IBM866",     "ISO-2022-CN", "ISO-2022-JP", "ISO-2022-KR",
    "ISO-8859-1",   "ISO-8859-5",   "ISO-8859-7", "ISO-8859-11", "ISO-8859-13", "ISO-8859-16",
    "KOI8-R",       "MAC-CYRILLIC", "SHIFT_JIS",  "TIS-620",     "UHC",         "VISCII",
    "WINDOWS-1252", "WINDOWS-1258", "utf-8",      "utf-8-sig",   "gbk",         "gb18030",
    "UTF-16",       "UTF-32",       "x-unknown",
};
constexpr std::size_t NAME_COUNT = sizeof NAMES / sizeof NAMES[0];

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t selector = data[0];
  // Most inputs take a fixed name; one selector in eight asks the real detector.
  const std::string detected = selector % 8 == 0
                                   ? tessivo::detect_encoding_bytes(bytes, bytes.size() < 4096)
                                   : std::string(NAMES[selector % NAME_COUNT]);
  check(!detected.empty());

  // The table decoders of GBK and GB18030 must agree with ICU's own converters.
  for (const auto& [fast, icu] :
       {std::pair<const char*, const char*>{"gbk", "windows-936-2000"}, {"gb18030", "ibm-1392"}}) {
    std::string by_table;
    std::string by_icu;
    const tessivo::DecodeStatus table_status = tessivo::decode_strict(bytes, fast, by_table);
    check(table_status == tessivo::decode_strict(bytes, icu, by_icu));
    check(table_status != tessivo::DecodeStatus::decoded || by_table == by_icu);
  }

  const std::optional<tessivo::TextRead> read =
      tessivo::read_text_bytes(std::string(bytes), detected);
  const bool has_zero = bytes.find('\0') != std::string_view::npos;
  if (!read) {
    // Nothing comes back for a name the codecs do not know, and for bytes holding a zero byte
    // that no UTF-16 or UTF-32 form reads: such bytes are not text.
    check(detected == "x-unknown" || has_zero);
    return 0;
  }
  check(!has_zero || tessivo::is_wide_unicode_encoding(read->encoding));
  check(tessivo::is_valid_utf8(read->text));
  check(read->text.find('\r') == std::string::npos);
  check(!read->encoding.empty());

  std::string written;
  try {
    written = tessivo::encode_text(read->text, read->encoding);
  } catch (const tessivo::EncodeError&) {
    return 0;
  }
  // Stateless encodings must give the same text back.
  if (read->encoding == "utf-8" || read->encoding == "gbk" || read->encoding == "gb18030" ||
      read->encoding == "VISCII" || read->encoding == "ISO-8859-16" ||
      tessivo::is_wide_unicode_encoding(read->encoding)) {
    std::string again;
    check(tessivo::decode_strict(written, read->encoding, again) == tessivo::DecodeStatus::decoded);
    check(again == read->text);
  }
  (void)tessivo::looks_like_gb_chinese(bytes, false);
  return 0;
}
