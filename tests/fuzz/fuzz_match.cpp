// Differential fuzz target for keyword matching. A literal keyword, with or without case and
// whole words, is checked against a plain reference search that tries every character position
// and folds the text one character at a time through ICU, so that the matcher's byte-for-byte
// folding, its exact folding and its slicing must all agree with it. A regex is checked for
// well-formed matches, and an escaped keyword as a regex must find what the literal search finds
// (ignoring case, over ASCII). A leading U+FEFF is never matched.
//
// Input: one options byte (bit 0 ignore case, bit 1 whole word, bit 2 regex), the keyword, NUL,
// the text. The keyword may be any bytes; the text must be valid UTF-8, as decoded text is.
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/keyword_match.h"
#include "engine/utf8.h"

namespace {

using Spans = std::vector<std::pair<std::size_t, std::size_t>>;

std::u32string code_points(std::string_view text) {
  std::u32string out;
  for (std::size_t pos = 0; pos < text.size();) out.push_back(tessivo::next_code_point(text, pos));
  return out;
}

std::u32string folding(char32_t c, bool ignore_case) {
  if (!ignore_case) return std::u32string(1, c);
  UChar source[2];
  int32_t length = 0;
  U16_APPEND_UNSAFE(source, length, static_cast<UChar32>(c));
  UChar folded[8];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t folded_length =
      u_strFoldCase(folded, 8, source, length, U_FOLD_CASE_DEFAULT, &status);
  std::u32string out;
  for (int32_t i = 0; i < folded_length;) {
    UChar32 cp = 0;
    U16_NEXT_UNSAFE(folded, i, cp);
    out.push_back(static_cast<char32_t>(cp));
  }
  return out;
}

bool is_word(char32_t c) {
  const auto mask = U_GC_L_MASK | U_GC_ND_MASK | U_GC_PC_MASK;
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & mask) != 0;
}

bool is_mark(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0; }

// Whether the place before chars[at] lies inside a word: after a word character and at most 30
// combining marks, and before a word character or a mark.
bool inside_word(const std::u32string& chars, std::size_t at) {
  if (at == 0 || at >= chars.size() || (!is_word(chars[at]) && !is_mark(chars[at]))) return false;
  for (std::size_t back = at, marks = 0; back > 0 && marks <= 30; ++marks) {
    const char32_t c = chars[--back];
    if (!is_mark(c)) return is_word(c);
  }
  return false;
}

// Every character position in turn: the keyword's folding must be the foldings of whole
// characters from there on; a match resumes the search right after itself.
Spans reference(std::string_view keyword, std::string_view text, bool ignore_case,
                bool whole_word) {
  std::u32string wanted;
  for (const char32_t c : code_points(keyword)) wanted += folding(c, ignore_case);
  std::vector<std::size_t> offsets;  // the byte offset of each character, and the end
  for (std::size_t pos = 0; pos < text.size();) {
    offsets.push_back(pos);
    tessivo::next_code_point(text, pos);
  }
  offsets.push_back(text.size());
  const std::u32string chars = code_points(text);
  Spans out;
  if (wanted.empty()) return out;
  for (std::size_t start = 0; start < chars.size();) {
    std::u32string seen;
    std::size_t end = start;
    while (seen.size() < wanted.size() && end < chars.size())
      seen += folding(chars[end++], ignore_case);
    const bool found = seen == wanted;
    const bool bounded = !whole_word || (!inside_word(chars, start) && !inside_word(chars, end));
    if (found && bounded) {
      out.emplace_back(offsets[start], offsets[end]);
      start = end;
    } else {
      ++start;
    }
  }
  return out;
}

// `keyword` as a regex that matches it literally.
std::string escaped(std::string_view keyword) {
  std::string out;
  for (const char c : keyword) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80 &&
        !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
      out.push_back('\\');
    }
    out.push_back(c);
  }
  return out;
}

Spans run(const tessivo::KeywordMatcher& matcher, std::string_view text) {
  Spans out;
  auto session = matcher.session();
  try {
    session.for_each(text, [&](const tessivo::Match& m) { out.emplace_back(m.begin, m.end); });
  } catch (const tessivo::MatchTimedOut&) {
    out.clear();
  }
  return out;
}

[[noreturn]] void fail(const char* what, std::string_view keyword, std::string_view text) {
  std::fprintf(stderr, "%s: keyword \"%.*s\" text \"%.*s\"\n", what,
               static_cast<int>(keyword.size()), keyword.data(), static_cast<int>(text.size()),
               text.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  tessivo::MatchOptions options;
  options.match_case = (data[0] & 1) == 0;
  options.whole_word = (data[0] & 2) != 0;
  options.regex = (data[0] & 4) != 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t split = input.find('\0');
  if (split == std::string_view::npos) return 0;
  const std::string_view keyword = input.substr(0, split);
  const std::string_view text = input.substr(split + 1);
  if (!tessivo::is_valid_utf8(text)) return 0;

  const auto refused = tessivo::check_pattern(keyword, "$1", options);
  if (refused && !refused->in_replacement) {
    try {
      const tessivo::KeywordMatcher matcher(keyword, options);
    } catch (const std::invalid_argument&) {
      return 0;
    }
    fail("check_pattern refuses what the matcher compiles", keyword, text);
  }
  const tessivo::KeywordMatcher matcher(keyword, options);
  const Spans found = run(matcher, text);
  const std::size_t skip = text.starts_with(tessivo::UTF8_BOM) ? tessivo::UTF8_BOM.size() : 0;

  if (!options.regex) {
    // Invalid keyword bytes match only as themselves in the plain search, and never in the
    // folded one, whose keyword reads them as U+FFFD: the reference covers valid keywords.
    // A leading U+FEFF is passed over.
    Spans expected;
    if (tessivo::is_valid_utf8(keyword)) {
      expected = reference(keyword, text.substr(skip), !options.match_case, options.whole_word);
      for (auto& [begin, end] : expected) {
        begin += skip;
        end += skip;
      }
    }
    if (tessivo::is_valid_utf8(keyword) && found != expected) {
      fail("literal search differs from the reference", keyword, text);
    }
    return 0;
  }
  std::size_t last = skip;
  for (const auto& [begin, end] : found) {
    const bool boundaries = (begin == text.size() || (text[begin] & 0xC0) != 0x80) &&
                            (end == text.size() || (text[end] & 0xC0) != 0x80);
    if (begin < last || end <= begin || end > text.size() || !boundaries) {
      fail("a regex match out of order, empty, inside a character or over a leading U+FEFF",
           keyword, text);
    }
    last = end;
  }
  // Ignoring case, ICU's regex and the folded search agree at least on ASCII.
  const auto is_ascii = [](std::string_view bytes) {
    for (const char c : bytes) {
      if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
  };
  const bool comparable =
      options.match_case ? tessivo::is_valid_utf8(keyword) : is_ascii(keyword) && is_ascii(text);
  if (comparable && keyword.size() < 64) {
    tessivo::MatchOptions literal = options;
    literal.regex = false;
    if (run(tessivo::KeywordMatcher(escaped(keyword), options), text) !=
        run(tessivo::KeywordMatcher(keyword, literal), text)) {
      fail("an escaped keyword as a regex differs from the literal search", keyword, text);
    }
  }
  return 0;
}
