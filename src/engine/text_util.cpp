// Trim, lower-casing through ICU, and keyword occurrences.
#include "engine/text_util.h"

#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "engine/platform.h"
#include "engine/stop_point.h"

namespace tessivo {

bool is_trim_space(char32_t c) {
  if (c >= 0x09 && c <= 0x0D) return true;
  if (c >= 0x1C && c <= 0x20) return true;
  if (c >= 0x2000 && c <= 0x200A) return true;
  switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return false;
  }
}

char32_t next_code_point(std::string_view text, std::size_t& pos) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  auto i = static_cast<int32_t>(pos);
  UChar32 c = 0;
  U8_NEXT(bytes, i, length, c);
  pos = static_cast<std::size_t>(i);
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

void append_utf8(std::string& out, char32_t c) {
  uint8_t buffer[U8_MAX_LENGTH];
  int32_t length = 0;
  UBool error = false;
  U8_APPEND(buffer, length, U8_MAX_LENGTH, static_cast<UChar32>(c), error);
  if (error) {
    out += "\xEF\xBF\xBD";
    return;
  }
  out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

std::string trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!is_trim_space(next_code_point(text, next))) break;
    begin = next;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last code point before `end`.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<uint8_t>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t probe = start;
    const char32_t c = next_code_point(text, probe);
    if (probe != end || !is_trim_space(c)) break;
    end = start;
  }
  return std::string(text.substr(begin, end - begin));
}

namespace {

// Maps UTF-8 text through one of ICU's full case mappings.
template <typename Mapping>
std::string map_case(std::string_view text, Mapping mapping) {
  if (text.empty()) return {};
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status),
                                                           &ucasemap_close);
  if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
  // A full case mapping grows UTF-8 text by at most a factor of three.
  std::string out(text.size() * 3 + 4, '\0');
  const int32_t length = mapping(map.get(), out.data(), static_cast<int32_t>(out.size()),
                                 text.data(), static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
  out.resize(static_cast<std::size_t>(length));
  return out;
}

}  // namespace

std::string to_lower(std::string_view text) { return map_case(text, ucasemap_utf8ToLower); }

std::string to_upper(std::string_view text) { return map_case(text, ucasemap_utf8ToUpper); }

std::size_t find_occurrence(std::string_view text, std::string_view keyword, std::size_t from) {
  if (keyword.empty() || from > text.size()) return std::string_view::npos;
  // Searched window by window, so that finding a near match costs about the distance to it,
  // not the length of the rest of the text (checkers such as ASan look at the whole range
  // handed to memmem). Windows overlap by the keyword's length less one byte.
  const std::size_t window = std::max<std::size_t>(std::size_t{64} << 10, 4 * keyword.size());
  for (std::size_t start = from; start < text.size(); start += window) {
    const std::size_t length = std::min(text.size() - start, window + keyword.size() - 1);
    if (length < keyword.size()) break;
    const std::size_t found = platform::find_bytes(text.substr(start, length), keyword);
    if (found != std::string_view::npos) return start + found;
  }
  return std::string_view::npos;
}

namespace {

// Calls `found(pos)` for every occurrence that count_occurrences counts, left to right. The
// text is searched in slices so that a text without hits still looks at the stop flag.
template <class Found>
void for_each_occurrence(std::string_view text, std::string_view keyword, Found found) {
  if (keyword.empty()) return;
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

}  // namespace

std::size_t count_occurrences(std::string_view text, std::string_view keyword) {
  std::size_t count = 0;
  for_each_occurrence(text, keyword, [&](std::size_t) { ++count; });
  return count;
}

std::string replace_occurrences(std::string_view text, std::string_view keyword,
                                std::string_view replacement) {
  if (keyword.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for_each_occurrence(text, keyword, [&](std::size_t pos) {
    out.append(text, copied, pos - copied);
    out.append(replacement);
    copied = pos + keyword.size();
  });
  out.append(text, copied);
  return out;
}

std::size_t code_point_count(std::string_view text) {
  std::size_t count = 0;
  for (const char byte : text) {
    if ((static_cast<uint8_t>(byte) & 0xC0) != 0x80) ++count;
  }
  return count;
}

}  // namespace tessivo
