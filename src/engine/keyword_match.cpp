// Keyword matching: the literal search of for_each_occurrence, a case-folded search over a
// folded copy of the text, whole-word boundaries, and ICU regular expressions over the text
// converted to UTF-16.
#include "engine/keyword_match.h"

#include <unicode/uchar.h>
#include <unicode/uregex.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "engine/stop_point.h"
#include "engine/text_util.h"
#include "engine/utf8.h"

namespace tessivo {

namespace {

// A folded search looks at the text a slice of about this many bytes at a time, or of
// EXACT_SLICE_BYTES where a character folds to one of another length.
constexpr std::size_t FOLD_SLICE_BYTES = std::size_t{1} << 20;
constexpr std::size_t EXACT_SLICE_BYTES = std::size_t{64} << 10;

// Marks, in the map from folded bytes to text bytes, the first byte of a character's folding.
constexpr std::uint32_t FOLD_START = std::uint32_t{1} << 31;

// In the fast folding table: the code point's full folding is not one code point of the same
// UTF-8 length. A surrogate, since valid UTF-8 never holds one.
constexpr char16_t NOT_SAME_LENGTH = 0xD800;

// A word character before or after a whole word: [\p{L}\p{Nd}\p{Pc}].
constexpr const char16_t* WORD_CLASS = u"[\\p{L}\\p{Nd}\\p{Pc}]";
// A word character or a combining mark (Mn, Mc, Me), which continues the word of the
// character it follows.
constexpr const char16_t* WORD_OR_MARK_CLASS = u"[\\p{L}\\p{Nd}\\p{Pc}\\p{M}]";

// The most combining marks looked through back to the character they follow, so that a run
// of marks costs a bounded time at every candidate (ICU's look-behind needs a bound too). A
// mark further from its base is taken to follow no word. Unicode's stream-safe text has at
// most 30 marks in a row.
constexpr int COMBINING_RUN_LIMIT = 30;

// Writes the full case folding of one code point (ICU's default folding) as UTF-8 to `out`,
// which has room for FOLDING_MAX_BYTES, and returns how many bytes it wrote.
constexpr std::size_t FOLDING_MAX_BYTES = 3 * UTF8_MAX_BYTES;
std::size_t write_folding(char32_t c, char* out) {
  UChar source[2];
  int32_t length = 0;
  U16_APPEND_UNSAFE(source, length, static_cast<UChar32>(c));
  UChar folded[8];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t folded_length =
      u_strFoldCase(folded, 8, source, length, U_FOLD_CASE_DEFAULT, &status);
  if (U_FAILURE(status)) return encode_utf8(c, out);
  std::size_t written = 0;
  for (int32_t i = 0; i < folded_length && written + UTF8_MAX_BYTES <= FOLDING_MAX_BYTES;) {
    UChar32 cp = 0;
    U16_NEXT_UNSAFE(folded, i, cp);
    written += encode_utf8(static_cast<char32_t>(cp), out + written);
  }
  return written;
}

// What the fast folding knows of every BMP code point.
struct FoldTable {
  // The full folding when it is one code point of the same UTF-8 length, else NOT_SAME_LENGTH.
  std::array<char16_t, 0x10000> same_length{};
  // Whether the full folding of some other code point starts with this one.
  std::array<bool, 0x10000> folded_into{};
  // Whether every code point whose UTF-8 form starts with this lead byte of three bytes folds
  // to itself (U+3000 to U+9FFF among others: Han, kana).
  std::array<bool, 256> caseless_lead{};
};

const FoldTable& fold_table() {
  static const auto table = [] {
    auto out = std::make_unique<FoldTable>();
    for (char32_t c = 0; c < 0x10000; ++c) {
      out->same_length[c] = NOT_SAME_LENGTH;
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      char bytes[FOLDING_MAX_BYTES];
      const std::size_t length = write_folding(c, bytes);
      std::size_t pos = 0;
      const std::string_view folded(bytes, length);
      const char32_t first = next_code_point(folded, pos);
      char own[UTF8_MAX_BYTES];
      if (pos == length && length == encode_utf8(c, own)) {
        out->same_length[c] = static_cast<char16_t>(first);
      }
      if (first != c && first < 0x10000) out->folded_into[first] = true;
    }
    for (char32_t lead = 0xE1; lead <= 0xEF; ++lead) {
      if (lead == 0xED) continue;  // surrogates
      bool caseless = true;
      for (char32_t c = (lead & 0x0Fu) << 12; c < ((lead & 0x0Fu) + 1) << 12; ++c) {
        caseless = caseless && out->same_length[c] == c;
      }
      out->caseless_lead[lead] = caseless;
    }
    return out;
  }();
  return *table;
}

// Whether `keyword`, ignoring case, matches exactly where its own bytes occur: every character
// of it folds to itself and begins no other character's folding.
bool is_caseless(std::string_view keyword) {
  if (!is_valid_utf8(keyword)) return false;
  const FoldTable& table = fold_table();
  for (std::size_t pos = 0; pos < keyword.size();) {
    const char32_t c = next_code_point(keyword, pos);
    if (c < 0x10000) {
      if (table.same_length[c] != c || table.folded_into[c]) return false;
    } else if (u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT) !=
                   static_cast<UChar32>(c) ||
               u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CASED)) {
      // Outside the BMP foldings are simple and lead to cased letters.
      return false;
    }
  }
  return true;
}

