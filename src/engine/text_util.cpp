// Trim, lower-casing through ICU, and keyword occurrences.
#include "engine/text_util.h"

#include <unicode/ucasemap.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "engine/platform.h"
#include "engine/utf8.h"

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

std::string trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!is_trim_space(next_code_point(text, next))) break;
    begin = next;
  }
  const std::string_view rest = text.substr(begin);
  std::size_t end = rest.size();
  while (end > 0) {
    std::size_t start = end;
    if (!is_trim_space(previous_code_point(rest, start))) break;
    end = start;
  }
  return std::string(rest.substr(0, end));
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

}  // namespace tessivo
