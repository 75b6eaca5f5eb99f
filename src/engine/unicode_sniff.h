// Recognising UTF-16 and UTF-32 files, with or without a byte-order mark, from their first
// bytes, before any statistical detector sees them.
#pragma once

#include <optional>
#include <string_view>

namespace tessivo {

// The names under which UTF-16 and UTF-32 files are read and written back. Each keeps a
// byte-order mark as U+FEFF at the start of the text and writes U+FEFF back in its own byte
// order, so a file with a mark keeps it and a file without one gets none.
inline constexpr std::string_view UTF16LE = "UTF-16LE";
inline constexpr std::string_view UTF16BE = "UTF-16BE";
inline constexpr std::string_view UTF32LE = "UTF-32LE";
inline constexpr std::string_view UTF32BE = "UTF-32BE";

// Returns the UTF-16 or UTF-32 form that `head` (the first bytes of a file; `head_is_whole`
// tells whether it is the whole file) is written in, or nothing when it is in none of them.
// A head starting with a byte-order mark is named by the mark (FF FE 00 00 as UTF-32LE before
// FF FE as UTF-16LE). Without a mark, a head is named only when it holds a zero byte and reads
// strictly in that form as text: no U+0000, no control character other than white space and
// ESC, no lone surrogate except one cut off at the end of a partial head, no code point in the
// empty planes. UTF-16 must moreover hold an ASCII character, no more Latin-1 characters than
// ASCII ones, at most half its units made of two ASCII bytes (ASCII or UTF-8 text read two
// bytes at a time) and under one in sixteen in rarely used blocks (private use, CJK Extension
// A, Yi to Latin Extended-E). Of two byte orders that both read, the one with more ASCII
// characters wins, and a tie names nothing. So a head without a zero byte, or of hanzi alone,
// is never named without a mark. Never throws.
std::optional<std::string_view> sniff_unicode(std::string_view head, bool head_is_whole);

// The byte-order-marked form that `bytes` start with, named as sniff_unicode names it, or
// nothing when they start with no UTF-16 or UTF-32 byte-order mark. Never throws.
std::optional<std::string_view> unicode_bom_form(std::string_view bytes);

// True when `encoding` (any spelling) names UTF-16 or UTF-32, with or without a byte order:
// the only encodings whose text may hold zero bytes.
bool is_wide_unicode_encoding(std::string_view encoding);

}  // namespace tessivo