// Lower-cases eight ASCII bytes at once.
inline std::uint64_t ascii_fold8(std::uint64_t word) {
  const std::uint64_t above_z = word + 0x2525252525252525ULL;
  const std::uint64_t from_a = word + 0x3F3F3F3F3F3F3F3FULL;
  const std::uint64_t upper = from_a & ~above_z & 0x8080808080808080ULL;
  return word | (upper >> 2);
}

// Folds `text` into `out` byte for byte while every character's folding is one character of the
// same UTF-8 length. Returns npos when all of them are, else the offset of the first one that
// is not (the bytes before it are folded).
std::size_t fold_same_length(std::string_view text, std::string& out) {
  const FoldTable& fold = fold_table();
  const auto& table = fold.same_length;
  out.resize(text.size());
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  char* dest = out.data();
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    if (i + 8 <= size) {
      std::uint64_t word = 0;
      std::memcpy(&word, in + i, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        word = ascii_fold8(word);
        std::memcpy(dest + i, &word, 8);
        i += 8;
        continue;
      }
    }
    const unsigned char lead = in[i];
    if (lead < 0x80) {
      dest[i] = static_cast<char>(lead >= 'A' && lead <= 'Z' ? lead + 32 : lead);
      ++i;
      continue;
    }
    if (fold.caseless_lead[lead] && i + 3 <= size) {
      dest[i] = static_cast<char>(lead);
      dest[i + 1] = static_cast<char>(in[i + 1]);
      dest[i + 2] = static_cast<char>(in[i + 2]);
      i += 3;
      continue;
    }
    // The text is valid UTF-8; a sequence cut off by its end goes to the exact folding.
    char32_t c = 0;
    std::size_t length = 0;
    if (lead < 0xE0) {
      length = 2;
      if (i + length > size) return i;
      c = (char32_t{lead} & 0x1Fu) << 6 | (in[i + 1] & 0x3Fu);
    } else if (lead < 0xF0) {
      length = 3;
      if (i + length > size) return i;
      c = (char32_t{lead} & 0x0Fu) << 12 | (in[i + 1] & 0x3Fu) << 6 | (in[i + 2] & 0x3Fu);
    } else {
      const Utf8Sequence seq = decode_utf8(text, i);
      if (!seq.valid) return i;
      // Outside the BMP every full folding is the simple one, which stays outside it.
      const UChar32 simple = u_foldCase(static_cast<UChar32>(seq.code_point), U_FOLD_CASE_DEFAULT);
      if (simple < 0x10000) return i;
      encode_utf8(static_cast<char32_t>(simple), dest + i);
      i += seq.length;
      continue;
    }
    const char16_t folded = table[c];
    if (folded == NOT_SAME_LENGTH) return i;
    if (folded == c) {
      std::memcpy(dest + i, in + i, length);
    } else {
      encode_utf8(folded, dest + i);
    }
    i += length;
  }
  return std::string_view::npos;
}

