// Weighs the detector's reading of a head against its UTF-8, GB18030, Big5 and EUC-TW readings,
// after the encoding the head declares for itself.
#include "engine/encoding_guard.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/charset_models.h"
#include "engine/codec_base.h"
#include "engine/codecs.h"
#include "engine/declared_encoding.h"
#include "engine/icu_codec.h"
#include "engine/unicode_sniff.h"
#include "engine/utf8.h"

namespace tessivo {

namespace {

// The cost of a detected reading that does not decode: any Chinese reading beats it.
constexpr long UNREADABLE_COST = std::numeric_limits<long>::max();
// How much of a head is weighed, from its first non-ASCII byte: a few hundred characters
// settle the choice, and weighing more would only cost time.
constexpr std::size_t WEIGHED_BYTES = 1024;
// How much of a head that is valid UTF-8 is weighed: a hundred characters of valid UTF-8
// settle the choice.
constexpr std::size_t UTF8_WEIGHED_BYTES = 256;
// How many continuation bytes settle a head that is valid UTF-8 without weighing it: bytes of
// any other encoding run that long as valid UTF-8 about one time in 4^32 (see
// UTF8_CONTINUATION_CREDIT).
constexpr std::size_t UTF8_SETTLING_CONTINUATIONS = 32;
// What a UTF-8 reading earns for each continuation byte it holds, in half bits: bytes of any
// other encoding put one of 0x80..0xBF after a UTF-8 lead byte about one time in four, so text
// that is valid UTF-8 is seldom anything else.
constexpr long UTF8_CONTINUATION_CREDIT = 4;
// The cost of each non-ASCII byte of a reading in an encoding without a character model (the
// detector's Shift_JIS, EUC-KR, ...): about what a character of two bytes costs in such text.
constexpr long UNMODELLED_BYTE_COST = 12;
// The name a UTF-8 reading is given, as the detector spells it.
constexpr std::string_view UTF8_NAME = "UTF-8";

enum class Family { none, utf8, single_byte, gb, big5, euc_tw, other };

// The Chinese readings weighed against the detector's, each with its cost before any text, in
// half bits: EUC-TW files are rare beside Big5 ones.
struct Candidate {
  std::string_view name;
  Family family;
  long prior;
};
constexpr Candidate CHINESE_CANDIDATES[] = {
    {"GB18030", Family::gb, 0}, {"BIG5", Family::big5, 0}, {"EUC-TW", Family::euc_tw, 12}};

// The least any Chinese reading of `bytes` can cost: CHINESE_PUNCTUATION_COST (8) for every two
// non-ASCII bytes, as no character costs less per byte, except the four-byte form of EUC-TW
// (0x8E and three bytes), where the commonest hanzi costs 13 for four. A reading that costs no
// more cannot lose to a Chinese one, which then need not be decoded.
// False when `bytes` hold a byte that no EUC-TW sequence holds (0x80..0xA0 but 0x8E, and 0xFF),
// which saves decoding them.
bool may_be_euc_tw(std::string_view bytes) {
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 0x80 && b <= 0xA0 && b != 0x8E) || b == 0xFF) return false;
  }
  return true;
}

long least_chinese_cost(std::string_view bytes) {
  long high = 0;
  long four_byte_starts = 0;
  for (const char c : bytes) {
    high += static_cast<unsigned char>(c) >= 0x80 ? 1 : 0;
    four_byte_starts += static_cast<unsigned char>(c) == 0x8E ? 1 : 0;
  }
  return 4 * high - 3 * four_byte_starts;
}

Family family_of(std::string_view name) {
  if (name.empty()) return Family::none;
  const std::string folded = fold_encoding_name(name);
  if (folded == "gb18030" || folded == "gbk" || folded == "gb2312") return Family::gb;
  if (folded == "big5") return Family::big5;
  if (folded == "euctw") return Family::euc_tw;
  if (folded == "utf8") return Family::utf8;
  return is_single_byte_encoding(name) ? Family::single_byte : Family::other;
}

