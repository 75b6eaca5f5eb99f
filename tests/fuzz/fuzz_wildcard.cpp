// Differential fuzz target: our wildcard matcher against glibc's fnmatch(FNM_NOESCAPE).
//
// glibc 2.36 mismatches multi-byte characters in a set followed by "*" ("司" matches "[公]*" in
// C.UTF-8), so the oracle runs in the C locale on a single-byte image of the input: every
// distinct code point gets one byte, in code point order, with the pattern's special characters
// kept as themselves. Ranges then compare the same way on both sides.
#include <fnmatch.h>

#include <array>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "engine/target_selection.h"
#include "engine/utf8.h"

namespace {

// Bytes that mean something to fnmatch, ours or glibc's own, and so only ever stand for
// themselves.
constexpr std::array<char32_t, 11> RESERVED = {'!', '*', '-',  '.', ':', '=',
                                               '?', '[', '\\', ']', '^'};

bool is_reserved(char32_t c) {
  for (const char32_t r : RESERVED) {
    if (r == c) return true;
  }
  return false;
}

// glibc also reads "[^" as negation and "[:", "[=", "[." as classes, and it rejects the whole
// pattern when an unclosed "[" is followed by a hyphen ("[a-" reads as a range without an end)
// where our rules see ordinary characters. Such patterns are not compared.
bool uses_glibc_extensions(std::string_view pattern) {
  for (std::size_t i = 0; i + 1 < pattern.size(); ++i) {
    if (pattern[i] != '[') continue;
    const char next = pattern[i + 1];
    if (next == '^' || next == ':' || next == '=' || next == '.') return true;
    const std::string_view rest = pattern.substr(i + 1);
    if (rest.find(']') == std::string_view::npos && rest.find('-') != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// The single-byte images of `name` and `pattern`, or nothing when their code points do not fit.
std::optional<std::pair<std::string, std::string>> single_byte_image(std::string_view name,
                                                                     std::string_view pattern) {
  std::map<char32_t, unsigned char> bytes;
  for (const std::string_view text : {name, pattern}) {
    for (std::size_t pos = 0; pos < text.size();) bytes[tessivo::next_code_point(text, pos)] = 0;
  }
  unsigned next = 1;
  for (auto& [c, byte] : bytes) {
    if (is_reserved(c)) {
      if (next > c) return std::nullopt;
      byte = static_cast<unsigned char>(c);
      next = static_cast<unsigned>(c) + 1;
      continue;
    }
    while (next <= 0xFF && is_reserved(next)) ++next;
    if (next > 0xFF) return std::nullopt;
    byte = static_cast<unsigned char>(next++);
  }
  auto image = [&bytes](std::string_view text) {
    std::string out;
    for (std::size_t pos = 0; pos < text.size();) {
      out.push_back(static_cast<char>(bytes[tessivo::next_code_point(text, pos)]));
    }
    return out;
  };
  return std::make_pair(image(name), image(pattern));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::setlocale(LC_ALL, "C");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  if (split == std::string_view::npos) return 0;
  const std::string_view name = input.substr(0, split);
  const std::string_view pattern = input.substr(split + 1);
  if (pattern.find('\0') != std::string_view::npos) return 0;
  if (!tessivo::is_valid_utf8(name) || !tessivo::is_valid_utf8(pattern)) return 0;
  if (uses_glibc_extensions(pattern)) return 0;
  const auto image = single_byte_image(name, pattern);
  if (!image) return 0;

  const bool ours = tessivo::wildcard_match(name, pattern);
  const bool theirs = ::fnmatch(image->second.c_str(), image->first.c_str(), FNM_NOESCAPE) == 0;
  if (ours != theirs) {
    std::fprintf(stderr, "name \"%.*s\" pattern \"%.*s\": ours %d, fnmatch %d\n",
                 static_cast<int>(name.size()), name.data(), static_cast<int>(pattern.size()),
                 pattern.data(), ours, theirs);
    std::abort();
  }
  return 0;
}