// Room for an exact folding, left uninitialised: a folded search fills only what it reads.
struct FoldBuffer {
  std::unique_ptr<char[]> bytes;
  std::unique_ptr<std::uint32_t[]> origin;
  std::size_t room = 0;

  void reserve(std::size_t size) {
    if (size <= room) return;
    bytes.reset(new char[size]);
    origin.reset(new std::uint32_t[size + 1]);
    room = size;
  }
};

// Folds `text` character by character into the start of `buffer.bytes`, and records for each folded
// byte the offset in `text` of the character it came from, with FOLD_START on the first byte of
// each character's folding; one more entry stands for the end of the text. Returns the length of
// the folding.
std::size_t fold_exact(std::string_view text, FoldBuffer& buffer) {
  const auto& table = fold_table().same_length;
  // A character's folding takes at most three times its bytes.
  const std::size_t room = 3 * text.size() + FOLDING_MAX_BYTES;
  buffer.reserve(room);
  char* dest = buffer.bytes.get();
  std::uint32_t* from = buffer.origin.get();
  std::size_t o = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto start = static_cast<std::uint32_t>(i);
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      dest[o] = static_cast<char>(lead >= 'A' && lead <= 'Z' ? lead + 32 : lead);
      from[o++] = start | FOLD_START;
      ++i;
      continue;
    }
    const char32_t c = next_code_point(text, i);
    const std::size_t length = c < 0x10000 && table[c] != NOT_SAME_LENGTH
                                   ? encode_utf8(table[c], dest + o)
                                   : write_folding(c, dest + o);
    from[o] = start | FOLD_START;
    for (std::size_t k = 1; k < length; ++k) from[o + k] = start;
    o += length;
  }
  from[o] = static_cast<std::uint32_t>(text.size()) | FOLD_START;
  return o;
}

std::string fold(std::string_view text) {
  std::string out;
  char bytes[FOLDING_MAX_BYTES];
  for (std::size_t i = 0; i < text.size();) {
    out.append(bytes, write_folding(next_code_point(text, i), bytes));
  }
  return out;
}

bool is_word_character(char32_t c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_CONNECTOR_PUNCTUATION:
      return true;
    default:
      return false;
  }
}

bool is_combining_mark(char32_t c) {
  if (c < 0x300) return false;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_NON_SPACING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_ENCLOSING_MARK:
      return true;
    default:
      return false;
  }
}

// Whether the characters before `pos` in `text` end in a word: a word character, maybe with
// up to COMBINING_RUN_LIMIT combining marks after it.
bool word_ends_at(std::string_view text, std::size_t pos) {
  for (int marks = 0; pos > 0; ++marks) {
    const char32_t c = previous_code_point(text, pos);
    if (!is_combining_mark(c)) return is_word_character(c);
    if (marks == COMBINING_RUN_LIMIT) return false;
  }
  return false;
}

// Whether `pos` stands inside a word of `text`: after a word (word_ends_at) and before a word
// character or a combining mark, which continues it.
bool is_inside_word(std::string_view text, std::size_t pos) {
  if (pos == 0 || pos >= text.size()) return false;
  std::size_t next = pos;
  const char32_t c = next_code_point(text, next);
  return (is_word_character(c) || is_combining_mark(c)) && word_ends_at(text, pos);
}

// Whether the non-empty match [begin, end) of `text` stands as a whole word: neither of its
// ends is inside a word.
bool is_whole_word(std::string_view text, std::size_t begin, std::size_t end) {
  return !is_inside_word(text, begin) && !is_inside_word(text, end);
}

// How many bytes of `text` the matcher passes over: a leading byte-order mark, which a UTF-8
// file read as "utf-8" keeps as U+FEFF before its first line.
std::size_t unmatched_prefix(std::string_view text) {
  return text.starts_with(UTF8_BOM) ? UTF8_BOM.size() : 0;
}

