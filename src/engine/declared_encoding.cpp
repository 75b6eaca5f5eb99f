// Finds the encoding a file's head declares: XML declaration, HTML meta, Python coding line.
#include "engine/declared_encoding.h"

#include <cstddef>

namespace tessivo {

namespace {

constexpr std::size_t LONGEST_LABEL = 40;
// HTML puts a meta element that names the encoding within the first 1024 bytes.
constexpr std::size_t META_BYTES = 1024;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

bool is_label_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == ':';
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// The position of `word` (lower-case ASCII) in `text` at or after `from`, matched without regard
// to ASCII case, or npos.
std::size_t find_folded(std::string_view text, std::string_view word, std::size_t from = 0) {
  if (word.empty() || text.size() < word.size()) return std::string_view::npos;
  for (std::size_t i = from; i + word.size() <= text.size(); ++i) {
    if (lower(text[i]) != word[0]) continue;
    std::size_t k = 1;
    while (k < word.size() && lower(text[i + k]) == word[k]) ++k;
    if (k == word.size()) return i;
  }
  return std::string_view::npos;
}

// The label starting at `pos` of `text` (after blanks and one optional quote), or the empty text
// when none is there or it is too long.
std::string label_at(std::string_view text, std::size_t pos) {
  while (pos < text.size() && is_blank(text[pos])) ++pos;
  if (pos < text.size() && (text[pos] == '"' || text[pos] == '\'')) ++pos;
  std::size_t end = pos;
  while (end < text.size() && is_label_char(text[end])) ++end;
  if (end == pos || end - pos > LONGEST_LABEL) return {};
  return std::string(text.substr(pos, end - pos));
}

// The label after `key` followed by `=` (blanks allowed around it) inside `text`, or empty.
std::string attribute_label(std::string_view text, std::string_view key) {
  for (std::size_t at = find_folded(text, key); at != std::string_view::npos;
       at = find_folded(text, key, at + 1)) {
    std::size_t pos = at + key.size();
    while (pos < text.size() && is_blank(text[pos])) ++pos;
    if (pos < text.size() && text[pos] == '=') return label_at(text, pos + 1);
  }
  return {};
}

std::string xml_declaration(std::string_view head) {
  if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
  std::size_t pos = 0;
  while (pos < head.size() && is_blank(head[pos])) ++pos;
  if (head.substr(pos, 5) != "<?xml") return {};
  const std::size_t end = head.find("?>", pos);
  if (end == std::string_view::npos) return {};
  return attribute_label(head.substr(pos, end - pos), "encoding");
}

// True when `text` holds `word` (lower-case ASCII) at `pos`, matched without regard to case.
bool folded_at(std::string_view text, std::size_t pos, std::string_view word) {
  if (pos + word.size() > text.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k) {
    if (lower(text[pos + k]) != word[k]) return false;
  }
  return true;
}

std::string html_meta(std::string_view head) {
  head = head.substr(0, META_BYTES);
  for (std::size_t at = head.find('<'); at != std::string_view::npos; at = head.find('<', at + 1)) {
    if (!folded_at(head, at, "<meta")) continue;
    const std::size_t end = head.find('>', at);
    if (end == std::string_view::npos) return {};
    const std::string_view element = head.substr(at, end - at);
    // `charset=` both as an attribute and inside a content attribute's value.
    if (std::string label = attribute_label(element, "charset"); !label.empty()) return label;
  }
  return {};
}

std::string python_coding(std::string_view head) {
  std::size_t start = 0;
  for (int line = 0; line < 2 && start < head.size(); ++line) {
    std::size_t end = head.find('\n', start);
    if (end == std::string_view::npos) end = head.size();
    std::string_view text = head.substr(start, end - start);
    if (line == 0 && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::size_t pos = 0;
    while (pos < text.size() && is_blank(text[pos])) ++pos;
    if (pos < text.size() && text[pos] == '#') {
      const std::size_t coding = text.find("coding", pos);
      const std::size_t sign = coding == std::string_view::npos ? coding : coding + 6;
      if (sign < text.size() && (text[sign] == ':' || text[sign] == '=')) {
        std::string label = label_at(text, sign + 1);
        // A label ends at the first character no label holds, so "utf-8 -*-" gives "utf-8".
        if (!label.empty()) return label;
      }
    }
    start = end + 1;
  }
  return {};
}

}  // namespace

std::string declared_encoding(std::string_view head) {
  if (std::string label = xml_declaration(head); !label.empty()) return label;
  if (std::string label = html_meta(head); !label.empty()) return label;
  return python_coding(head);
}

}  // namespace tessivo