// `bytes` decoded strictly in the named multi-byte encoding; when they are not whole, up to
// three bytes of a character cut off at the end are left out. Nothing when they do not decode.
std::optional<std::string> decode_head(std::string_view bytes, std::string_view encoding,
                                       bool bytes_are_whole) {
  std::string text;
  DecodeStatus status = decode_strict(bytes, encoding, text);
  for (std::size_t cut = 1;
       status == DecodeStatus::invalid && !bytes_are_whole && cut <= 3 && cut < bytes.size();
       ++cut) {
    status = decode_strict(bytes.substr(0, bytes.size() - cut), encoding, text);
  }
  if (status != DecodeStatus::decoded) return std::nullopt;
  return text;
}

// Strict ICU decoders of one encoding, kept for the next head: opening one costs more than
// reading a head of a few hundred bytes with it. Not thread_local, which mingw destroys on freed
// storage.
class DecoderPool {
 public:
  explicit DecoderPool(std::string_view encoding) : encoding_(encoding) {}
  DecoderPool(const DecoderPool&) = delete;
  DecoderPool& operator=(const DecoderPool&) = delete;
  ~DecoderPool() = default;

  // A decoder kept from before, or a new one; null when ICU lacks the encoding.
  icu::LocalUConverterPointer take() {
    {
      const std::lock_guard lock(mutex_);
      if (!free_.empty()) {
        icu::LocalUConverterPointer decoder(free_.back().orphan());
        free_.pop_back();
        return decoder;
      }
    }
    return open_strict_decoder(encoding_);
  }
  // Keeps `decoder`, reset, for the next take.
  void give_back(icu::LocalUConverterPointer decoder) {
    ucnv_reset(decoder.getAlias());
    const std::lock_guard lock(mutex_);
    free_.push_back(std::move(decoder));
  }

 private:
  std::string encoding_;
  std::mutex mutex_;
  std::vector<icu::LocalUConverterPointer> free_;
};

// `bytes` decoded strictly by ICU's converter for a Chinese encoding from `pool`; when
// they are not whole, a character cut off at the end is left out. Nothing when they do not
// decode or ICU lacks the encoding. One pass: a decoder that is not flushed holds a cut-off
// character back instead of failing on it.
std::optional<std::string> decode_pooled(std::string_view bytes, DecoderPool& pool,
                                         bool bytes_are_whole) {
  icu::LocalUConverterPointer decoder = pool.take();
  if (decoder.isNull()) return std::nullopt;
  // No character of these encodings makes more UTF-16 units than it has bytes.
  std::u16string units(bytes.size() + 1, u'\0');
  UChar* target = units.data();
  const char* source = bytes.data();
  UErrorCode status = U_ZERO_ERROR;
  ucnv_toUnicode(decoder.getAlias(), &target, units.data() + units.size(), &source,
                 bytes.data() + bytes.size(), nullptr, static_cast<UBool>(bytes_are_whole ? 1 : 0),
                 &status);
  pool.give_back(std::move(decoder));
  std::string text;
  char16_t pending = 0;
  if (U_FAILURE(status) ||
      !append_utf16(text, units.data(), static_cast<std::size_t>(target - units.data()), pending) ||
      pending != 0) {
    return std::nullopt;
  }
  return text;
}

// `bytes` read in `encoding` as decode_head reads them, through a pool of ICU decoders for the
// Chinese encodings: GB18030 too, whose own codec builds its tables from ICU's converter and is
// made for whole files rather than heads of a few hundred bytes.
std::optional<std::string> decode_reading(std::string_view bytes, std::string_view encoding,
                                          bool bytes_are_whole) {
  const std::string folded = fold_encoding_name(encoding);
  if (folded == "gb18030") {
    static DecoderPool gb18030("GB18030");
    return decode_pooled(bytes, gb18030, bytes_are_whole);
  }
  if (folded == "big5") {
    static DecoderPool big5("BIG5");
    return decode_pooled(bytes, big5, bytes_are_whole);
  }
  if (folded == "euctw") {
    static DecoderPool euc_tw("EUC-TW");
    return decode_pooled(bytes, euc_tw, bytes_are_whole);
  }
  return decode_head(bytes, encoding, bytes_are_whole);
}

// True when a reading holds enough Chinese to weigh: a hanzi and another non-ASCII character,
// or only a hanzi when the other side is a UTF-8 reading, which is weighed character by
// character itself (a single-byte reading of two bytes is two letters that are no word).
bool enough_chinese(const ReadingCost& reading, bool against_utf8) {
  return reading.hanzi >= 1 && (reading.non_ascii >= 2 || against_utf8);
}