// `text` as UTF-16, ill-formed bytes as U+FFFD.
std::u16string to_utf16(std::string_view text) {
  std::u16string out(text.size() + 1, u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                       &length, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr,
                       &status);
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<std::size_t>(length));
  return out;
}

struct RegexCloser {
  void operator()(URegularExpression* regex) const { uregex_close(regex); }
};
using RegexPtr = std::unique_ptr<URegularExpression, RegexCloser>;

uint32_t regex_flags(MatchOptions options) {
  return UREGEX_MULTILINE |
         (options.match_case ? 0u : static_cast<uint32_t>(UREGEX_CASE_INSENSITIVE));
}

// Compiles `pattern` (UTF-16) with the flags of `options`; on failure fills `status` and
// `error`.
RegexPtr compile(const std::u16string& pattern, MatchOptions options, UErrorCode& status,
                 UParseError& error) {
  return RegexPtr(uregex_open(reinterpret_cast<const UChar*>(pattern.data()),
                              static_cast<int32_t>(pattern.size()), regex_flags(options), &error,
                              &status));
}

// The pattern that matches what `pattern` matches as a whole word only (is_whole_word); the
// groups keep their numbers.
std::u16string whole_word_pattern(const std::u16string& pattern) {
  const std::u16string w = WORD_CLASS;
  const std::u16string wm = WORD_OR_MARK_CLASS;
  // Not inside a word: before no word character or mark, after none, or after marks that do
  // not follow a word character. The costly look-behind runs only after a mark.
  static_assert(COMBINING_RUN_LIMIT == 30, "the bound below");
  const std::u16string boundary =
      u"(?:(?!" + wm + u")|(?<!" + wm + u")|(?<=\\p{M})(?<!" + w + u"\\p{M}{1,30}))";
  return boundary + u"(?:" + pattern + u")" + boundary;
}

// The 1-based code point position in `pattern` of ICU's parse error, 0 when it gives none.
// ICU reports the line (from 1; a line ends at LF, CR, CR LF, NEL or LS) and the 1-based code
// point position within it of the character it stopped at.
std::size_t error_position(const std::u16string& pattern, const UParseError& error) {
  if (error.line < 1 || error.offset < 1) return 0;
  std::size_t position = 0;
  int32_t line = 1;
  char16_t last = 0;
  for (std::size_t i = 0; line < error.line && i < pattern.size();) {
    UChar32 c = 0;
    U16_NEXT(pattern.data(), i, pattern.size(), c);
    ++position;
    if (c == u'\r' || c == 0x85 || c == 0x2028 || (c == u'\n' && last != u'\r')) ++line;
    last = static_cast<char16_t>(c);
  }
  return position + static_cast<std::size_t>(error.offset);
}

// Where a replacement names a group beyond `groups`: the 1-based code point position of its
// `$`, or 0.
std::size_t bad_group_position(std::string_view replacement, int32_t groups) {
  std::size_t position = 0;
  for (std::size_t i = 0; i < replacement.size();) {
    ++position;
    const char c = replacement[i];
    if (c == '\\' && i + 1 < replacement.size() && replacement[i + 1] == '$') {
      i += 2;
      ++position;
      continue;
    }
    if (c == '$' && i + 1 < replacement.size() && replacement[i + 1] >= '0' &&
        replacement[i + 1] <= '9') {
      if (replacement[i + 1] - '0' > groups) return position;
      i += 2;
      ++position;
      continue;
    }
    next_code_point(replacement, i);
  }
  return 0;
}

// What a regex search has used of its time limit, and whether a stop request ended it; kept
// up to date by ICU's match callback.
struct RegexClock {
  std::int32_t steps = 0;
  bool stopped = false;
};

UBool U_CALLCONV on_regex_tick(const void* context, int32_t steps) {
  auto* clock = static_cast<RegexClock*>(const_cast<void*>(context));
  clock->steps = steps;
  try {
    stop_point();
  } catch (const JobStopped&) {
    clock->stopped = true;
    return false;
  }
  return true;
}

}  // namespace

