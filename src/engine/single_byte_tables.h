// Single-byte encodings decoded and encoded by our own tables, the same on every platform.
#pragma once

#include <array>
#include <string_view>

namespace tessivo {

// Returns the byte -> code point table of an encoding, looked up by its folded name (ASCII
// lower case without '-' and '_', as in "iso885916" and "viscii"), or null when the encoding has
// no table of ours. Every byte value of a table maps to a code point.
const std::array<char16_t, 256>* single_byte_table(std::string_view folded_name);

}  // namespace tessivo
