// Fuzzes DOCX text access: whole packages through the from-bytes entries, and main document
// parts directly (zip CRCs would otherwise stop most XML mutations at the door).
//
// Input: one byte choosing the mode (bit 0: a part rather than a package, bit 1: add at the
// start, bit 2: hostile texts, bit 3: text beyond the body), one byte each for the keyword and
// replacement lengths, those two texts drawn from a small alphabet (or, in hostile mode, one
// with characters XML cannot hold and bytes that are not UTF-8), then the package or part
// itself.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/docx_document.h"
#include "engine/docx_text.h"
#include "engine/text_util.h"

namespace {

// Characters that documents and keywords are made of; NUL and CR never come from the window.
constexpr std::string_view ALPHABET[] = {"a", "b", "e", "t", " ", "\t", "中", "<", "&", "x"};
// The same with what the engine must refuse or convert: NUL, other controls, VT (a break),
// CR, U+FFFF, a lone surrogate as Tk hands it over, the tail of 中 alone.
constexpr std::string_view NUL("\0", 1);
constexpr std::string_view HOSTILE_ALPHABET[] = {
    "a", "b", "\t", "中", NUL, "\x01", "\v", "\r", "\xEF\xBF\xBF", "\xED\xA0\x80", "\xB8\xAD"};

std::string draw(const std::uint8_t*& data, std::size_t& size, std::size_t length, bool hostile) {
  std::string out;
  for (; length > 0 && size > 0; --length, ++data, --size) {
    out.append(hostile ? HOSTILE_ALPHABET[*data % std::size(HOSTILE_ALPHABET)]
                       : ALPHABET[*data % std::size(ALPHABET)]);
  }
  return out;
}

// A replacement as it reads back: VT is written as a break.
std::string written(std::string text) {
  std::replace(text.begin(), text.end(), '\v', '\n');
  return text;
}

void check(bool condition) {
  if (!condition) std::abort();
}

// Replacing a keyword without LF never crosses a block, so the whole text changes exactly as
// replace_occurrences changes it.
void check_replaced(const std::string& before, const std::optional<std::string>& after,
                    std::string_view keyword, std::string_view replacement) {
  check(after.has_value());
  check(*after == tessivo::replace_occurrences(before, keyword, replacement));
}

void fuzz_part(std::string_view xml, const std::string& keyword, const std::string& replacement,
               bool at_start, tessivo::DocxDepth depth) {
  std::optional<tessivo::DocxDocument> document = tessivo::DocxDocument::parse(std::string(xml));
  if (!document) return;
  std::string before;
  try {
    before = document->text(depth);
  } catch (const std::runtime_error&) {
    return;  // nested beyond the depth we follow
  }
  if (!tessivo::docx_can_replace(keyword, replacement)) {
    const std::string unchanged = document->serialize();
    try {
      document->replace(keyword, replacement, depth);
      check(false);
    } catch (const std::invalid_argument&) {
      check(document->serialize() == unchanged);
    }
    return;
  }
  const std::size_t hits = document->replace(keyword, replacement, depth);
  std::optional<tessivo::DocxDocument> reread = tessivo::DocxDocument::parse(document->serialize());
  check(reread.has_value());
  if (depth == tessivo::DocxDepth::nested) {
    // Text boxes whose two copies differ are left alone, so a nested replace may do less.
    check(hits <= tessivo::count_occurrences(before, keyword));
    return;
  }
  check(hits == tessivo::count_occurrences(before, keyword));
  check_replaced(before, reread->text(), keyword, written(replacement));

  const std::string replaced = reread->text();
  if (!tessivo::docx_can_write(replacement)) return;
  reread->add(replacement, at_start);
  std::optional<tessivo::DocxDocument> added = tessivo::DocxDocument::parse(reread->serialize());
  check(added.has_value());
  const std::size_t grown = added->text().size() - replaced.size();
  check(grown == replacement.size() || grown == replacement.size() + 1);
}

void fuzz_package(std::string_view package, const std::string& keyword,
                  const std::string& replacement, bool at_start, tessivo::DocxParts parts) {
  const std::optional<std::string> text = tessivo::docx_text_from_bytes(package, parts);
  const std::optional<std::size_t> count =
      tessivo::docx_count_hits_in_bytes(package, keyword, parts);
  check(text.has_value() == count.has_value());
  const auto replaced = tessivo::docx_replace_in_bytes(package, keyword, replacement, parts);
  if (!tessivo::docx_can_replace(keyword, replacement)) check(!replaced.has_value());
  if (text && replaced && replaced->hits > 0) {
    // Text boxes left alone (said in the note) are the only hits a replace may pass over.
    check(replaced->note.empty() ? replaced->hits == *count : replaced->hits <= *count);
    if (replaced->note.empty()) {
      check_replaced(*text, tessivo::docx_text_from_bytes(replaced->package, parts), keyword,
                     written(replacement));
    }
  }
  const std::optional<std::string> added = tessivo::docx_add_in_bytes(package, keyword, at_start);
  if (!tessivo::docx_can_write(keyword)) check(!added.has_value());
  if (added) check(tessivo::docx_text_from_bytes(*added).has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint8_t mode = data[0];
  const std::size_t keyword_length = 1 + data[1] % 4;
  const std::size_t replacement_length = data[2] % 5;
  data += 3;
  size -= 3;
  const bool hostile = (mode & 4) != 0;
  const std::string keyword = draw(data, size, keyword_length, hostile);
  const std::string replacement = draw(data, size, replacement_length, hostile);
  const std::string_view rest(reinterpret_cast<const char*>(data), size);
  const bool beyond_body = (mode & 8) != 0;
  if ((mode & 1) != 0) {
    fuzz_part(rest, keyword, replacement, (mode & 2) != 0,
              beyond_body ? tessivo::DocxDepth::nested : tessivo::DocxDepth::direct);
  } else {
    fuzz_package(rest, keyword, replacement, (mode & 2) != 0,
                 beyond_body ? tessivo::DocxParts::all : tessivo::DocxParts::body);
  }
  return 0;
}