std::optional<PatternError> check_pattern(std::string_view keyword, std::string_view replacement,
                                          MatchOptions options) {
  // An empty keyword matches nothing (and ICU refuses an empty pattern).
  if (!options.regex || keyword.empty()) return std::nullopt;
  const std::u16string pattern = to_utf16(keyword);
  if (pattern.size() > REGEX_PATTERN_LIMIT) {
    return PatternError{u_errorName(U_REGEX_PATTERN_TOO_BIG), 0, false};
  }
  UErrorCode status = U_ZERO_ERROR;
  UParseError error{};
  RegexPtr regex = compile(pattern, options, status, error);
  if (U_FAILURE(status)) {
    return PatternError{u_errorName(status), error_position(pattern, error), false};
  }
  if (options.whole_word) {
    // A pattern that compiles alone but not inside the whole-word frame (an open `\Q`, say).
    status = U_ZERO_ERROR;
    error = UParseError{};
    RegexPtr framed = compile(whole_word_pattern(pattern), options, status, error);
    if (U_FAILURE(status)) return PatternError{u_errorName(status), 0, false};
  }
  status = U_ZERO_ERROR;
  const int32_t groups = uregex_groupCount(regex.get(), &status);
  if (const std::size_t position = bad_group_position(replacement, groups); position != 0) {
    return PatternError{"U_INDEX_OUTOFBOUNDS_ERROR", position, true};
  }
  return std::nullopt;
}

struct KeywordMatcher::Compiled {
  std::string folded;  // the keyword's folding, when ignoring case
  // Whether a literal search needs only the keyword's own bytes: case is minded, or the
  // keyword is caseless.
  bool by_bytes = true;
  RegexPtr regex;
  int32_t groups = 0;
};

KeywordMatcher::KeywordMatcher(std::string_view keyword, MatchOptions options)
    : keyword_(keyword), options_(options), compiled_(std::make_unique<Compiled>()) {
  if (const auto error = check_pattern(keyword, "", options)) {
    throw std::invalid_argument(error->icu_error);
  }
  if (keyword.empty()) return;
  if (options.regex) {
    std::u16string pattern = to_utf16(keyword);
    if (options.whole_word) pattern = whole_word_pattern(pattern);
    UErrorCode status = U_ZERO_ERROR;
    UParseError error{};
    compiled_->regex = compile(pattern, options, status, error);
    if (U_FAILURE(status)) throw std::invalid_argument(u_errorName(status));
    compiled_->groups = uregex_groupCount(compiled_->regex.get(), &status);
  } else if (!options.match_case) {
    compiled_->folded = fold(keyword);
    compiled_->by_bytes = is_caseless(keyword);
  }
}

KeywordMatcher::~KeywordMatcher() = default;

struct KeywordMatcher::Session::State {
  const KeywordMatcher* matcher = nullptr;
  // Folded slices of the text and, for the exact folding, where each byte came from.
  std::string folded;
  FoldBuffer exact;
  // The regex and its text: as UTF-16, where ICU's regex runs fastest, with a cursor that
  // turns its indexes into byte offsets of `current`; as UTF-8 for a text too long for that.
  RegexPtr regex;
  std::u16string wide;
  bool is_wide = false;
  std::int64_t cursor_unit = 0;
  std::size_t cursor_byte = 0;
  UText* utext = nullptr;
  std::string_view current;
  // The time this session used, and the current search has used.
  std::int32_t used = 0;
  RegexClock clock;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    if (utext != nullptr) utext_close(utext);
  }

  void literal(std::string_view text, const std::function<void(const Match&)>& found);
  void folded_search(std::string_view text, const std::function<void(const Match&)>& found);
  void regex_search(std::string_view text, const std::function<void(const Match&)>& found);
  // Finds the matches in `text` by the matcher's mode.
  void search(std::string_view text, const std::function<void(const Match&)>& found);
  std::size_t byte_offset(std::int64_t index);
};

