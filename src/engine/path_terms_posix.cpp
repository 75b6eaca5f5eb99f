// Paths and their text on POSIX: a path is bytes, which pass through unchanged.
#include <cstdio>

#include "engine/path_terms.h"
#include "engine/utf8.h"

namespace tessivo {

fs::path path_from_utf8(std::string_view text) { return fs::path(std::string(text)); }

std::string path_to_utf8(const fs::path& path) { return path.native(); }

std::string path_display_text(const fs::path& path) {
  const std::string& bytes = path.native();
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    // An invalid sequence is escaped byte by byte over its whole length, and the position then
    // moves past it; the loop relies on that length being at least 1.
    const Utf8Sequence sequence = decode_utf8(bytes, pos);
    if (sequence.valid) {
      out.append(bytes, pos, sequence.length);
    } else {
      for (std::size_t i = 0; i < sequence.length; ++i) {
        // Room for the backslash, the `x`, two hex digits and the terminating null.
        char escaped[5];
        // The cast stops a byte like 0xFF from being sign-extended where char is signed.
        std::snprintf(escaped, sizeof escaped, "\\x%02X",
                      static_cast<unsigned char>(bytes[pos + i]));
        out += escaped;
      }
    }
    pos += sequence.length;
  }
  return out;
}

}  // namespace tessivo
