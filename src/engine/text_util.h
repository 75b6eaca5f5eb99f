// Text helpers over UTF-8 strings: trim, full Unicode lower-casing, and keyword occurrences.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tessivo {

// True for the code points that trim removes: Unicode white space (category Zs, or bidi class
// WS, B or S). U+200B and U+FEFF are not among them.
bool is_trim_space(char32_t c);

// Returns `text` without trim spaces at either end. Invalid UTF-8 is never removed.
std::string trim(std::string_view text);

// Returns `text` lower-cased with the full Unicode mapping (U+0130 gives two code points).
// Invalid UTF-8 sequences come back as U+FFFD.
std::string to_lower(std::string_view text);

// Returns `text` upper-cased with the full Unicode mapping.
std::string to_upper(std::string_view text);

// The byte position of the first occurrence of a non-empty `keyword` in `text` at or after
// byte `from`, or npos (also for an empty keyword). Linear in the text's length whatever the
// keyword. Never throws.
std::size_t find_occurrence(std::string_view text, std::string_view keyword, std::size_t from = 0);

// Counts the non-overlapping occurrences of a non-empty `keyword` in `text`, left to right.
// An empty keyword has no occurrences. Both sides must be valid UTF-8, so byte positions
// found are always code-point boundaries. Gives way to a stop request (stop_point) every few
// megabytes or thousands of hits.
std::size_t count_occurrences(std::string_view text, std::string_view keyword);

// Returns `text` with exactly the occurrences that count_occurrences finds replaced. Gives way
// to a stop request as count_occurrences does.
std::string replace_occurrences(std::string_view text, std::string_view keyword,
                                std::string_view replacement);

// Returns the number of code points in valid UTF-8 `text`.
std::size_t code_point_count(std::string_view text);

// Decodes the code point starting at `pos` and moves `pos` past it. An invalid sequence yields
// U+FFFD and moves past one byte.
char32_t next_code_point(std::string_view text, std::size_t& pos);

// Appends the UTF-8 form of `c` to `out`.
void append_utf8(std::string& out, char32_t c);

}  // namespace tessivo
