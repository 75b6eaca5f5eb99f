// Strict text codecs by encoding name, to and from UTF-8: UTF-8 and ASCII natively, ISO-8859-16
// and VISCII by tables of our own (single_byte_tables), GBK and GB18030 by tables read out of
// ICU (gb_tables), every other name through ICU's converters (icu_codec).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/codec_base.h"

namespace tessivo {

// Decodes `bytes` strictly in the named encoding into UTF-8 `text`, replacing its content (which
// is unspecified unless the result is `decoded`). Line breaks are left as they are. "utf-8" in
// any spelling keeps a leading byte-order mark as U+FEFF; "utf-8-sig" drops one; "UHC" is
// Windows-949. Never throws except std::bad_alloc, and JobStopped when a stop is requested
// inside a StopScope (long inputs look at the flag every few megabytes).
DecodeStatus decode_strict(std::string_view bytes, std::string_view encoding, std::string& text);

// Returns UTF-8 `text` encoded strictly in the named encoding; "utf-8-sig" writes a byte-order
// mark first. Throws EncodeError when the name is unknown, when the encoding cannot represent a
// character of the text (the message shows the character and its code point), or when `text`
// is not valid UTF-8; JobStopped as decode_strict does.
std::string encode_strict(std::string_view text, std::string_view encoding);

// encode_strict, except that "utf-8-sig" writes no byte-order mark: the bytes of a piece of text
// that goes between other bytes of a file. Throws as encode_strict does.
std::string encode_piece(std::string_view text, std::string_view encoding);

// A cursor over `bytes` that decode_strict decoded with the same name (see ByteCursor). Null
// when a piece encoded on its own cannot be put between the bytes of the encoding: its
// sequences depend on shifts before them (ISO-2022-*, HZ, UTF-7 and the like; see
// icu_byte_cursor), or ICU lacks the name. Throws only std::bad_alloc.
std::unique_ptr<ByteCursor> open_byte_cursor(std::string_view bytes, std::string_view encoding);

// True when the named encoding maps every character to exactly one byte (the ISO-8859 and
// Windows-125x families, KOI8-R, the IBM and Mac code pages, TIS-620, VISCII, ...).
bool is_single_byte_encoding(std::string_view encoding);

}  // namespace tessivo
