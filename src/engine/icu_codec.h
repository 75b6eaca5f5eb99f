// Strict decoding and encoding through ICU's converters, for every encoding name that has no
// codec of our own. Converters run with stop callbacks, so that any invalid or unmappable
// sequence is an error.
#pragma once

#include <unicode/localpointer.h>
#include <unicode/ucnv.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "engine/codec_base.h"

namespace tessivo {

// Opens ICU's converter for an encoding name ("UHC", which ICU does not know, is taken as
// windows-949); an ambiguous-alias warning is not a failure. Null when ICU lacks the name.
icu::LocalUConverterPointer open_converter(std::string_view encoding);

// open_converter with a stop callback for decoding: bytes that are invalid in the encoding
// make ucnv_toUnicode fail. Null when ICU lacks the name or refuses the callback.
icu::LocalUConverterPointer open_strict_decoder(std::string_view encoding);

// open_converter with a stop callback for encoding: a character the encoding cannot represent
// makes ucnv_fromUnicode fail. Null when ICU lacks the name or refuses the callback.
icu::LocalUConverterPointer open_strict_encoder(std::string_view encoding);

// Decodes one short sequence of bytes (a few bytes) into `out` with a strict decoder, after
// resetting it. False when the converter rejects the bytes.
bool decode_piece(UConverter* converter, const char* bytes, std::size_t length,
                  std::u16string& out);

// Appends UTF-16 code units to UTF-8 `out`; `pending` carries a high surrogate from one call to
// the next, and is 0 when none is pending. Returns false on an unpaired surrogate.
bool append_utf16(std::string& out, const char16_t* units, std::size_t count, char16_t& pending);

// Decodes `bytes` strictly with ICU's converter for the name, into UTF-8 `text`, as
// decode_strict does: `failed` when ICU lacks the name. Never throws except std::bad_alloc and
// JobStopped.
DecodeStatus icu_decode(std::string_view bytes, std::string_view encoding, std::string& text);

// Encodes UTF-8 `text` strictly with ICU's converter for the name. Throws EncodeError as
// encode_strict does, and JobStopped.
std::string icu_encode(std::string_view text, std::string_view encoding);

// A cursor over `bytes` that icu_decode decoded with the same name, reading ICU's offsets as it
// decodes them again, one buffer at a time. Null when ICU lacks the name or the encoding is not
// one whose byte sequences stand alone (ISO-2022-*, HZ, UTF-7, SCSU, BOCU-1, stateful EBCDIC and
// the like, whose bytes mean something only after the shifts before them), and for "UTF-16" and
// "UTF-32" without a byte order, whose encoder writes a byte-order mark. Throws only
// std::bad_alloc.
std::unique_ptr<ByteCursor> icu_byte_cursor(std::string_view bytes, std::string_view encoding);

// True when ICU knows the name and its converter maps every character to exactly one byte;
// ASCII is not counted. Never throws.
bool icu_is_single_byte(std::string_view encoding);

}  // namespace tessivo
