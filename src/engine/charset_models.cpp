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
constexpr long RARE_ACCENT_ON_LETTER_COST = 28;  // an accent below, a double or phonetic mark
constexpr long STRAY_ACCENT_COST = 48;           // a combining mark on anything else
constexpr long KANA_COST = 14;                   // Japanese kana: some ninety of them
constexpr long HANGUL_COST = 22;                 // Korean syllables: two thousand in common use
constexpr long CONTROL_COST = PRIVATE_USE_COST;  // C1 controls, noncharacters, unassigned
constexpr long POINT_ON_LETTER_COST = 10;        // a Hebrew or Arabic vowel point on a letter
constexpr long RARE_SCRIPT_LETTER_COST = 40;     // Syriac, Thaana, NKo, Coptic: one in a million
constexpr long LONE_LETTER_COST = 16;            // a Hebrew, Arabic, ... letter alone
// Letters of two scripts touching inside one word: real text keeps one script per word, while
// GBK bytes read as UTF-8 give each hanzi a character of a block its lead byte picks.
constexpr long SCRIPT_SWITCH_COST = 40;
constexpr long GREEK_IN_LATIN_COST = 12;      // a Greek letter as a unit or symbol: μs, Δt
constexpr long IN_WORD_LETTER_MAX_COST = 20;  // a rare letter of a word's language: 1 in 1000
constexpr long GREEK_SYMBOL_MAX_COST = 22;    // α, λ, Σ standing alone, as in formulas
constexpr long LATIN1_SIGN_COST = 22;         // ¥ ½ ² µ ...: on Western keyboards and in text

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

// ---- Scripts, for a UTF-8 reading ----

// The script of a letter, as far as words of one script go: East Asian stands for hanzi, kana
// and Hangul, which run into Latin letters in Chinese and Japanese text.
enum class Script {
  none,
  latin,
  greek,
  coptic,
  cyrillic,
  armenian,
  hebrew,
  arabic,
  syriac,
  thaana,
  nko,
  samaritan,
  mandaic,
  thai,
  georgian,
  east_asian,
};

// How a non-ASCII character of a UTF-8 reading is priced: a hanzi by the hanzi tables, a letter
// of Latin, Greek or Cyrillic by the letter model, another letter or character by a fixed cost,
// a combining mark by a fixed cost when it sits on a letter it belongs to.
enum class CharClass { hanzi, modelled, letter, mark, other };

struct CharKind {
  CharClass cls = CharClass::other;
  Script script = Script::none;  // of a letter; of a mark, the script of the letters it fits
  long cost = 0;                 // of a letter, mark or other character with a fixed cost
};

// True when a letter of `next` may follow one of `word` inside a word: the same script, any
// script after a break, and East Asian characters beside Latin letters or each other.
// The cost of a letter of script `next` right after one of script `word` inside a word: none
// for the same script, or after a break, or between East Asian characters and Latin letters
// (Chinese text runs hanzi into English words); a little between Latin and Greek (μs, Δt); a
// lot for any other pair.
long script_switch_cost(Script word, Script next) {
  if (word == Script::none || next == Script::none || word == next) return 0;
  const auto either = [&](Script a, Script b) {
    return (word == a && next == b) || (word == b && next == a);
  };
  if (either(Script::latin, Script::east_asian)) return 0;
  if (either(Script::latin, Script::greek)) return GREEK_IN_LATIN_COST;
  return SCRIPT_SWITCH_COST;
}

struct CodeRange {
  char32_t first;
  char32_t last;
};

// Code points below U+0900 that Unicode (15) leaves unassigned, and the C1 controls: a UTF-8
// reading holding one is not text.
constexpr CodeRange UNASSIGNED[] = {
    {0x80, 0x9F},   {0x378, 0x379}, {0x380, 0x383}, {0x38B, 0x38B}, {0x38D, 0x38D}, {0x3A2, 0x3A2},
    {0x530, 0x530}, {0x557, 0x558}, {0x58B, 0x58C}, {0x590, 0x590}, {0x5C8, 0x5CF}, {0x5EB, 0x5EE},
    {0x5F5, 0x5FF}, {0x70E, 0x70E}, {0x74B, 0x74C}, {0x7B2, 0x7BF}, {0x7FB, 0x7FC}, {0x82E, 0x82F},
    {0x83F, 0x83F}, {0x85C, 0x85D}, {0x85F, 0x85F}, {0x86B, 0x86F}, {0x88F, 0x897},
};

