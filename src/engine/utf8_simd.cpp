// is_valid_utf8: the validator every decode starts with, sixteen bytes per step with SSSE3 where
// the processor has it (chosen at run time), the scalar reference otherwise.
//
// The vector check is the lookup-table method of Keiser and Lemire ("Validating UTF-8 in less
// than one instruction per byte", 2021): each byte and the byte before it index three 16-entry
// tables whose AND names every error of a two-byte window; a third or fourth byte that no
// three- or four-byte lead asks for, or a lead whose trail bytes are missing, shows as a mismatch
// between "must be a continuation" and "is a continuation". The answer equals
// is_valid_utf8_scalar's for every input (the tests and fuzz_utf8 compare the two).
#include <cstdint>
#include <cstring>

#include "engine/utf8.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tessivo {

#if defined(__x86_64__)

namespace {

// Bits of the three tables: an error of a (previous byte, byte) pair is a bit set in all three.
constexpr std::uint8_t TOO_SHORT = 1 << 0;       // a lead followed by ASCII or another lead
constexpr std::uint8_t TOO_LONG = 1 << 1;        // ASCII followed by a continuation byte
constexpr std::uint8_t OVERLONG_3 = 1 << 2;      // E0 80..9F
constexpr std::uint8_t TOO_LARGE = 1 << 3;       // F4 90..BF, F5..FF 90..BF
constexpr std::uint8_t SURROGATE = 1 << 4;       // ED A0..BF
constexpr std::uint8_t OVERLONG_2 = 1 << 5;      // C0..C1 80..BF
constexpr std::uint8_t TOO_LARGE_1000 = 1 << 6;  // F5..FF 80..8F
constexpr std::uint8_t OVERLONG_4 = 1 << 6;      // F0 80..8F (same bit: F0 and F5..FF differ low)
constexpr std::uint8_t TWO_CONTS = 1 << 7;  // two continuation bytes: an error unless a 3-/4-byte
                                            // lead asked for them (the 0x80 bit of the check)
constexpr std::uint8_t CARRY = TOO_SHORT | TOO_LONG | TWO_CONTS;

#define TESSIVO_SSSE3 __attribute__((target("ssse3")))

// Each byte's entry in a 16-entry table indexed by its high nibble.
TESSIVO_SSSE3 inline __m128i by_high_nibble(__m128i bytes, __m128i table) {
  return _mm_shuffle_epi8(table, _mm_and_si128(_mm_srli_epi16(bytes, 4), _mm_set1_epi8(0x0F)));
}

TESSIVO_SSSE3 inline __m128i by_low_nibble(__m128i bytes, __m128i table) {
  return _mm_shuffle_epi8(table, _mm_and_si128(bytes, _mm_set1_epi8(0x0F)));
}

// The tables are laid out by nibble, four entries a row.
// clang-format off

// The entry of the byte before, by its high nibble.
alignas(16) constexpr std::uint8_t FIRST_HIGH[16] = {
    TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG,        // 0_..3_: ASCII
    TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG,        // 4_..7_: ASCII
    TWO_CONTS, TWO_CONTS, TWO_CONTS, TWO_CONTS,    // 8_..B_: continuation
    TOO_SHORT | OVERLONG_2,                        // C_
    TOO_SHORT,                                     // D_
    TOO_SHORT | OVERLONG_3 | SURROGATE,            // E_
    TOO_SHORT | TOO_LARGE | TOO_LARGE_1000 | OVERLONG_4,  // F_
};

// The entry of the byte before, by its low nibble; the bits that its high nibble alone decides
// (CARRY) are set in every entry.
constexpr std::uint8_t PAST_F4 = CARRY | TOO_LARGE | TOO_LARGE_1000;
alignas(16) constexpr std::uint8_t FIRST_LOW[16] = {
    CARRY | OVERLONG_3 | OVERLONG_2 | OVERLONG_4,  // _0: C0, E0, F0
    CARRY | OVERLONG_2,                            // _1: C1
    CARRY, CARRY,                                  // _2, _3
    CARRY | TOO_LARGE,                             // _4: F4
    PAST_F4, PAST_F4, PAST_F4,                     // _5.._7
    PAST_F4, PAST_F4, PAST_F4, PAST_F4,            // _8.._B
    PAST_F4,                                       // _C
    PAST_F4 | SURROGATE,                           // _D: ED
    PAST_F4, PAST_F4,                              // _E, _F
};

// The entry of the byte itself, by its high nibble.
alignas(16) constexpr std::uint8_t SECOND_HIGH[16] = {
    TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT,    // 0_..3_: ASCII
    TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT,    // 4_..7_: ASCII
    TOO_LONG | OVERLONG_2 | TWO_CONTS | OVERLONG_3 | TOO_LARGE_1000 | OVERLONG_4,  // 8_
    TOO_LONG | OVERLONG_2 | TWO_CONTS | OVERLONG_3 | TOO_LARGE,                    // 9_
    TOO_LONG | OVERLONG_2 | TWO_CONTS | SURROGATE | TOO_LARGE,                     // A_
    TOO_LONG | OVERLONG_2 | TWO_CONTS | SURROGATE | TOO_LARGE,                     // B_
    TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT,    // C_..F_: a lead
};

// clang-format on

TESSIVO_SSSE3 inline __m128i load(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The three tables as vectors, loaded once per call and kept in registers by the loop.
struct Tables {
  __m128i first_high;
  __m128i first_low;
  __m128i second_high;
};

TESSIVO_SSSE3 inline Tables load_tables() {
  return {load(FIRST_HIGH), load(FIRST_LOW), load(SECOND_HIGH)};
}

// The error bits of the sixteen bytes `input`, given the sixteen before them: nonzero bytes
// mark an ill-formed sequence ending in this block or before it.
TESSIVO_SSSE3 inline __m128i block_errors(const Tables& tables, __m128i input, __m128i previous) {
  const __m128i prev1 = _mm_alignr_epi8(input, previous, 15);
  const __m128i special = _mm_and_si128(_mm_and_si128(by_high_nibble(prev1, tables.first_high),
                                                      by_low_nibble(prev1, tables.first_low)),
                                        by_high_nibble(input, tables.second_high));
  // The third byte of a three- or four-byte sequence, and the fourth of a four-byte one, must be
  // continuation bytes: there the pair check says TWO_CONTS, and nowhere else may it.
  const __m128i prev2 = _mm_alignr_epi8(input, previous, 14);
  const __m128i prev3 = _mm_alignr_epi8(input, previous, 13);
  const __m128i third = _mm_subs_epu8(prev2, _mm_set1_epi8(static_cast<char>(0xE0 - 0x80)));
  const __m128i fourth = _mm_subs_epu8(prev3, _mm_set1_epi8(static_cast<char>(0xF0 - 0x80)));
  const __m128i must_continue =
      _mm_and_si128(_mm_or_si128(third, fourth), _mm_set1_epi8(static_cast<char>(0x80)));
  return _mm_xor_si128(must_continue, special);
}

TESSIVO_SSSE3 inline bool any_set(__m128i v) {
  return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) != 0xFFFF;
}

TESSIVO_SSSE3 bool is_valid_utf8_ssse3(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  const Tables tables = load_tables();
  // The block before the first is ASCII: nothing is pending at the start.
  __m128i previous = _mm_setzero_si128();
  __m128i errors = _mm_setzero_si128();
  std::size_t i = 0;
  // Sixty-four bytes per step, and an early exit per step, so that text in another encoding
  // (GBK, the common case of a failing check) costs a few steps, not the whole file.
  bool previous_ascii = true;
  for (; i + 64 <= n; i += 64) {
    const __m128i a = load(s + i);
    const __m128i b = load(s + i + 16);
    const __m128i c = load(s + i + 32);
    const __m128i d = load(s + i + 48);
    const __m128i high = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
    if (_mm_movemask_epi8(high) == 0) {
      // All ASCII: only a sequence left open by the step before can be wrong here, and after
      // an ASCII step none is.
      if (!previous_ascii && any_set(block_errors(tables, a, previous))) return false;
      previous_ascii = true;
    } else {
      errors = block_errors(tables, a, previous);
      errors = _mm_or_si128(errors, block_errors(tables, b, a));
      errors = _mm_or_si128(errors, block_errors(tables, c, b));
      errors = _mm_or_si128(errors, block_errors(tables, d, c));
      if (any_set(errors)) return false;
      previous_ascii = false;
    }
    previous = d;
  }
  for (; i + 16 <= n; i += 16) {
    const __m128i block = load(s + i);
    errors = _mm_or_si128(errors, block_errors(tables, block, previous));
    previous = block;
  }
  // The rest padded with zero bytes, which end any sequence still open at the end of the text
  // as "too short"; this block runs also when the rest is empty.
  alignas(16) unsigned char tail[16] = {};
  if (i < n) std::memcpy(tail, s + i, n - i);
  errors = _mm_or_si128(errors, block_errors(tables, load(tail), previous));
  return !any_set(errors);
}

#undef TESSIVO_SSSE3

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  // A load and a test of the flags that the compiler's runtime fills in at start-up; a call
  // made before that (from another static initialiser) sees no flags and takes the scalar path.
  if (__builtin_cpu_supports("ssse3")) return is_valid_utf8_ssse3(bytes);
  return is_valid_utf8_scalar(bytes);
}

#else

// Other processors: the scalar validator.
bool is_valid_utf8(std::string_view bytes) { return is_valid_utf8_scalar(bytes); }

#endif

}  // namespace tessivo
