// Text helpers over UTF-8 strings: trim, full Unicode lower-casing, and keyword occurrences.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "engine/stop_point.h"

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

// Calls `found(pos)` with the byte position of every non-overlapping occurrence of a non-empty
// `keyword` in `text`, left to right, each search resuming right after the previous match; an
// empty keyword has none. This is what counting and replacing go by. Both sides must be valid
// UTF-8, so the positions are always code-point boundaries. Gives way to a stop request
// (stop_point) every few megabytes or thousands of hits; exceptions from `found` pass through.
template <class Found>
void for_each_occurrence(std::string_view text, std::string_view keyword, Found found) {
  if (keyword.empty()) return;
  // The text is searched in slices so that a text without hits still looks at the stop flag.
  StopPacer pacer;
  for (std::size_t from = 0; from < text.size();) {
    const std::size_t end = std::min(text.size(), from + STOP_CHECK_BYTES);
    // A match may start in this slice and run past its end.
    const std::size_t pos = find_occurrence(
        text.substr(0, std::min(text.size(), end + keyword.size() - 1)), keyword, from);
    if (pos == std::string_view::npos) {
      from = end;
      pacer.bytes(STOP_CHECK_BYTES);
      continue;
    }
    found(pos);
    pacer.hit();
    pacer.bytes(pos + keyword.size() - from);
    from = pos + keyword.size();
  }
}

// Counts the occurrences for_each_occurrence finds. Gives way to a stop request as it does.
std::size_t count_occurrences(std::string_view text, std::string_view keyword);

// Returns `text` with exactly the occurrences that for_each_occurrence finds replaced. Gives
// way to a stop request as it does.
std::string replace_occurrences(std::string_view text, std::string_view keyword,
                                std::string_view replacement);

}  // namespace tessivo