bool in_ranges(char32_t c, const CodeRange* first, const CodeRange* last) {
  return std::any_of(first, last, [c](const CodeRange& r) { return c >= r.first && c <= r.last; });
}

// The letters of scripts in which next to none of the files this tool meets are written.
struct RareScript {
  char32_t first;
  char32_t last;
  Script script;
};
constexpr RareScript RARE_SCRIPTS[] = {
    {0x710, 0x72F, Script::syriac},  {0x74D, 0x74F, Script::syriac},
    {0x780, 0x7A5, Script::thaana},  {0x7B1, 0x7B1, Script::thaana},
    {0x7CA, 0x7EA, Script::nko},     {0x800, 0x815, Script::samaritan},
    {0x840, 0x858, Script::mandaic},
};

// The combining accents of the European languages and Vietnamese written decomposed (grave,
// acute, circumflex, tilde, macron, breve, dot, diaeresis, hook, ring, double acute, caron,
// horn, dot below, cedilla, ogonek) and the Greek breathings and perispomeni.
bool is_common_accent(char32_t c) {
  return (c >= 0x300 && c <= 0x30C) || c == 0x31B || c == 0x313 || c == 0x314 || c == 0x323 ||
         c == 0x327 || c == 0x328 || c == 0x342 || c == 0x345;
}

// The signs of the Latin-1 block that Western text uses beyond is_common_symbol's: currency,
// superscripts, one half, the micro sign, Spanish inverted marks, times and divide.
bool is_latin1_sign(char32_t c) {
  switch (c) {
    case 0xA1:
    case 0xA2:
    case 0xA3:
    case 0xA5:
    case 0xB1:
    case 0xB2:
    case 0xB3:
    case 0xB5:
    case 0xB9:
    case 0xBD:
    case 0xBF:
    case 0xD7:
    case 0xF7:
      return true;
    default:
      return false;
  }
}

// The Greek capitals that do not look like Latin ones: Γ Δ Θ Λ Ξ Π Σ Φ Ψ Ω.
bool is_greek_symbol_capital(char32_t c) {
  return c == 0x393 || c == 0x394 || c == 0x398 || c == 0x39B || c == 0x39E || c == 0x3A0 ||
         c == 0x3A3 || c == 0x3A6 || c == 0x3A8 || c == 0x3A9;
}

