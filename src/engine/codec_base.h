// What every codec shares: the outcome of a decoding attempt, the error an encoding throws and
// its wordings, and encoding names folded for comparison.
#pragma once

#include <cstddef>
#include <optional>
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

// Walks the bytes of a text source in step with the text that decode_strict made of them (line
// breaks as they were), telling where in the bytes a character of that text begins, so that new
// text can take the place of some characters while every other byte stays. A cursor reads the
// bytes it was opened on, which must outlive it; it cannot be copied.
class ByteCursor {
 public:
  ByteCursor() = default;
  ByteCursor(const ByteCursor&) = delete;
  ByteCursor& operator=(const ByteCursor&) = delete;
  virtual ~ByteCursor() = default;

  // Whether byte_at looks at the index of the character (true) or only at its offset.
  virtual bool counts_code_points() const = 0;

  // The offset of the first byte of the character that begins at UTF-8 offset `offset` of the
  // decoded text and is its code point number `index` (passed as 0 when counts_code_points()
  // is false); the size of the bytes for the end of the text. Nothing when that character
  // shares a byte sequence with the one before it (the bytes have no boundary there), or the
  // bytes no longer decode. Characters are asked for in text order, each at least as far as the
  // one before. Throws only std::bad_alloc, and JobStopped inside a StopScope.
  virtual std::optional<std::size_t> byte_at(std::size_t offset, std::size_t index) = 0;
};

// The name folded for comparison: ASCII letters in lower case, '-' and '_' removed.
std::string fold_encoding_name(std::string_view name);

}  // namespace tessivo
