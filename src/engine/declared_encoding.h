// The encoding a text file names for itself: an XML declaration, an HTML meta element, a
// Python coding line.
#pragma once

#include <string>
#include <string_view>

namespace tessivo {

// Returns the encoding label that `head` (the start of a file) declares, as written there, or
// the empty text when it declares none. Looked for, first found wins:
// - an XML declaration at the very start (after a UTF-8 byte-order mark or white space):
//   `<?xml ... encoding="…"?>` or with single quotes;
// - an HTML meta element in the first 1024 bytes, its name matched without regard to case:
//   `<meta charset="…">` (quoted or not), or `<meta http-equiv="Content-Type"
//   content="text/html; charset=…">`;
// - a Python coding comment on the first or second line: a line starting with `#` (after blanks)
//   holding `coding:` or `coding=` followed by the label, as in `# -*- coding: gbk -*-`.
// A label is letters, digits and `-_.:`, 1 to 40 of them; anything else is no declaration. The
// label is not checked against the codecs. Never throws except std::bad_alloc.
std::string declared_encoding(std::string_view head);

}  // namespace tessivo