// The byte offset in `current` of the regex index `index`, a code point boundary; moves the
// cursor there from where it was, so a search going forward costs its distance.
std::size_t KeywordMatcher::Session::State::byte_offset(std::int64_t index) {
  if (!is_wide) return static_cast<std::size_t>(index);
  const std::int64_t size = static_cast<std::int64_t>(wide.size());
  index = std::clamp<std::int64_t>(index, 0, size);
  while (cursor_unit < index) {
    const char16_t c = wide[static_cast<std::size_t>(cursor_unit)];
    if (U16_IS_LEAD(c) && cursor_unit + 1 < size) {
      cursor_unit += 2;
      cursor_byte += 4;
    } else {
      cursor_unit += 1;
      cursor_byte += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
    }
  }
  while (cursor_unit > index) {
    const char16_t c = wide[static_cast<std::size_t>(cursor_unit - 1)];
    if (U16_IS_TRAIL(c) && cursor_unit >= 2 &&
        U16_IS_LEAD(wide[static_cast<std::size_t>(cursor_unit - 2)])) {
      cursor_unit -= 2;
      cursor_byte -= 4;
    } else {
      cursor_unit -= 1;
      cursor_byte -= c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
    }
  }
  return std::min(cursor_byte, current.size());
}

KeywordMatcher::Session KeywordMatcher::session() const {
  auto state = std::make_unique<Session::State>();
  state->matcher = this;
  if (compiled_->regex) {
    UErrorCode status = U_ZERO_ERROR;
    state->regex.reset(uregex_clone(compiled_->regex.get(), &status));
    if (U_FAILURE(status)) throw std::bad_alloc();
    uregex_setMatchCallback(state->regex.get(), on_regex_tick, &state->clock, &status);
  }
  return Session(std::move(state));
}

KeywordMatcher::Session::Session(std::unique_ptr<State> state) : state_(std::move(state)) {}
KeywordMatcher::Session::Session(Session&&) noexcept = default;
KeywordMatcher::Session& KeywordMatcher::Session::operator=(Session&&) noexcept = default;
KeywordMatcher::Session::~Session() = default;

// The literal, case-sensitive search with whole-word boundaries.
void KeywordMatcher::Session::State::literal(std::string_view text,
                                             const std::function<void(const Match&)>& found) {
  const std::string_view keyword = matcher->keyword();
  StopPacer pacer;
  for (std::size_t from = 0; from < text.size();) {
    const std::size_t end = std::min(text.size(), from + STOP_CHECK_BYTES);
    const std::size_t pos = find_occurrence(
        text.substr(0, std::min(text.size(), end + keyword.size() - 1)), keyword, from);
    if (pos == std::string_view::npos) {
      from = end;
      pacer.bytes(STOP_CHECK_BYTES);
      continue;
    }
    pacer.bytes(pos + 1 - from);
    if (!is_whole_word(text, pos, pos + keyword.size())) {
      // A later candidate may overlap this one: resume one character on.
      from = pos + decode_utf8(text, pos).length;
      continue;
    }
    current = text;
    found(Match{pos, pos + keyword.size()});
    pacer.hit();
    pacer.bytes(keyword.size() - 1);
    from = pos + keyword.size();
  }
}

