// GBK and GB18030 by lookup tables read out of ICU's own converters once, so that they agree
// with ICU byte for byte at a fraction of its cost on Chinese text.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/codec_base.h"

namespace tessivo {

// Decodes `bytes` strictly as GBK (`gb18030` false) or GB18030 into UTF-8 `text`, as
// decode_strict does. Four-byte GB18030 sequences are handed to ICU one at a time. `failed`
// when ICU lacks the converter the tables come from. Never throws except std::bad_alloc and
// JobStopped.
DecodeStatus gb_decode(std::string_view bytes, bool gb18030, std::string& text);

// Encodes valid UTF-8 `text` as GBK or GB18030 by the table. Nothing when the table lacks a
// character of the text (outside the BMP, or one ICU refuses) or ICU lacks the converter: the
// caller then encodes the whole text with ICU, which also reports any error. Throws only
// std::bad_alloc and JobStopped.
std::optional<std::string> gb_encode(std::string_view text, bool gb18030);

// A cursor over `bytes` that gb_decode decoded with the same `gb18030`: every sequence of one,
// two or four bytes is one character. Never null; throws only std::bad_alloc.
std::unique_ptr<ByteCursor> gb_byte_cursor(std::string_view bytes, bool gb18030);

// Whether `bytes`, walked sequence by sequence as gb_decode walks GB18030, hold a four-byte
// sequence. Never throws.
bool has_four_byte_sequence(std::string_view bytes);

}  // namespace tessivo
