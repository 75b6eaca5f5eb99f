// Namespace-aware names and parsing for the DOCX parts.
#include "engine/docx_xml.h"

#include <algorithm>

namespace tessivo::docx_xml {

namespace {

constexpr std::string_view XMLNS_PREFIX = "xmlns:";

}  // namespace

Ns classify_uri(std::string_view uri) {
  if (uri == "http://schemas.openxmlformats.org/wordprocessingml/2006/main" ||
      uri == "http://purl.oclc.org/ooxml/wordprocessingml/main") {
    return Ns::word;
  }
  if (uri == "http://schemas.openxmlformats.org/markup-compatibility/2006") return Ns::markup;
  if (uri == "http://schemas.openxmlformats.org/officeDocument/2006/math" ||
      uri == "http://purl.oclc.org/ooxml/officeDocument/math") {
    return Ns::math;
  }
  if (uri == "http://schemas.openxmlformats.org/package/2006/relationships") {
    return Ns::relationships;
  }
  return Ns::other;
}

std::pair<std::string_view, std::string_view> split_name(const char* name) {
  // One pass over the name finds both the colon and the end; this runs for every element and
  // attribute a walk looks at.
  const char* at = name;
  while (*at != '\0' && *at != ':') ++at;
  if (*at == '\0') return {std::string_view(), std::string_view(name, at - name)};
  const std::string_view prefix(name, at - name);
  return {prefix, std::string_view(at + 1)};
}

namespace {

// The prefix an attribute declares: "" for xmlns, the part after "xmlns:" for xmlns:x, and
// nothing for any other attribute.
bool declared_prefix(const char* attribute_name, std::string_view& prefix) {
  if (attribute_name[0] != 'x') return false;  // the common case, decided without strlen
  const std::string_view name(attribute_name);
  if (name == "xmlns") {
    prefix = std::string_view();
    return true;
  }
  if (name.size() > XMLNS_PREFIX.size() && name.substr(0, XMLNS_PREFIX.size()) == XMLNS_PREFIX) {
    prefix = name.substr(XMLNS_PREFIX.size());
    return true;
  }
  return false;
}

}  // namespace

Ns element_ns(pugi::xml_node element) {
  const std::string_view prefix = split_name(element.name()).first;
  for (pugi::xml_node node = element; node.type() == pugi::node_element; node = node.parent()) {
    for (const pugi::xml_attribute attribute : node.attributes()) {
      std::string_view declared;
      if (declared_prefix(attribute.name(), declared) && declared == prefix) {
        return classify_uri(attribute.value());
      }
    }
  }
  return Ns::other;
}

std::size_t NsScope::push(pugi::xml_node element) {
  const std::size_t mark = bindings_.size();
  // first_attribute / next_attribute rather than attributes(): this runs for every element a
  // walk looks at, nearly all without a declaration, and the range costs several calls more.
  for (pugi::xml_attribute attribute = element.first_attribute(); attribute;
       attribute = attribute.next_attribute()) {
    std::string_view prefix;
    if (declared_prefix(attribute.name(), prefix)) {
      bindings_.emplace_back(prefix, classify_uri(attribute.value()));
      cache_valid_ = false;
    }
  }
  return mark;
}

void NsScope::pop(std::size_t mark) {
  if (mark == bindings_.size()) return;
  bindings_.resize(mark);
  cache_valid_ = false;
}

Ns NsScope::lookup(std::string_view prefix) const {
  if (cache_valid_ && cached_prefix_ == prefix) return cached_ns_;
  Ns found = Ns::other;
  for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
    if (it->first == prefix) {
      found = it->second;
      break;
    }
  }
  cached_prefix_ = prefix;
  cached_ns_ = found;
  cache_valid_ = true;
  return found;
}

std::pair<Ns, std::string_view> NsScope::name_of(pugi::xml_node element) const {
  const auto [prefix, local] = split_name(element.name());
  return {lookup(prefix), local};
}

bool parse_in_place(pugi::xml_document& doc, char* data, std::size_t size,
                    pugi::xml_encoding* encoding) {
  // The tree costs pugixml some tens of bytes per element and attribute, so a part made of
  // nothing but tiny elements would cost many times its size. Real parts have one '<' or '='
  // per dozen bytes or more; only a part too large to be harmless is counted.
  constexpr std::size_t COUNT_ABOVE = std::size_t{4} << 20;
  constexpr std::size_t MAX_MARKUP = std::size_t{6} << 20;
  if (size > COUNT_ABOVE) {
    const std::size_t markup = static_cast<std::size_t>(std::count(data, data + size, '<') +
                                                        std::count(data, data + size, '='));
    if (markup > MAX_MARKUP) return false;
  }
  // No end-of-line normalisation: a CR written back raw must read back as the same CR.
  constexpr unsigned OPTIONS = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_ws_pcdata |
                               pugi::parse_comments | pugi::parse_pi | pugi::parse_declaration |
                               pugi::parse_doctype;
  const pugi::xml_parse_result result = doc.load_buffer_inplace(data, size, OPTIONS);
  if (!result) return false;
  if (encoding != nullptr) *encoding = result.encoding;
  for (const pugi::xml_node node : doc.children()) {
    if (node.type() == pugi::node_doctype) return false;
  }
  return !doc.document_element().empty();
}

}  // namespace tessivo::docx_xml
