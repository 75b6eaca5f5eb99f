// Costs of decoded text under the character models of charset_models_data.cpp.
#include "engine/charset_models.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/utf8.h"

namespace tessivo {

namespace {

using namespace charset_models;

// The costs the tables do not give, in half bits.
constexpr long CHINESE_PUNCTUATION_COST = 8;  // about one character in eight is punctuation
constexpr long FOREIGN_IN_CHINESE_COST = 36;  // kana, Hangul, box drawing, Cyrillic, ...
constexpr long PRIVATE_USE_COST = 80;         // the user-defined areas: next to never text
constexpr long LETTER_BESIDE_HANZI_COST = 6;  // Chinese text seldom runs a hanzi into a letter
constexpr long RARE_LETTER_COST = 24;         // a letter of a modelled script the model lacks
constexpr long UNMODELLED_LETTER_COST = 14;   // Arabic, Hebrew, Thai, ...: one in ~128
constexpr long COMMON_SYMBOL_COST = 12;       // quotes, dashes, no-break space, degree, euro
constexpr long SYMBOL_COST = 32;              // any other symbol: one in some 60000
constexpr long CASE_FLIP_COST = 12;           // a capital after a small letter in one word
// The most a letter of a modelled alphabet costs with its two steps: the pair tables come from
// dictionary stems, where a rare letter (French î, ï, œ) meets few neighbours, and a letter is
// never less likely than an arbitrary symbol.
constexpr long MODELLED_LETTER_MAX_COST = SYMBOL_COST;
// The costs of characters only a UTF-8 reading yields.
constexpr long ACCENT_ON_LETTER_COST = 16;       // a decomposed accent (NFD text) on a letter
constexpr long STRAY_ACCENT_COST = 48;           // a combining mark on anything else
constexpr long KANA_COST = 14;                   // Japanese kana: some ninety of them
constexpr long HANGUL_COST = 22;                 // Korean syllables: two thousand in common use
constexpr long CONTROL_COST = PRIVATE_USE_COST;  // C1 controls, noncharacters

constexpr char32_t HANZI_FIRST = 0x3400;
constexpr char32_t HANZI_LAST = 0x9FFF;

bool is_hanzi(char32_t c) {
  return (c >= 0x4E00 && c <= HANZI_LAST) || (c >= HANZI_FIRST && c <= 0x4DBF);
}

bool is_ascii_letter(char32_t c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

bool is_chinese_punctuation(char32_t c) {
  return (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF01 && c <= 0xFF5E) || c == 0x00B7 ||
         c == 0x2014 || c == 0x2018 || c == 0x2019 || c == 0x201C || c == 0x201D || c == 0x2025 ||
         c == 0x2026;
}

// The cost of every hanzi of one table, indexed from HANZI_FIRST.
std::vector<std::uint8_t> hanzi_table(
    const std::array<std::string_view, HANZI_FLOOR_COST>& by_cost) {
  std::vector<std::uint8_t> table(HANZI_LAST - HANZI_FIRST + 1, HANZI_FLOOR_COST);
  for (std::size_t cost = 0; cost < by_cost.size(); ++cost) {
    for (std::size_t pos = 0; pos < by_cost[cost].size();) {
      const char32_t c = next_code_point(by_cost[cost], pos);
      if (c >= HANZI_FIRST && c <= HANZI_LAST) {
        table[c - HANZI_FIRST] = static_cast<std::uint8_t>(cost);
      }
    }
  }
  return table;
}

struct HanziTables {
  std::vector<std::uint8_t> simplified = hanzi_table(SIMPLIFIED_BY_COST);
  std::vector<std::uint8_t> traditional = hanzi_table(TRADITIONAL_BY_COST);
};

const HanziTables& hanzi_tables() {
  static const HanziTables tables;
  return tables;
}

// A LetterModel unpacked for lookups.
class Alphabet {
 public:
  explicit Alphabet(const LetterModel& model) {
    for (std::size_t pos = 0; pos < model.alphabet.size();) {
      letters_.push_back(next_code_point(model.alphabet, pos));
    }
    size_ = letters_.size() + 1;
    costs_.reserve(model.costs.size());
    for (const char level : model.costs) {
      costs_.push_back(static_cast<std::uint8_t>(level >= 'a' ? level - 'a' + 26 : level - 'A'));
    }
    costs_.resize(size_ * size_, 51);
  }
  // The class of lower-case letter `c`: 1 + its place in the alphabet, or 0 when it is none of
  // the alphabet's letters.
  std::size_t class_of(char32_t c) const {
    const auto found = std::lower_bound(letters_.begin(), letters_.end(), c);
    return found != letters_.end() && *found == c
               ? static_cast<std::size_t>(found - letters_.begin()) + 1
               : 0;
  }
  long cost(std::size_t before, std::size_t after) const { return costs_[before * size_ + after]; }

 private:
  std::vector<char32_t> letters_;
  std::vector<std::uint8_t> costs_;
  std::size_t size_ = 1;
};

struct Alphabets {
  Alphabet latin{LATIN};
  Alphabet cyrillic{CYRILLIC};
  Alphabet greek{GREEK};
};

const Alphabets& alphabets() {
  static const Alphabets all;
  return all;
}

bool is_letter(char32_t c) {
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  if (c >= 0xC0 && c <= 0x24F) return c != 0xD7 && c != 0xF7;
  if (c >= 0x386 && c <= 0x3FF) return c != 0x387 && c != 0x38B && c != 0x38D && c != 0x3A2;
  if (c >= 0x400 && c <= 0x4FF) return c < 0x482 || c > 0x489;
  return (c >= 0x531 && c <= 0x587) ||    // Armenian
         (c >= 0x5D0 && c <= 0x5EA) ||    // Hebrew
         (c >= 0x620 && c <= 0x6D3) ||    // Arabic
         (c >= 0xE01 && c <= 0xE4E) ||    // Thai
         (c >= 0x10A0 && c <= 0x10FF) ||  // Georgian
         (c >= 0x1E00 && c <= 0x1EFF) ||  // Vietnamese and other Latin
         (c >= 0x300 && c <= 0x36F);      // combining accents of Vietnamese code pages
}

// `c` in lower case, for the Latin, Greek and Cyrillic letters that have cases.
char32_t to_lower(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 0x20 : c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  if (c == 0x130) return 'i';
  if (c == 0x178) return 0xFF;
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c | 1;
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) != 0 ? c + 1 : c;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;
  if (c == 0x386) return 0x3AC;
  if (c >= 0x388 && c <= 0x38A) return c + 0x25;
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return c + 0x3F;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x4FF)) {
    return c | 1;
  }
  return c;
}

