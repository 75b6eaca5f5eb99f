// Weighs the detector's reading of a head against its GB18030, Big5 and EUC-TW readings.
#include "engine/encoding_guard.h"

#include <limits>
#include <optional>

#include "engine/charset_models.h"
#include "engine/codecs.h"
#include "engine/utf8.h"

namespace tessivo {

namespace {

// The cost of a detected reading that does not decode: any Chinese reading beats it.
constexpr long UNREADABLE_COST = std::numeric_limits<long>::max();
// How much of a head is weighed, from its first non-ASCII byte: a few hundred characters
// settle the choice, and weighing more would only cost time.
constexpr std::size_t WEIGHED_BYTES = 1024;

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

// True when a reading holds enough Chinese to weigh: a hanzi and another non-ASCII character.
bool enough_chinese(const ReadingCost& reading) {
  return reading.hanzi >= 1 && reading.non_ascii >= 2;
}

// The cost of `bytes` read as Chinese in `encoding`, or nothing when they do not decode or
// hold too little Chinese.
std::optional<long> chinese_reading(std::string_view bytes, std::string_view encoding,
                                    bool bytes_are_whole) {
  const std::optional<std::string> text = decode_head(bytes, encoding, bytes_are_whole);
  if (!text) return std::nullopt;
  const ReadingCost reading = chinese_cost(*text);
  if (!enough_chinese(reading)) return std::nullopt;
  return reading.cost;
}

}  // namespace

bool looks_like_gb_chinese(std::string_view bytes, bool bytes_are_whole) {
  if (ascii_run(bytes) == bytes.size()) return false;
  const std::optional<long> cost = chinese_reading(bytes, "gb18030", bytes_are_whole);
  if (!cost) return false;
  const std::optional<long> big5 = chinese_reading(bytes, "BIG5", bytes_are_whole);
  return !big5 || *cost <= *big5;
}

std::string guard_detected_encoding(std::string_view head, std::string_view detected,
                                    bool head_is_whole) {
  const Family family = family_of(detected);
  const std::size_t first = ascii_run(head);
  if (family == Family::other || first == head.size()) return std::string(detected);
  // What comes before the first non-ASCII byte reads alike in every candidate; one ASCII
  // character is kept as the context of the first letter.
  head = head.substr(first > 0 ? first - 1 : 0);
  if (head.size() > WEIGHED_BYTES) {
    head = head.substr(0, WEIGHED_BYTES);
    head_is_whole = false;
  }

  // The detected reading first: it wins ties. GBK and GB2312 are read as GB18030, which holds
  // them, so that a GBK file the detector calls GB2312 keeps that name and falls back as before.
  // No name, or one that does not decode the head: any Chinese reading beats it.
  long best_cost = UNREADABLE_COST;
  if (family == Family::utf8) {
    if (decode_head(head, "utf-8", head_is_whole)) return std::string(detected);
  } else if (family == Family::single_byte) {
    std::string text;
    if (decode_strict(head, detected, text) == DecodeStatus::decoded) {
      best_cost = alphabetic_cost(text).cost;
    }
  } else if (family != Family::none) {  // a Chinese name
    const std::optional<std::string> text =
        decode_head(head, family == Family::gb ? "GB18030" : detected, head_is_whole);
    if (text) {
      const ReadingCost reading = chinese_cost(*text);
      // Too little to weigh: the detector's word stands.
      if (!enough_chinese(reading)) return std::string(detected);
      best_cost = reading.cost;
    }
  }
  std::string best(detected);
  for (const Candidate& candidate : CHINESE_CANDIDATES) {
    if (candidate.family == family) continue;
    const std::optional<long> cost = chinese_reading(head, candidate.name, head_is_whole);
    if (cost && *cost + candidate.prior < best_cost) {
      best_cost = *cost + candidate.prior;
      best = candidate.name;
    }
  }
  return best;
}

}  // namespace tessivo