CharKind kind_of(char32_t c) {
  if (c < 0x80) {
    return is_ascii_letter(c) ? CharKind{CharClass::other, Script::latin, 0} : CharKind{};
  }
  if ((c < 0x900 && in_ranges(c, std::begin(UNASSIGNED), std::end(UNASSIGNED))) ||
      (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE) {
    return {CharClass::other, Script::none, CONTROL_COST};
  }
  if (is_hanzi(c)) return {CharClass::hanzi, Script::east_asian, 0};
  if (is_chinese_punctuation(c)) return {CharClass::other, Script::none, CHINESE_PUNCTUATION_COST};
  if (c >= 0x3040 && c <= 0x30FF) return {CharClass::other, Script::east_asian, KANA_COST};
  if (c >= 0xAC00 && c <= 0xD7A3) return {CharClass::other, Script::east_asian, HANGUL_COST};
  if ((c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000) {
    return {CharClass::other, Script::none, PRIVATE_USE_COST};
  }
  // Combining marks, with the letters they sit on.
  if (c >= 0x300 && c <= 0x36F) {
    return {CharClass::mark, Script::latin,
            is_common_accent(c) ? ACCENT_ON_LETTER_COST : RARE_ACCENT_ON_LETTER_COST};
  }
  if ((c >= 0x591 && c <= 0x5BD) || c == 0x5BF || c == 0x5C1 || c == 0x5C2 || c == 0x5C4 ||
      c == 0x5C5 || c == 0x5C7) {
    return {CharClass::mark, Script::hebrew, POINT_ON_LETTER_COST};
  }
  if ((c >= 0x610 && c <= 0x61A) || (c >= 0x64B && c <= 0x65F) || c == 0x670 ||
      (c >= 0x6D6 && c <= 0x6ED && c != 0x6DD && c != 0x6DE && c != 0x6E5 && c != 0x6E6)) {
    return {CharClass::mark, Script::arabic, POINT_ON_LETTER_COST};
  }
  if (c >= 0x730 && c <= 0x74A) return {CharClass::mark, Script::syriac, RARE_SCRIPT_LETTER_COST};
  if (c >= 0x7A6 && c <= 0x7B0) return {CharClass::mark, Script::thaana, RARE_SCRIPT_LETTER_COST};
  if (c >= 0x7EB && c <= 0x7F3) return {CharClass::mark, Script::nko, RARE_SCRIPT_LETTER_COST};
  if (c >= 0x816 && c <= 0x82D) {
    return {CharClass::mark, Script::samaritan, RARE_SCRIPT_LETTER_COST};
  }
  // Letters.
  if ((c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) || (c >= 0x1E00 && c <= 0x1EFF)) {
    return {CharClass::modelled, Script::latin, 0};
  }
  if (c >= 0x250 && c <= 0x2AF) return {CharClass::letter, Script::latin, RARE_LETTER_COST};
  if (c >= 0x3E2 && c <= 0x3EF) {
    return {CharClass::letter, Script::coptic, RARE_SCRIPT_LETTER_COST};
  }
  if (c >= 0x370 && c <= 0x3FF && is_letter(c)) return {CharClass::modelled, Script::greek, 0};
  if (c >= 0x370 && c <= 0x3FF && c != 0x37E && c != 0x387) {
    return {CharClass::letter, Script::greek, RARE_LETTER_COST};  // archaic letters and signs
  }
  if (c >= 0x400 && c <= 0x4FF && is_letter(c)) return {CharClass::modelled, Script::cyrillic, 0};
  if (c >= 0x500 && c <= 0x52F) {
    return {CharClass::letter, Script::cyrillic, RARE_SCRIPT_LETTER_COST};
  }
  if ((c >= 0x531 && c <= 0x556) || (c >= 0x560 && c <= 0x588)) {
    return {CharClass::letter, Script::armenian, RARE_LETTER_COST};
  }
  if ((c >= 0x5D0 && c <= 0x5EA) || (c >= 0x5EF && c <= 0x5F2)) {
    return {CharClass::letter, Script::hebrew,
            c <= 0x5EA ? UNMODELLED_LETTER_COST : RARE_LETTER_COST};
  }
  if ((c >= 0x620 && c <= 0x64A) || (c >= 0x66E && c <= 0x6D3 && c != 0x670) || c == 0x6D5 ||
      (c >= 0x6EE && c <= 0x6FF && (c < 0x6F0 || c > 0x6F9))) {
    return {CharClass::letter, Script::arabic, UNMODELLED_LETTER_COST};
  }
  if (c >= 0x750 && c <= 0x77F) return {CharClass::letter, Script::arabic, RARE_LETTER_COST};
  for (const RareScript& rare : RARE_SCRIPTS) {
    if (c >= rare.first && c <= rare.last) {
      return {CharClass::letter, rare.script, RARE_SCRIPT_LETTER_COST};
    }
  }
  if (c >= 0xE01 && c <= 0xE4E) return {CharClass::letter, Script::thai, UNMODELLED_LETTER_COST};
  if (c >= 0x10A0 && c <= 0x10FF) {
    return {CharClass::letter, Script::georgian, UNMODELLED_LETTER_COST};
  }
  if (c == 0x60C || c == 0x61B || c == 0x61F || c == 0x6D4) {
    return {CharClass::other, Script::none, COMMON_SYMBOL_COST};  // Arabic punctuation
  }
  if (c >= 0x590 && c <= 0x8FF) return {CharClass::other, Script::none, SYMBOL_COST};
  if (is_common_symbol(c)) return {CharClass::other, Script::none, COMMON_SYMBOL_COST};
  return {CharClass::other, Script::none, is_latin1_sign(c) ? LATIN1_SIGN_COST : SYMBOL_COST};
}

// True when combining mark `kinds[i]` sits on a letter of the script it belongs to, or on
// another mark that does: a mark of Latin, Greek and Cyrillic accents on letters of those, a
// Hebrew or Arabic point on a letter of its own script.
bool mark_fits(const CharKind& mark, const std::vector<CharKind>& kinds, std::size_t i) {
  while (i > 0) {
    --i;
    const CharKind& base = kinds[i];
    if (base.cls == CharClass::mark) continue;
    if (mark.script == Script::latin) {
      return base.script == Script::latin || base.script == Script::greek ||
             base.script == Script::cyrillic;
    }
    return base.script == mark.script;
  }
  return false;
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
  std::vector<CharKind> kinds(chars.size() + 1);  // one more for the end of the text
  for (std::size_t i = 0; i < chars.size(); ++i) kinds[i] = kind_of(chars[i]);
  const CharKind edge;
  // The script of the nearest letter before each character, over breaks; and after it.
  std::vector<Script> letter_before(chars.size() + 1, Script::none);
  std::vector<Script> letter_after(chars.size() + 1, Script::none);
  for (std::size_t i = 1; i <= chars.size(); ++i) {
    const bool letter = kinds[i - 1].cls != CharClass::mark && kinds[i - 1].script != Script::none;
    letter_before[i] = letter ? kinds[i - 1].script : letter_before[i - 1];
  }
  for (std::size_t i = chars.size(); i > 0; --i) {
    const bool letter = kinds[i].cls != CharClass::mark && kinds[i].script != Script::none;
    letter_after[i - 1] = letter ? kinds[i].script : letter_after[i];
  }
  Script word = Script::none;  // the script of the letters of the word so far
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    const CharKind& kind = kinds[i];
    if (kind.cls != CharClass::mark) {
      shared += script_switch_cost(word, kind.script);
      word = kind.script;
    }
    if (c < 0x80) continue;
    ++reading.non_ascii;
    const char32_t before = i > 0 ? chars[i - 1] : U' ';
    const char32_t after = i + 1 < chars.size() ? chars[i + 1] : U' ';
    const Script before_script = i > 0 ? kinds[i - 1].script : edge.script;
    const Script after_script = kinds[i + 1].script;
    // A letter that is the only one of its script around: GBK bytes read as UTF-8 make such
    // islands, text in a script writes words of it side by side.
    const bool island = letter_before[i] != kind.script && letter_after[i] != kind.script;
    switch (kind.cls) {
      case CharClass::hanzi:
        ++reading.hanzi;
        simplified += tables.simplified[c - HANZI_FIRST];
        traditional += tables.traditional[c - HANZI_FIRST];
        if (is_ascii_letter(before)) shared += LETTER_BESIDE_HANZI_COST;
        if (is_ascii_letter(after)) shared += LETTER_BESIDE_HANZI_COST;
        break;
      case CharClass::modelled: {
        const long cost = alphabetic_char_cost(chars, i);
        // An accented letter of the European languages (Latin-1 and Latin Extended-A) beside
        // an ASCII letter is at worst a rare letter of the word's language: the pair tables,
        // drawn from dictionary stems, lack many real pairs (French "où", Spanish "-ñ").
        const bool in_word = (is_ascii_letter(before) || is_ascii_letter(after)) && c <= 0x17F;
        // A Greek letter standing alone is a symbol of mathematics or physics (α, λ, Σ, Ω);
        // capitals that look like Latin ones (Α, Β, Χ, ...) never serve so.
        const bool greek_symbol = before_script == Script::none && after_script == Script::none &&
                                  ((c >= 0x3B1 && c <= 0x3C9) || is_greek_symbol_capital(c));
        shared += in_word        ? std::min(cost, IN_WORD_LETTER_MAX_COST)
                  : greek_symbol ? std::min(cost, GREEK_SYMBOL_MAX_COST)
                                 : cost;
        // A Cyrillic capital standing alone among other scripts is no word: one starts a
        // sentence or a name, and Cyrillic follows it.
        if (island && kind.script == Script::cyrillic && is_upper(c)) shared += LONE_LETTER_COST;
        break;
      }
      case CharClass::letter:
        shared += kind.cost + (island ? LONE_LETTER_COST : 0);
        break;
      case CharClass::mark:
        shared += mark_fits(kind, kinds, i) ? kind.cost : STRAY_ACCENT_COST;
        break;
      case CharClass::other:
        // The signs that belong to a word (¡Hola, ¿Qué, µs) are signs of it only beside one.
        shared += (c == 0xA1 || c == 0xBF || c == 0xB5) && before_script == Script::none &&
                          after_script == Script::none
                      ? SYMBOL_COST
                      : kind.cost;
        break;
    }
  }
  reading.cost = std::min(simplified, traditional) + shared;
  return reading;
}

}  // namespace tessivo