bool is_upper(char32_t c) { return is_letter(c) && to_lower(c) != c; }
bool is_lower(char32_t c) { return is_letter(c) && to_lower(c) == c; }

// The modelled alphabet of letter `c`, or none.
const Alphabet* alphabet_of(char32_t c) {
  const Alphabets& all = alphabets();
  if (c <= 0x24F) return &all.latin;
  if (c >= 0x370 && c <= 0x3FF) return &all.greek;
  if (c >= 0x400 && c <= 0x4FF) return &all.cyrillic;
  return nullptr;
}

bool is_common_symbol(char32_t c) {
  switch (c) {
    case 0xA0:
    case 0xA7:
    case 0xA9:
    case 0xAB:
    case 0xAE:
    case 0xB0:
    case 0xB7:
    case 0xBB:
    case 0x2013:
    case 0x2014:
    case 0x2018:
    case 0x2019:
    case 0x201A:
    case 0x201C:
    case 0x201D:
    case 0x201E:
    case 0x2026:
    case 0x20AC:
    case 0x2116:
    case 0x2122:
      return true;
    default:
      return false;
  }
}

std::u32string code_points(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) out.push_back(next_code_point(text, pos));
  return out;
}

// The cost of non-ASCII character `chars[i]` as alphabetic text, by its neighbours.
long alphabetic_char_cost(const std::u32string& chars, std::size_t i) {
  const char32_t c = chars[i];
  const char32_t before = i > 0 ? chars[i - 1] : U' ';
  const char32_t after = i + 1 < chars.size() ? chars[i + 1] : U' ';
  if (!is_letter(c)) return is_common_symbol(c) ? COMMON_SYMBOL_COST : SYMBOL_COST;
  long cost = 0;
  if ((is_upper(c) && is_lower(before)) || (is_lower(c) && after < 0x80 && is_upper(after))) {
    cost += CASE_FLIP_COST;
  }
  const Alphabet* alphabet = alphabet_of(c);
  if (alphabet == nullptr) return cost + UNMODELLED_LETTER_COST;
  const std::size_t own = alphabet->class_of(to_lower(c));
  long letter = own == 0 ? RARE_LETTER_COST : 0;
  letter += alphabet->cost(alphabet->class_of(to_lower(before)), own);
  // The step to the next character, unless that character's own cost counts it.
  const std::size_t next = alphabet->class_of(to_lower(after));
  if (after < 0x80 || next == 0) letter += alphabet->cost(own, next);
  return cost + std::min(letter, MODELLED_LETTER_MAX_COST);
}

}  // namespace

