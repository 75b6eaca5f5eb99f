// Differential fuzz target for UTF-8 validation: the vectorised validator must give the scalar
// reference's answer on the input and on every prefix and suffix of it, so that each byte of it
// meets every position of a vector block.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (std::size_t cut = 0; cut <= size; ++cut) {
    if (tessivo::is_valid_utf8(bytes.substr(cut)) !=
            tessivo::is_valid_utf8_scalar(bytes.substr(cut)) ||
        tessivo::is_valid_utf8(bytes.substr(0, cut)) !=
            tessivo::is_valid_utf8_scalar(bytes.substr(0, cut))) {
      std::abort();
    }
  }
  return 0;
}
