// A correction for the encoding detector on short Chinese files: GBK text that it names as a
// single-byte encoding (KOI8-R, WINDOWS-1252, ISO-8859-1, ...) is recognised and called GB18030.
#pragma once

#include <string>
#include <string_view>

namespace tessivo {

// True when `bytes` read as GB18030 look like Chinese text: they hold non-ASCII bytes, decode
// strictly as GB18030 (when `bytes_are_whole` is false, a character cut off at the end is
// allowed), every non-ASCII character is a hanzi or Chinese punctuation, there are at least two
// hanzi, and at least three in five of them are among the 1500 most common ones. False for
// anything else. Never throws except std::bad_alloc.
bool looks_like_gb_chinese(std::string_view bytes, bool bytes_are_whole);

// Returns "GB18030" when `detected` names a single-byte encoding and `head` (the bytes the
// detector saw) looks_like_gb_chinese; otherwise returns `detected` unchanged.
std::string guard_detected_encoding(std::string_view head, std::string_view detected,
                                    bool head_is_whole);

}  // namespace tessivo
