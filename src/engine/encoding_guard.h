// A correction for the encoding detector on short texts: it follows the encoding a file's head
// declares when that reads it, and otherwise weighs the detector's reading of the head against
// its readings as UTF-8, GB18030, Big5 and EUC-TW, by how plausible each decoded text is
// (charset_models), and returns the name of the likeliest. It mends short GBK and Big5 text
// that the detector calls a single-byte encoding, UTF-8 or nothing, EUC-TW text it calls
// GB18030, and short UTF-8 it calls a Chinese or single-byte encoding.
#pragma once

#include <string>
#include <string_view>

namespace tessivo {

// True when `bytes` read as GB18030 look like Chinese text: they hold non-ASCII bytes, decode
// strictly as GB18030 (when `bytes_are_whole` is false, a character cut off at the end is
// allowed), hold a hanzi and another non-ASCII character, and cost as Chinese no more than their
// Big5 reading does (when they have one). False for anything else. Never throws except
// std::bad_alloc.
bool looks_like_gb_chinese(std::string_view bytes, bool bytes_are_whole);

// Returns the guard's choice for `head` (the bytes the detector saw; `head_is_whole` tells
// whether they are the whole file, otherwise a character cut off at their end is allowed) when
// the detector named it `detected` (empty when it named nothing):
// - `detected` unchanged when `head` is all ASCII;
// - the encoding the head declares (declared_encoding), as written there or "UTF-8" for UTF-8,
//   when it is ASCII-based, not UTF-16 or UTF-32, and decodes the head strictly;
// - `detected` unchanged when it is none of: UTF-8, a single-byte encoding, GB18030, GBK,
//   GB2312, BIG5, EUC-TW, the empty name, and the head is not valid UTF-8;
// - "UTF-8" (or `detected` when it names UTF-8) when the head is valid UTF-8 holding at least
//   32 continuation bytes in its first 1024 bytes from its first non-ASCII byte;
// - otherwise the readings of the head that decode strictly are weighed, from its first
//   non-ASCII byte on and over at most 1024 bytes (256 when the head is valid UTF-8), each run
//   of ASCII between non-ASCII bytes weighed by its first and last two bytes, by cost in half
//   bits: the detected name (as alphabetic text when it is single-byte, as Chinese when it
//   is Chinese, 12 per non-ASCII byte for another name); "UTF-8" (unicode_cost, less 4 for
//   each continuation byte, since other encodings seldom make valid UTF-8); "GB18030", "BIG5"
//   and "EUC-TW" (each as Chinese, and only when it holds a hanzi and another non-ASCII
//   character, or only a hanzi when the head is valid UTF-8; EUC-TW pays a little more, as it
//   is rarer; not for another name). A Chinese detected name whose reading holds less Chinese
//   than that is kept unless the head is valid UTF-8; the empty name, UTF-8 on bytes that are
//   not, or a name that does not decode the head, loses to any other reading. The cheapest
//   reading wins; UTF-8 wins a tie, then the detected name; a GB18030 reading keeps a detected
//   GBK or GB2312 name, and a UTF-8 reading a detected "UTF-8" spelled otherwise.
// Never throws except std::bad_alloc.
std::string guard_detected_encoding(std::string_view head, std::string_view detected,
                                    bool head_is_whole);

}  // namespace tessivo
