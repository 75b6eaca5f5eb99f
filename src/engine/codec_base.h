// What every codec shares: the outcome of a decoding attempt, the error an encoding throws and
// its wordings, and encoding names folded for comparison.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace tessivo {

// The outcome of one strict decoding attempt.
enum class DecodeStatus {
  decoded,  // every byte was valid in the encoding
  invalid,  // some bytes are not valid in the encoding
  failed,   // the codec facility does not know the name, or failed for another reason
};

// Thrown when text cannot be encoded; what() is a message for the log, in Chinese.
class EncodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The EncodeErrors of the codecs, so that every codec words them alike. Each throws.
// A character `c` that the named encoding cannot represent: shows the character and its code
// point.
[[noreturn]] void throw_unrepresentable(std::string_view encoding, char32_t c);
// An encoding name the codec facility does not know.
[[noreturn]] void throw_unknown_encoding(std::string_view encoding);
// Text to encode that is not valid UTF-8.
[[noreturn]] void throw_invalid_text();

// The name folded for comparison: ASCII letters in lower case, '-' and '_' removed.
std::string fold_encoding_name(std::string_view name);

}  // namespace tessivo