ReadingCost chinese_cost(std::string_view text) {
  const HanziTables& tables = hanzi_tables();
  ReadingCost reading;
  long simplified = 0;
  long traditional = 0;
  long shared = 0;  // what costs the same in both
  char32_t before = U' ';
  for (std::size_t pos = ascii_run(text); pos < text.size();) {
    const char32_t c = next_code_point(text, pos);
    if (c < 0x80) {
      if (before >= 0x80 && is_ascii_letter(c)) shared += LETTER_BESIDE_HANZI_COST;
      before = c;
      continue;
    }
    ++reading.non_ascii;
    if (is_ascii_letter(before)) shared += LETTER_BESIDE_HANZI_COST;
    before = c;
    if (is_hanzi(c)) {
      ++reading.hanzi;
      simplified += tables.simplified[c - HANZI_FIRST];
      traditional += tables.traditional[c - HANZI_FIRST];
    } else {
      shared += is_chinese_punctuation(c)      ? CHINESE_PUNCTUATION_COST
                : (c >= 0xE000 && c <= 0xF8FF) ? PRIVATE_USE_COST
                                               : FOREIGN_IN_CHINESE_COST;
    }
  }
  reading.cost = std::min(simplified, traditional) + shared;
  return reading;
}

ReadingCost alphabetic_cost(std::string_view text) {
  ReadingCost reading;
  const std::u32string chars = code_points(text);
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (chars[i] < 0x80) continue;
    ++reading.non_ascii;
    reading.cost += alphabetic_char_cost(chars, i);
  }
  return reading;
}

ReadingCost unicode_cost(std::string_view text) {
  const HanziTables& tables = hanzi_tables();
  ReadingCost reading;
  long simplified = 0;
  long traditional = 0;
  long shared = 0;
  const std::u32string chars = code_points(text);
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    if (c < 0x80) continue;
    ++reading.non_ascii;
    const char32_t before = i > 0 ? chars[i - 1] : U' ';
    const char32_t after = i + 1 < chars.size() ? chars[i + 1] : U' ';
    if (is_hanzi(c)) {
      ++reading.hanzi;
      simplified += tables.simplified[c - HANZI_FIRST];
      traditional += tables.traditional[c - HANZI_FIRST];
      if (is_ascii_letter(before)) shared += LETTER_BESIDE_HANZI_COST;
      if (is_ascii_letter(after)) shared += LETTER_BESIDE_HANZI_COST;
    } else if (is_chinese_punctuation(c)) {
      shared += CHINESE_PUNCTUATION_COST;
    } else if (c >= 0x300 && c <= 0x36F) {
      shared += is_letter(before) ? ACCENT_ON_LETTER_COST : STRAY_ACCENT_COST;
    } else if (c >= 0x3040 && c <= 0x30FF) {
      shared += KANA_COST;
    } else if (c >= 0xAC00 && c <= 0xD7A3) {
      shared += HANGUL_COST;
    } else if (c < 0xA0 || (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE) {
      shared += CONTROL_COST;
    } else if ((c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000) {
      shared += PRIVATE_USE_COST;
    } else {
      shared += alphabetic_char_cost(chars, i);
    }
  }
  reading.cost = std::min(simplified, traditional) + shared;
  return reading;
}

}  // namespace tessivo