// The cost of `bytes` read as Chinese in `encoding`, or nothing when they do not decode or
// hold too little Chinese.
std::optional<long> chinese_reading(std::string_view bytes, std::string_view encoding,
                                    bool bytes_are_whole, bool against_utf8) {
  const std::optional<std::string> text = decode_reading(bytes, encoding, bytes_are_whole);
  if (!text) return std::nullopt;
  const ReadingCost reading = chinese_cost(*text);
  if (!enough_chinese(reading, against_utf8)) return std::nullopt;
  return reading.cost;
}

std::size_t non_ascii_bytes(std::string_view bytes) {
  std::size_t count = 0;
  for (const char c : bytes) count += static_cast<unsigned char>(c) >= 0x80 ? 1 : 0;
  return count;
}

// How much of a run of ASCII bytes between non-ASCII ones is weighed at each of its ends: a
// character costs by itself and its neighbours only, and a run of ASCII reads alike in every
// candidate but for its first byte, which may end a character of GBK or Big5.
constexpr std::size_t ASCII_RUN_ENDS = 2;

// `bytes` with every run of ASCII bytes longer than its two ends cut down to them. The
// candidates' costs of the result are those of `bytes`.
std::string squeeze_ascii(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    const std::size_t run = ascii_run(bytes.substr(pos));
    if (run > 2 * ASCII_RUN_ENDS) {
      out.append(bytes.substr(pos, ASCII_RUN_ENDS));
      out.append(bytes.substr(pos + run - ASCII_RUN_ENDS, ASCII_RUN_ENDS));
    } else {
      out.append(bytes.substr(pos, run));
    }
    pos += run;
    while (pos < bytes.size() && static_cast<unsigned char>(bytes[pos]) >= 0x80) {
      out.push_back(bytes[pos++]);
    }
  }
  return out;
}

// The bytes 0x80..0xBF of `bytes`: in valid UTF-8, those after a lead byte.
std::size_t continuation_bytes(std::string_view bytes) {
  std::size_t count = 0;
  for (const char c : bytes) count += (static_cast<unsigned char>(c) & 0xC0) == 0x80 ? 1 : 0;
  return count;
}

// The part of `bytes` that is valid UTF-8 when all of them are, or when they are not whole and
// all but a character cut off at their end are; otherwise nothing.
std::optional<std::string_view> utf8_part(std::string_view bytes, bool bytes_are_whole) {
  if (is_valid_utf8(bytes)) return bytes;
  for (std::size_t cut = 1; !bytes_are_whole && cut <= 3 && cut < bytes.size(); ++cut) {
    const std::string_view part = bytes.substr(0, bytes.size() - cut);
    if (is_valid_utf8(part)) return part;
  }
  return std::nullopt;
}

// The cost of valid UTF-8 `text` as a UTF-8 reading: unicode_cost, less the credit of its
// continuation bytes.
long utf8_cost(std::string_view text) {
  const ReadingCost reading = unicode_cost(text);
  const auto continuations = static_cast<long>(continuation_bytes(text));
  return reading.cost - UTF8_CONTINUATION_CREDIT * continuations;
}

// The encoding the head declares, spelled "UTF-8" when it is that, when it is an ASCII-based
// encoding the codecs know and it decodes the head strictly; otherwise nothing.
std::optional<std::string> declaration_that_reads(std::string_view head, bool head_is_whole) {
  const std::string declared = declared_encoding(head);
  if (declared.empty() || is_wide_unicode_encoding(declared)) return std::nullopt;
  const std::string folded = fold_encoding_name(declared);
  if (folded == "utf8") {
    if (!utf8_part(head, head_is_whole)) return std::nullopt;
    return std::string(UTF8_NAME);
  }
  const std::optional<std::string> text = decode_head(head, declared, head_is_whole);
  // The declaration itself is ASCII: an encoding that reads the ASCII before the first
  // non-ASCII byte otherwise (UTF-7, EBCDIC, ...) is not the one the file is written in.
  const std::size_t first = ascii_run(head);
  if (!text || std::string_view(*text).substr(0, first) != head.substr(0, first)) {
    return std::nullopt;
  }
  return declared;
}

}  // namespace