// The case-folded search. The text is folded a slice at a time; a slice whose characters all
// fold to characters of their own length is folded in place of the text byte for byte, any other
// through the exact per-character folding with a map back to the text. A match must start and
// end on the borders of whole characters' foldings.
void KeywordMatcher::Session::State::folded_search(std::string_view text,
                                                   const std::function<void(const Match&)>& found) {
  const std::string& keyword = matcher->compiled_->folded;
  const bool whole_word = matcher->options().whole_word;
  // A match of the folded keyword covers at most one character per folded byte.
  const std::size_t overlap = keyword.size() * UTF8_MAX_BYTES;
  StopPacer pacer;
  current = text;
  // The end of a slice of `bytes` after `from`, on a character boundary.
  const auto slice_end = [&text, overlap](std::size_t from, std::size_t bytes) {
    std::size_t limit = std::min(text.size(), from + bytes + overlap);
    while (limit < text.size() && (static_cast<unsigned char>(text[limit]) & 0xC0) == 0x80) {
      ++limit;
    }
    return limit;
  };
  for (std::size_t from = 0; from < text.size();) {
    std::size_t limit = slice_end(from, FOLD_SLICE_BYTES);
    const std::size_t differs = fold_same_length(text.substr(from, limit - from), folded);
    const bool same_length = differs == std::string_view::npos || differs > 2 * overlap;
    std::string_view haystack = folded;
    if (differs != std::string_view::npos && same_length) {
      // The slice ends at the first character folded to another length.
      limit = from + differs;
      haystack = haystack.substr(0, differs);
    } else if (!same_length) {
      limit = slice_end(from, EXACT_SLICE_BYTES);
      // Folded first: it may move the buffer.
      const std::size_t length = fold_exact(text.substr(from, limit - from), exact);
      haystack = std::string_view(exact.bytes.get(), length);
    }
    // Matches starting from `next` on are left to the next slice, which sees them whole.
    std::size_t next = text.size();
    if (limit < text.size()) {
      next = limit - overlap;  // past `from`: a slice holds more than twice the overlap
      while ((static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) --next;
    }
    std::size_t last_end = from;
    for (std::size_t at = 0;;) {
      const std::size_t pos = find_occurrence(haystack, keyword, at);
      if (pos == std::string_view::npos) break;
      std::size_t begin = from + pos;
      std::size_t end = begin + keyword.size();
      if (!same_length) {
        const std::uint32_t first = exact.origin[pos];
        const std::uint32_t after = exact.origin[pos + keyword.size()];
        if ((first & FOLD_START) == 0 || (after & FOLD_START) == 0) {
          at = pos + 1;
          continue;
        }
        begin = from + (first & ~FOLD_START);
        end = from + (after & ~FOLD_START);
      }
      if (begin >= next) break;
      if (whole_word && !is_whole_word(text, begin, end)) {
        at = pos + 1;
        continue;
      }
      found(Match{begin, end});
      pacer.hit();
      last_end = end;
      at = pos + keyword.size();
    }
    pacer.bytes(next - from);
    from = std::max(next, last_end);
  }
}

void KeywordMatcher::Session::State::regex_search(std::string_view text,
                                                  const std::function<void(const Match&)>& found) {
  // ICU's scan for a literal start of the pattern runs without calling back: look first.
  stop_point();
  if (used >= REGEX_FILE_TIME_LIMIT) throw MatchTimedOut();
  UErrorCode status = U_ZERO_ERROR;
  URegularExpression* re = regex.get();
  current = text;
  // UTF-16 holds at most one unit per byte of valid UTF-8.
  is_wide = text.size() < static_cast<std::size_t>(INT32_MAX);
  if (is_wide) {
    wide.resize(text.size());
    int32_t length = 0;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(wide.data()), static_cast<int32_t>(wide.size()),
                         &length, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr,
                         &status);
    if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
    wide.resize(static_cast<std::size_t>(length));
    cursor_unit = 0;
    cursor_byte = 0;
    uregex_setText(re, reinterpret_cast<const UChar*>(wide.data()), length, &status);
  } else {
    utext = utext_openUTF8(utext, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status)) throw std::bad_alloc();
    uregex_setUText(re, utext, &status);
  }
  uregex_setTimeLimit(re, REGEX_FILE_TIME_LIMIT - used, &status);
  if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
  clock = RegexClock{};
  StopPacer pacer;
  for (;;) {
    status = U_ZERO_ERROR;
    const bool matched = uregex_findNext(re, &status);
    if (U_FAILURE(status)) {
      used += clock.steps;
      if (clock.stopped) throw JobStopped{};
      if (status == U_REGEX_TIME_OUT) {
        used = REGEX_FILE_TIME_LIMIT;
        throw MatchTimedOut();
      }
      throw std::runtime_error(u_errorName(status));
    }
    if (!matched) break;
    const std::int64_t begin_index = uregex_start64(re, 0, &status);
    const std::int64_t end_index = uregex_end64(re, 0, &status);
    if (begin_index == end_index) continue;
    const std::size_t begin = byte_offset(begin_index);
    const std::size_t end = byte_offset(end_index);
    found(Match{begin, end});
    pacer.hit();
  }
  used += clock.steps;
}

