// XML helpers shared by the DOCX package and document code: the namespaces we recognise,
// namespace-aware element names on top of pugixml, and the one way we parse a part.
#pragma once

#include <cstddef>
#include <pugixml.hpp>
#include <string_view>
#include <utility>
#include <vector>

namespace tessivo::docx_xml {

// The namespaces an element can belong to, as far as DOCX access cares.
enum class Ns {
  other,
  word,           // WordprocessingML, transitional or strict
  markup,         // markup compatibility (mc:AlternateContent)
  math,           // Office Math (m:oMath), transitional or strict
  relationships,  // package relationships
};

// Classifies a namespace URI.
Ns classify_uri(std::string_view uri);

// The prefix and local part of an element or attribute name ("w:t" -> "w", "t").
std::pair<std::string_view, std::string_view> split_name(const char* name);

// The namespace of `element`, found by walking up to the nearest declaration of its prefix.
// For the handful of elements outside the hot paths. Ns::other when the prefix is undeclared.
Ns element_ns(pugi::xml_node element);

// The prefix bindings in scope during a walk down the tree. Each element's declarations are
// pushed on the way in and popped on the way out, so a lookup is cheap and always correct,
// whatever prefixes a generator chose or redeclared.
class NsScope {
 public:
  // Adds the declarations made on `element`; returns the mark to pass to pop().
  std::size_t push(pugi::xml_node element);
  // Drops the declarations added since `mark`.
  void pop(std::size_t mark);
  // The namespace bound to `prefix` ("" for the default namespace); Ns::other when unbound.
  Ns lookup(std::string_view prefix) const;
  // The namespace and local name of `element`.
  std::pair<Ns, std::string_view> name_of(pugi::xml_node element) const;

 private:
  std::vector<std::pair<std::string_view, Ns>> bindings_;
  // The last lookup: nearly every element of a part shares one prefix.
  mutable std::string_view cached_prefix_;
  mutable Ns cached_ns_ = Ns::other;
  mutable bool cache_valid_ = false;
};

// Pushes an element's declarations for the lifetime of the guard.
class ScopeGuard {
 public:
  ScopeGuard(NsScope& scope, pugi::xml_node element) : scope_(scope), mark_(scope.push(element)) {}
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;
  ~ScopeGuard() { scope_.pop(mark_); }

 private:
  NsScope& scope_;
  std::size_t mark_;
};

// Parses `size` bytes at `data` in place. Whitespace-only text, comments, processing
// instructions and the declaration are kept so that writing the tree back changes nothing
// we did not touch. Returns false for malformed XML, for any document type declaration (which
// is where entity declarations live), and for a part with more than six million '<' and '='
// (far beyond any real part), whose tree would not fit in bounded memory. Never throws.
bool parse_in_place(pugi::xml_document& doc, char* data, std::size_t size,
                    pugi::xml_encoding* encoding);

}  // namespace tessivo::docx_xml
