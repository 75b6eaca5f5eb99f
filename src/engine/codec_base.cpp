// The wordings of encoding errors and the folding of encoding names.
#include "engine/codec_base.h"

#include <cstdio>

#include "engine/utf8.h"

namespace tessivo {

namespace {

// At least four hex digits, more when needed: é gives “é”（U+00E9）, and a character beyond the
// first plane shows five or six.
std::string code_point_label(char32_t c) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(c));
  std::string label = "“";
  append_utf8(label, c);
  return label + "”（" + hex + "）";
}

}  // namespace

void throw_unrepresentable(std::string_view encoding, char32_t c) {
  throw EncodeError("编码 " + std::string(encoding) + " 无法表示字符" + code_point_label(c));
}

void throw_unknown_encoding(std::string_view encoding) {
  throw EncodeError("未知编码：" + std::string(encoding));
}

void throw_invalid_text() { throw EncodeError("文本不是有效的 UTF-8"); }

// "UTF-8-SIG" becomes "utf8sig", the form the comparisons in the codecs expect. Other characters,
// spaces included, stay as they are.
std::string fold_encoding_name(std::string_view name) {
  std::string folded;
  folded.reserve(name.size());
  for (const char ch : name) {
    if (ch == '-' || ch == '_') continue;
    folded.push_back(ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch);
  }
  return folded;
}

}  // namespace tessivo