void KeywordMatcher::Session::State::search(std::string_view text,
                                            const std::function<void(const Match&)>& found) {
  const MatchOptions& options = matcher->options();
  if (options.regex) {
    regex_search(text, found);
  } else if (!matcher->compiled_->by_bytes) {
    folded_search(text, found);
  } else if (options.whole_word) {
    literal(text, found);
  } else {
    const std::size_t size = matcher->keyword().size();
    for_each_occurrence(text, matcher->keyword(), [&](std::size_t pos) {
      found(Match{pos, pos + size});
    });
  }
}

void KeywordMatcher::Session::for_each(std::string_view text,
                                       const std::function<void(const Match&)>& found) {
  State& state = *state_;
  if (state.matcher->keyword().empty()) return;
  const std::size_t skip = unmatched_prefix(text);
  if (skip == 0) {
    state.search(text, found);
    return;
  }
  state.search(text.substr(skip), [&](const Match& match) {
    found(Match{match.begin + skip, match.end + skip});
  });
}

std::size_t KeywordMatcher::Session::count(std::string_view text) {
  const KeywordMatcher& matcher = *state_->matcher;
  if ((!matcher.options().regex && !matcher.options().whole_word && matcher.compiled_->by_bytes))
    return count_occurrences(text.substr(unmatched_prefix(text)), matcher.keyword());
  std::size_t count = 0;
  for_each(text, [&count](const Match&) { ++count; });
  return count;
}

std::string KeywordMatcher::Session::replace(std::string_view text, std::string_view replacement) {
  const KeywordMatcher& matcher = *state_->matcher;
  if ((!matcher.options().regex && !matcher.options().whole_word && matcher.compiled_->by_bytes)) {
    const std::size_t skip = unmatched_prefix(text);
    if (skip == 0) return replace_occurrences(text, matcher.keyword(), replacement);
    std::string out(text.substr(0, skip));
    out += replace_occurrences(text.substr(skip), matcher.keyword(), replacement);
    return out;
  }
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  const bool plain = !matcher.options().regex;
  for_each(text, [&](const Match& match) {
    out.append(text, copied, match.begin - copied);
    if (plain) {
      out.append(replacement);
    } else {
      out.append(expand(replacement));
    }
    copied = match.end;
  });
  out.append(text, copied);
  return out;
}

std::string KeywordMatcher::Session::expand(std::string_view replacement) const {
  State& state = *state_;
  if (!state.matcher->options().regex) return std::string(replacement);
  URegularExpression* re = state.regex.get();
  const int32_t groups = state.matcher->compiled_->groups;
  std::string out;
  for (std::size_t i = 0; i < replacement.size();) {
    const char c = replacement[i];
    if (c == '\\' && i + 1 < replacement.size() && replacement[i + 1] == '$') {
      out.push_back('$');
      i += 2;
      continue;
    }
    if (c == '$' && i + 1 < replacement.size() && replacement[i + 1] >= '0' &&
        replacement[i + 1] <= '9') {
      const int32_t group = replacement[i + 1] - '0';
      if (group > groups) throw std::invalid_argument("U_INDEX_OUTOFBOUNDS_ERROR");
      UErrorCode status = U_ZERO_ERROR;
      const int64_t begin_index = uregex_start64(re, group, &status);
      const int64_t end_index = uregex_end64(re, group, &status);
      if (U_SUCCESS(status) && begin_index >= 0 && end_index >= begin_index) {
        const std::size_t begin = state.byte_offset(begin_index);
        const std::size_t end = state.byte_offset(end_index);
        out.append(state.current.substr(begin, end - begin));
      }
      i += 2;
      continue;
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

}  // namespace tessivo