bool looks_like_gb_chinese(std::string_view bytes, bool bytes_are_whole) {
  if (ascii_run(bytes) == bytes.size()) return false;
  const std::optional<long> cost = chinese_reading(bytes, "gb18030", bytes_are_whole, false);
  if (!cost) return false;
  const std::optional<long> big5 = chinese_reading(bytes, "BIG5", bytes_are_whole, false);
  return !big5 || *cost <= *big5;
}

std::string guard_detected_encoding(std::string_view head, std::string_view detected,
                                    bool head_is_whole) {
  const Family family = family_of(detected);
  const std::size_t first = ascii_run(head);
  if (first == head.size()) return std::string(detected);
  if (const std::optional<std::string> declared = declaration_that_reads(head, head_is_whole)) {
    return *declared;
  }
  // What comes before the first non-ASCII byte reads alike in every candidate; one ASCII
  // character is kept as the context of the first letter.
  head = head.substr(first > 0 ? first - 1 : 0);
  if (head.size() > WEIGHED_BYTES) {
    head = head.substr(0, WEIGHED_BYTES);
    head_is_whole = false;
  }
  std::optional<long> utf8;
  if (std::optional<std::string_view> valid = utf8_part(head, head_is_whole)) {
    if (continuation_bytes(*valid) >= UTF8_SETTLING_CONTINUATIONS) {
      return family == Family::utf8 ? std::string(detected) : std::string(UTF8_NAME);
    }
    if (head.size() > UTF8_WEIGHED_BYTES) {
      head = head.substr(0, UTF8_WEIGHED_BYTES);
      head_is_whole = false;
      std::size_t end = std::min(valid->size(), head.size());
      while (end > 0 && end < valid->size() &&
             (static_cast<unsigned char>((*valid)[end]) & 0xC0) == 0x80) {
        --end;
      }
      valid = valid->substr(0, end);
    }
    utf8 = utf8_cost(squeeze_ascii(*valid));
  }
  if (family == Family::other && !utf8) return std::string(detected);
  const std::string squeezed = squeeze_ascii(head);
  head = squeezed;

  // The detected reading first: it wins ties against the Chinese readings. GBK and GB2312 are
  // read as GB18030, which holds them, so that a GBK file the detector calls GB2312 keeps that
  // name and falls back as before. No name, or one that does not decode the head: any other
  // reading beats it.
  long best_cost = UNREADABLE_COST;
  std::string best(detected);
  if (family == Family::single_byte) {
    std::string text;
    if (decode_strict(head, detected, text) == DecodeStatus::decoded) {
      best_cost = alphabetic_cost(text).cost;
    }
  } else if (family == Family::other) {
    std::string text;
    if (decode_strict(head, detected, text) == DecodeStatus::decoded) {
      best_cost = UNMODELLED_BYTE_COST * static_cast<long>(non_ascii_bytes(head));
    }
  } else if (family == Family::gb || family == Family::big5 || family == Family::euc_tw) {
    const std::optional<std::string> text =
        decode_reading(head, family == Family::gb ? "GB18030" : detected, head_is_whole);
    if (text) {
      const ReadingCost reading = chinese_cost(*text);
      // Too little to weigh against another Chinese reading: the detector's word stands
      // unless the head reads as UTF-8.
      if (!enough_chinese(reading, false) && !utf8) return std::string(detected);
      best_cost = reading.cost;
    }
  }
  // Valid UTF-8 wins ties: its prior is already in its cost.
  if (utf8 && *utf8 <= best_cost) {
    best_cost = *utf8;
    best = family == Family::utf8 ? std::string(detected) : std::string(UTF8_NAME);
  }
  if (family == Family::other) return best;
  if (best_cost <= least_chinese_cost(head)) return best;
  for (const Candidate& candidate : CHINESE_CANDIDATES) {
    if (candidate.family == family ||
        (candidate.family == Family::euc_tw && !may_be_euc_tw(head))) {
      continue;
    }
    const std::optional<long> cost =
        chinese_reading(head, candidate.name, head_is_whole, utf8.has_value());
    if (cost && *cost + candidate.prior < best_cost) {
      best_cost = *cost + candidate.prior;
      best = candidate.name;
    }
  }
  return best;
}

}  // namespace tessivo
