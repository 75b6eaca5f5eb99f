// Reading and editing the text of a WordprocessingML main document part with pugixml.
#include "engine/docx_document.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <new>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/docx_xml.h"
#include "engine/stop_point.h"
#include "engine/text_util.h"
#include "engine/utf8.h"

namespace tessivo {

namespace {

using docx_xml::Ns;
using docx_xml::NsScope;
using docx_xml::ScopeGuard;

// Containers nested deeper than this are refused rather than followed.
constexpr int MAX_DEPTH = 64;

enum class TextKind { writable, not_xml, not_utf8 };

// Whether `text` is valid UTF-8 and whether XML 1.0 can hold all of it (VT counted as
// writable, since it is written as a break).
TextKind kind_of(std::string_view text) {
  TextKind kind = TextKind::writable;
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte < 0x80) {  // the common case
      ++i;
      continue;
    }
    const Utf8Sequence sequence = decode_utf8(text, i);  // refuses surrogates, overlong forms
    if (!sequence.valid) return TextKind::not_utf8;
    i += sequence.length;
    const char32_t c = sequence.code_point;
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\v') || c == 0xFFFE ||
        c == 0xFFFF) {
      kind = TextKind::not_xml;
    }
  }
  return kind;
}

// The text as written: VT (a manual line break in text copied from Word) becomes LF, which is
// written as a break element.
std::string written_form(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '\v', '\n');
  return out;
}

// One visible piece of a block's text: a text element, a one-character element (tab, break,
// hyphen), or the LF that joins two paragraphs of a cell (no node).
struct Piece {
  pugi::xml_node node;
  pugi::xml_node run;
  std::size_t begin = 0;
  std::size_t size = 0;
  std::size_t paragraph = 0;  // index into Block::paragraphs
  bool is_text = false;
};

// The unit that is read and replaced as one text: a body paragraph, or a cell.
struct Block {
  std::vector<pugi::xml_node> paragraphs;
  std::vector<Piece> pieces;
  std::string text;
  // Where DOCX_OBJECT_MARK stands in `text` for an object that ends a run of text, in order.
  // The pieces leave the marks out, so no edit ever touches them.
  std::vector<std::size_t> marks;
  // The run that opens a complex field still open at the end of the last paragraph: text
  // after it would sit in the field's instructions.
  pugi::xml_node open_field_run;
};

bool is_element(pugi::xml_node node) { return node.type() == pugi::node_element; }

std::string_view local_name(pugi::xml_node node) {
  return docx_xml::split_name(node.name()).second;
}

// The local-name match of an attribute, whatever its prefix.
pugi::xml_attribute attribute_by_local_name(pugi::xml_node node, std::string_view local) {
  for (const pugi::xml_attribute attribute : node.attributes()) {
    if (docx_xml::split_name(attribute.name()).second == local) return attribute;
  }
  return pugi::xml_attribute();
}

// Appends the character data of a text element to `out`.
void append_text_of(pugi::xml_node t, std::string& out) {
  for (const pugi::xml_node child : t.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      out.append(child.value());
    }
  }
}

// True when a VML style puts its shape at an absolute position, out of the line of text.
bool positioned_absolutely(std::string_view style) {
  for (std::size_t at = style.find("position"); at != std::string_view::npos;
       at = style.find("position", at + 1)) {
    std::size_t i = at + std::string_view("position").size();
    const auto skip_blanks = [&] {
      while (i < style.size() && (style[i] == ' ' || style[i] == '\t')) ++i;
    };
    skip_blanks();
    if (i >= style.size() || style[i] != ':') continue;
    ++i;
    skip_blanks();
    if (style.substr(i).starts_with("absolute")) return true;
  }
  return false;
}

// True when a picture, embedded object or alternate content in a run floats: a DrawingML
// drawing anchored rather than inline, or VML shapes positioned absolutely. Text flows around
// a floating object as if it were not there, so it does not stand between the texts beside its
// anchor. Alternate content is judged by the branch a reading takes: its first choice, or else
// its fallback.
bool floats(pugi::xml_node object) {
  const std::string_view local = local_name(object);
  if (local == "AlternateContent") {
    pugi::xml_node branch;
    for (const pugi::xml_node child : object.children()) {
      if (!is_element(child)) continue;
      const std::string_view name = local_name(child);
      if (name == "Choice") {
        branch = child;
        break;
      }
      if (name == "Fallback") branch = child;
    }
    for (const pugi::xml_node child : branch.children()) {
      if (is_element(child) && floats(child)) return true;
    }
    return false;
  }
  for (const pugi::xml_node child : object.children()) {
    if (!is_element(child)) continue;
    if (local == "drawing") {
      if (local_name(child) == "anchor") return true;
    } else if (local == "pict" || local == "object") {
      if (positioned_absolutely(attribute_by_local_name(child, "style").value())) return true;
    }
  }
  return false;
}

// True for the elements of a run that hold no text of the document but stand in its line
// between texts: note and comment reference marks, symbols, pictures, embedded objects, ink,
// page numbers and date blocks. Comment references are marks for annotations, as bookmarks are,
// and do not count.
bool ends_text(std::string_view local) {
  static constexpr std::string_view OBJECTS[] = {
      "footnoteReference",
      "endnoteReference",
      "footnoteRef",
      "endnoteRef",
      "annotationRef",
      "sym",
      "drawing",
      "pict",
      "object",
      "contentPart",
      "pgNum",
      "dayShort",
      "dayLong",
      "monthShort",
      "monthLong",
      "yearShort",
      "yearLong",
  };
  return std::find(std::begin(OBJECTS), std::end(OBJECTS), local) != std::end(OBJECTS);
}

// Reads the pieces of paragraphs into a block, tracking complex fields so that only their
// displayed results count. Every element looked at counts as a hit for `pacer`, so that even
// one paragraph of millions of runs gives way to a stop request.
//
// The base text of a ruby (w:rubyBase) is read where the ruby stands, joined to the text around
// it as Word shows it; its phonetic guide (w:rt) is not the document's text. Objects that end a
// run of text (ends_text, equations, alternate content in a run) and do not float put a
// DOCX_OBJECT_MARK each where they stand, so that a replace, which leaves them be, leaves the
// marks where they were.
class Reader {
 public:
  // With `record` false only the text is collected, which is all counting needs.
  Reader(NsScope& scope, Block& block, StopPacer& pacer, bool record = true)
      : scope_(scope), block_(block), pacer_(pacer), record_(record) {}

  void paragraph(pugi::xml_node p) {
    if (!block_.paragraphs.empty()) {
      if (record_) {
        block_.pieces.push_back(Piece{pugi::xml_node(), pugi::xml_node(), block_.text.size(), 1,
                                      block_.paragraphs.size(), false});
      }
      block_.text.push_back('\n');
    }
    block_.paragraphs.push_back(p);
    fields_.clear();
    hidden_ = 0;
    block_.open_field_run = pugi::xml_node();
    const ScopeGuard guard(scope_, p);
    content(p, 0);
  }

 private:
  void content(pugi::xml_node parent, int depth) {
    if (depth > MAX_DEPTH) throw std::runtime_error(DOCX_TOO_DEEP);
    for (const pugi::xml_node child : parent.children()) {
      if (!is_element(child)) continue;
      pacer_.hit();
      const ScopeGuard guard(scope_, child);
      const auto [ns, local] = scope_.name_of(child);
      if (ns == Ns::math) {
        if (hidden_ == 0 && (local == "oMath" || local == "oMathPara")) mark_object();
        continue;
      }
      if (ns != Ns::word) continue;
      if (local == "r") {
        run(child, depth + 1);
      } else if (local == "hyperlink" || local == "ins" || local == "moveTo" ||
                 local == "smartTag" || local == "customXml" || local == "fldSimple" ||
                 local == "sdt" || local == "sdtContent" || local == "dir" || local == "bdo") {
        content(child, depth + 1);
      }
    }
  }

  void run(pugi::xml_node r, int depth) {
    for (const pugi::xml_node child : r.children()) {
      if (!is_element(child)) continue;
      pacer_.hit();
      const ScopeGuard guard(scope_, child);
      const auto [ns, local] = scope_.name_of(child);
      if (ns == Ns::markup && local == "AlternateContent") {
        if (hidden_ == 0 && !floats(child)) mark_object();
        continue;
      }
      if (ns != Ns::word || local == "rPr") continue;
      if (local == "fldChar") {
        field_char(attribute_by_local_name(child, "fldCharType").value());
        if (fields_.empty()) {
          block_.open_field_run = pugi::xml_node();
        } else if (fields_.size() == 1 && !block_.open_field_run) {
          block_.open_field_run = r;
        }
        continue;
      }
      if (hidden_ > 0) continue;
      if (local == "t") {
        const std::size_t begin = block_.text.size();
        append_text_of(child, block_.text);
        if (record_ && block_.text.size() > begin) {
          block_.pieces.push_back(Piece{child, r, begin, block_.text.size() - begin,
                                        block_.paragraphs.size() - 1, true});
        }
      } else if (local == "tab" || local == "ptab") {
        add_piece(child, r, "\t", false);
      } else if (local == "br" || local == "cr") {
        add_piece(child, r, "\n", false);
      } else if (local == "noBreakHyphen") {
        add_piece(child, r, "-", false);
      } else if (local == "ruby") {
        ruby(child, depth + 1);
      } else if (ends_text(local) && !floats(child)) {
        mark_object();
      }
    }
  }

  // The runs of the ruby's base, as if they stood in the paragraph.
  void ruby(pugi::xml_node element, int depth) {
    for (const pugi::xml_node child : element.children()) {
      if (!is_element(child)) continue;
      pacer_.hit();
      const ScopeGuard guard(scope_, child);
      if (scope_.name_of(child) == std::pair{Ns::word, std::string_view("rubyBase")}) {
        content(child, depth + 1);
      }
    }
  }

  void mark_object() {
    if (record_) block_.marks.push_back(block_.text.size());
    block_.text.append(DOCX_OBJECT_MARK);
  }

  void field_char(std::string_view type) {
    if (type == "begin") {
      fields_.push_back(false);
      ++hidden_;
    } else if (type == "separate") {
      if (!fields_.empty() && !fields_.back()) {
        fields_.back() = true;
        --hidden_;
      }
    } else if (type == "end") {
      if (!fields_.empty()) {
        if (!fields_.back()) --hidden_;
        fields_.pop_back();
      }
    }
  }

  void add_piece(pugi::xml_node node, pugi::xml_node r, std::string_view value, bool is_text) {
    if (record_) {
      block_.pieces.push_back(
          Piece{node, r, block_.text.size(), value.size(), block_.paragraphs.size() - 1, is_text});
    }
    block_.text.append(value);
  }

  NsScope& scope_;
  Block& block_;
  StopPacer& pacer_;
  bool record_;
  std::vector<bool> fields_;  // open complex fields: true once past their instructions
  int hidden_ = 0;            // open fields still in their instructions
};

// The name of a new WordprocessingML element created inside `container`: the container's own
// prefix is bound to the right namespace there, whatever it is.
std::string element_name(pugi::xml_node container, std::string_view local) {
  const std::string_view prefix = docx_xml::split_name(container.name()).first;
  std::string name;
  if (!prefix.empty()) {
    name.append(prefix);
    name.push_back(':');
  }
  name.append(local);
  return name;
}

bool needs_preserve(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  return !text.empty() &&
         (blank(text.front()) || blank(text.back()) || text.find("  ") != std::string_view::npos);
}

// Inserts the elements for `value` into run `r` before `before` (at the end when it is null):
// text elements for the text, tab elements for TAB and break elements for LF.
void emit(pugi::xml_node r, pugi::xml_node before, std::string_view value) {
  const auto insert = [&](std::string_view local) {
    const std::string name = element_name(r, local);
    return before ? r.insert_child_before(name.c_str(), before) : r.append_child(name.c_str());
  };
  std::size_t start = 0;
  while (start < value.size()) {
    const std::size_t stop = std::min(value.find_first_of("\t\n", start), value.size());
    if (stop > start) {
      const std::string_view segment = value.substr(start, stop - start);
      pugi::xml_node t = insert("t");
      if (needs_preserve(segment)) t.append_attribute("xml:space").set_value("preserve");
      t.append_child(pugi::node_pcdata).set_value(segment.data(), segment.size());
    }
    if (stop < value.size()) insert(value[stop] == '\t' ? "tab" : "br");
    start = stop + 1;
  }
}

// A new run at the given place of `paragraph` formatted like `model`'s run properties, or
// like the paragraph mark when there is no model.
pugi::xml_node new_run(pugi::xml_node paragraph, pugi::xml_node model, pugi::xml_node after,
                       bool at_end) {
  const std::string name = element_name(paragraph, "r");
  pugi::xml_node r = at_end  ? paragraph.append_child(name.c_str())
                     : after ? paragraph.insert_child_after(name.c_str(), after)
                             : paragraph.prepend_child(name.c_str());
  pugi::xml_node properties;
  if (model) {
    for (const pugi::xml_node child : model.children()) {
      if (is_element(child) && local_name(child) == "rPr") properties = child;
    }
  } else {
    for (const pugi::xml_node child : paragraph.children()) {
      if (!is_element(child) || local_name(child) != "pPr") continue;
      for (const pugi::xml_node grandchild : child.children()) {
        if (is_element(grandchild) && local_name(grandchild) == "rPr") properties = grandchild;
      }
    }
  }
  if (properties) {
    pugi::xml_node copy = r.append_copy(properties);
    // The paragraph mark's own revision marks do not describe the new text.
    for (pugi::xml_node child = copy.first_child(); child;) {
      const pugi::xml_node next = child.next_sibling();
      const std::string_view local = local_name(child);
      if (local == "ins" || local == "del" || local == "moveFrom" || local == "moveTo" ||
          local == "rPrChange") {
        copy.remove_child(child);
      }
      child = next;
    }
  }
  return r;
}

// A run is dropped once an edit leaves it with nothing but its properties.
bool run_is_empty(pugi::xml_node r) {
  for (const pugi::xml_node child : r.children()) {
    if (is_element(child) && local_name(child) != "rPr") return false;
  }
  return true;
}

// The ruby base (w:rubyBase) that run `r` stands in, or null when it stands in none.
pugi::xml_node ruby_base_of(pugi::xml_node r) {
  for (pugi::xml_node node = r.parent(); is_element(node); node = node.parent()) {
    const std::string_view local = local_name(node);
    if (local == "rubyBase") return node;
    if (local == "p") break;
  }
  return pugi::xml_node();
}

// True when `node` holds an element.
bool holds_element(pugi::xml_node node) {
  for (const pugi::xml_node child : node.children()) {
    if (is_element(child)) return true;
  }
  return false;
}

// Calls each(begin, end) for every stretch of a block's text that is matched on its own, left
// to right: the text between the marks of objects that end a run of text and, with
// `at_joins`, between two paragraphs of a cell as well. Needs a block read with its pieces
// recorded.
template <typename Each>
void for_each_stretch(const Block& block, bool at_joins, const Each& each) {
  std::size_t from = 0;
  auto mark = block.marks.begin();
  const auto cut = [&](std::size_t at, std::size_t size) {
    each(from, at);
    from = at + size;
  };
  if (at_joins) {
    for (const Piece& piece : block.pieces) {
      if (piece.node) continue;
      for (; mark != block.marks.end() && *mark < piece.begin; ++mark) {
        cut(*mark, DOCX_OBJECT_MARK.size());
      }
      cut(piece.begin, piece.size);
    }
  }
  for (; mark != block.marks.end(); ++mark) cut(*mark, DOCX_OBJECT_MARK.size());
  each(from, block.text.size());
}

// Calls found(match) for every match `session` finds in a block's text, a match never spanning
// two paragraphs of a cell or an object that ends a run of text. Needs a block read with its
// pieces recorded.
void for_each_block_match(const Block& block, KeywordMatcher::Session& session,
                          const std::function<void(const Match&)>& found) {
  const std::string_view text = block.text;
  for_each_stretch(block, true, [&](std::size_t from, std::size_t to) {
    session.for_each(text.substr(from, to - from), [&](const Match& match) {
      found(Match{from + match.begin, from + match.end});
    });
  });
}

// Where the paragraphs of a block's text are joined and where objects end a run of text
// (for_each_block_match), the marks after the joins. Needs a block read with its pieces
// recorded.
std::vector<std::size_t> paragraph_joins(const Block& block) {
  std::vector<std::size_t> joins;
  for (const Piece& piece : block.pieces) {
    if (!piece.node) joins.push_back(piece.begin);
  }
  joins.insert(joins.end(), block.marks.begin(), block.marks.end());
  return joins;
}

// Replaces every match in one block; returns the number of matches. `each_match(block, found)`
// calls found(begin, end, new text) for every match in the block's text, left to right and
// without overlaps. Linear in the block's size and its matches.
template <typename EachMatch>
std::size_t replace_in_block(Block& block, const EachMatch& each_match, StopPacer& pacer) {
  struct Edit {
    std::string value;       // a text piece's new text, built left to right
    std::size_t copied = 0;  // how much of the piece's old text `value` has dealt with
    std::string before;      // text put in front of a one-character piece or a paragraph join
    bool changed = false;
    bool removed = false;
  };
  std::vector<Edit> edits;
  std::size_t hits = 0;
  // The pieces tile the text in order, so one cursor serves all matches, which come left to
  // right.
  std::size_t first = 0;
  each_match(block, [&](std::size_t start, std::size_t stop, std::string_view new_text) {
    if (edits.empty()) edits.resize(block.pieces.size());
    ++hits;
    pacer.hit();
    while (first < block.pieces.size() &&
           block.pieces[first].begin + block.pieces[first].size <= start) {
      ++first;
    }
    for (std::size_t i = first; i < block.pieces.size() && block.pieces[i].begin < stop; ++i) {
      const Piece& piece = block.pieces[i];
      Edit& edit = edits[i];
      const bool holds_start = piece.begin <= start;
      edit.changed = true;
      if (piece.is_text) {
        const std::size_t from = std::max(start, piece.begin) - piece.begin;
        const std::size_t to = std::min(stop, piece.begin + piece.size) - piece.begin;
        edit.value.append(block.text, piece.begin + edit.copied, from - edit.copied);
        if (holds_start) edit.value.append(new_text);
        edit.copied = to;
      } else {
        // One character long, so no other match touches it.
        edit.removed = true;
        if (holds_start) edit.before.assign(new_text);
      }
    }
  });
  if (hits == 0) return 0;
  for (std::size_t i = 0; i < block.pieces.size(); ++i) {
    const Piece& piece = block.pieces[i];
    Edit& edit = edits[i];
    if (edit.changed && piece.is_text) {
      edit.value.append(block.text, piece.begin + edit.copied, piece.size - edit.copied);
    }
  }

  // Runs for text that lands on a paragraph join, made while every model run still exists.
  std::vector<std::pair<std::size_t, pugi::xml_node>> joins;  // (paragraph index, new run)
  pugi::xml_node model;  // the run of the last piece so far that has a node
  for (std::size_t i = 0; i < block.pieces.size(); ++i) {
    const Piece& piece = block.pieces[i];
    if (piece.node) {
      model = piece.run;
      continue;
    }
    if (!edits[i].removed) continue;
    pugi::xml_node run;
    if (!edits[i].before.empty()) {
      run = new_run(block.paragraphs[piece.paragraph - 1], model, pugi::xml_node(), true);
      emit(run, pugi::xml_node(), edits[i].before);
    }
    joins.emplace_back(piece.paragraph, run);
  }

  std::vector<pugi::xml_node> touched;
  std::unordered_set<const void*> seen;
  for (std::size_t i = 0; i < block.pieces.size(); ++i) {
    const Piece& piece = block.pieces[i];
    const Edit& edit = edits[i];
    if (!edit.changed || !piece.node) continue;
    pacer.hit();
    if (piece.is_text) {
      emit(piece.run, piece.node, edit.value);
      pugi::xml_node(piece.run).remove_child(piece.node);
    } else {
      if (!edit.before.empty()) emit(piece.run, piece.node, edit.before);
      if (edit.removed) pugi::xml_node(piece.run).remove_child(piece.node);
    }
    if (seen.insert(piece.run.internal_object()).second) touched.push_back(piece.run);
  }
  std::vector<pugi::xml_node> bases;  // ruby bases that lost a run
  seen.clear();
  for (const pugi::xml_node r : touched) {
    if (!run_is_empty(r)) continue;
    if (const pugi::xml_node base = ruby_base_of(r);
        base && seen.insert(base.internal_object()).second) {
      bases.push_back(base);
    }
    r.parent().remove_child(r);
  }
  // A guide over no text would annotate what was replaced: a ruby whose base lost all it held
  // goes, and the run that held it when nothing else is left in it. Such a run holds the ruby,
  // so it was not removed above.
  for (const pugi::xml_node base : bases) {
    if (holds_element(base)) continue;
    const pugi::xml_node ruby = base.parent();
    pugi::xml_node holder = ruby.parent();
    holder.remove_child(ruby);
    if (run_is_empty(holder)) holder.parent().remove_child(holder);
  }

  // Each joined paragraph moves into the paragraph before it, or, when that one was joined
  // too, into wherever that one went.
  pugi::xml_node into;
  std::size_t previous = 0;  // the paragraph index of the join before, 0 for none
  for (const auto& join : joins) {
    const std::size_t paragraph = join.first;
    if (previous == 0 || previous + 1 != paragraph) into = block.paragraphs[paragraph - 1];
    previous = paragraph;
    pugi::xml_node from = block.paragraphs[paragraph];
    for (pugi::xml_node child = from.first_child(); child;) {
      const pugi::xml_node next = child.next_sibling();
      if (!is_element(child) || local_name(child) != "pPr") into.append_move(child);
      child = next;
    }
    from.parent().remove_child(from);
  }
  return hits;
}

// Adds `content` at the start or end of one paragraph's text.
void add_to_paragraph(NsScope& scope, pugi::xml_node p, std::string_view content, bool at_start) {
  Block block;
  StopPacer pacer;
  Reader(scope, block, pacer).paragraph(p);
  if (block.pieces.empty()) {
    pugi::xml_node properties;
    for (const pugi::xml_node child : p.children()) {
      if (is_element(child)) {
        if (local_name(child) == "pPr") properties = child;
        break;
      }
    }
    pugi::xml_node r;
    if (!at_start && block.open_field_run) {
      // Stay in front of a field that never ends, where the text is still visible.
      pugi::xml_node before = block.open_field_run;
      while (before.parent() != p) before = before.parent();
      r = new_run(p, pugi::xml_node(), before.previous_sibling(), false);
    } else {
      r = new_run(p, pugi::xml_node(), properties, !at_start);
    }
    emit(r, pugi::xml_node(), content);
    return;
  }
  const Piece& piece = at_start ? block.pieces.front() : block.pieces.back();
  if (const pugi::xml_node base = ruby_base_of(piece.run)) {
    // Beside the ruby, in a run of its own formatted like the ruby's, not under the guide.
    const pugi::xml_node holder = base.parent().parent();
    const pugi::xml_node r =
        new_run(holder.parent(), holder, at_start ? holder.previous_sibling() : holder, false);
    emit(r, pugi::xml_node(), content);
    return;
  }
  if (piece.is_text) {
    const std::string old_value = block.text.substr(piece.begin, piece.size);
    emit(piece.run, piece.node,
         at_start ? std::string(content) + old_value : old_value + std::string(content));
    pugi::xml_node(piece.run).remove_child(piece.node);
  } else {
    emit(piece.run, at_start ? piece.node : piece.node.next_sibling(), content);
  }
}

class StringWriter : public pugi::xml_writer {
 public:
  void write(const void* data, std::size_t size) override {
    out.append(static_cast<const char*>(data), size);
  }
  std::string out;
};

// Text boxes, nested tables and the content controls around blocks count toward this depth
// of a deep walk, as do the elements between a paragraph and the text boxes it anchors.
constexpr int MAX_WALK_DEPTH = 4 * MAX_DEPTH;

// What a walk does with each block: for a replace, the number of matches it replaced.
using Visit = std::function<std::size_t(Block&)>;

// How many matches of what a replace looks for a text holds.
using Holds = std::function<std::size_t(std::string_view)>;

// Walks the blocks of a part in reading order (see DocxDocument) and hands each to a visitor.
// A direct walk sees what the body shows directly; a deep one also looks through content
// controls and custom XML around blocks, rows and cells, into nested tables and into text
// boxes.
class Walker {
 public:
  // Without `record` the blocks carry only their text. `holds` tells how many matches of what
  // a replace looks for a text holds; it is empty when the walk only reads. A replace compares the
  // two copies of a text box before it visits them.
  Walker(NsScope& scope, StopPacer& pacer, bool record, bool deep, Holds holds, Visit visit)
      : scope_(scope),
        pacer_(pacer),
        record_(record),
        deep_(deep),
        holds_(std::move(holds)),
        visit_(std::move(visit)) {}

  // Which copy of a text box whose two copies agree a walk is in; a replace visits both.
  enum class Copy { none, first, second };

  std::size_t hits = 0;               // the sum of what the visitor returned
  bool left_differing_boxes = false;  // text boxes holding the text were left alone
  std::size_t left_box_matches = 0;   // the matches in the first copies of those boxes
  // False when the part is known to hold no text box, which spares looking for them.
  bool look_for_boxes = true;
  // True to read the body's tables where they stand among its paragraphs.
  bool in_document_order = false;
  // Told, when set, as the walk enters the first and then the second copy of a text box whose
  // copies agree, and leaves them (Copy::none). Boxes inside a copy belong to that copy.
  std::function<void(Copy)> on_copy;

  // The body: its paragraphs, then its tables (or the two as they come, in_document_order).
  void body(pugi::xml_node body) {
    std::vector<std::pair<pugi::xml_node, int>> tables;
    children(body, 0, [&](pugi::xml_node child, std::string_view local, int depth) {
      if (local == "p") {
        paragraph(child, depth);
      } else if (local == "tbl" && in_document_order) {
        table(child, depth);
      } else if (local == "tbl") {
        tables.emplace_back(child, depth);
      }
    });
    for (const auto& [tbl, depth] : tables) {
      // A table found inside a content control needs the bindings on the way to it.
      std::vector<pugi::xml_node> path;
      for (pugi::xml_node node = tbl; node && node != body; node = node.parent()) {
        path.push_back(node);
      }
      const std::size_t mark = scope_.push(path.back());
      for (auto it = std::next(path.rbegin()); it != path.rend(); ++it) scope_.push(*it);
      table(tbl, depth);
      scope_.pop(mark);
    }
  }

  // Blocks in document order: paragraphs and tables as they come.
  void story(pugi::xml_node container, int depth) {
    children(container, depth, [&](pugi::xml_node child, std::string_view local, int at) {
      if (local == "p") {
        paragraph(child, at);
      } else if (local == "tbl") {
        table(child, at + 1);
      }
    });
  }

  // A header, footer, notes or comments part: its root's stories in order, leaving out the
  // separators of the notes.
  void part(pugi::xml_node root, std::string_view root_name) {
    if (root_name == "hdr" || root_name == "ftr") {
      story(root, 0);
      return;
    }
    children(root, 0, [&](pugi::xml_node child, std::string_view local, int depth) {
      if (local != "footnote" && local != "endnote" && local != "comment") return;
      const std::string_view type = attribute_by_local_name(child, "type").value();
      if (type == "separator" || type == "continuationSeparator" || type == "continuationNotice") {
        return;
      }
      story(child, depth + 1);
    });
  }

 private:
  static void check(int depth) {
    if (depth > MAX_WALK_DEPTH) throw std::runtime_error(DOCX_TOO_DEEP);
  }

  void start_block() {
    block_.paragraphs.clear();
    block_.pieces.clear();
    block_.text.clear();
    block_.marks.clear();
    block_.open_field_run = pugi::xml_node();
  }

  void finish_block() {
    pacer_.bytes(block_.text.size() + 1);
    hits += visit_(block_);
  }

  // Calls `each(child, local name, depth)` for every WordprocessingML element among the
  // children of `parent`, with its bindings in scope; a deep walk looks through content
  // controls and custom XML.
  template <typename Each>
  void children(pugi::xml_node parent, int depth, const Each& each) {
    for (const pugi::xml_node child : parent.children()) {
      if (!is_element(child)) continue;
      const ScopeGuard guard(scope_, child);
      const auto [ns, local] = scope_.name_of(child);
      if (ns != Ns::word) continue;
      if (deep_ && (local == "sdt" || local == "sdtContent" || local == "customXml")) {
        check(depth + 1);
        children(child, depth + 1, each);
        continue;
      }
      each(child, local, depth);
    }
  }

  void paragraph(pugi::xml_node p, int depth) {
    start_block();
    Reader(scope_, block_, pacer_, record_).paragraph(p);
    finish_block();
    if (deep_ && look_for_boxes) boxes_in(p, depth);
  }

  void table(pugi::xml_node tbl, int depth) {
    check(depth);
    children(tbl, depth, [&](pugi::xml_node tr, std::string_view local, int at) {
      if (local != "tr") return;
      children(tr, at, [&](pugi::xml_node tc, std::string_view name, int in) {
        if (name == "tc") cell(tc, in);
      });
    });
  }

  // The cell's paragraphs as one block, then what they anchor and the tables in the cell, in
  // document order.
  void cell(pugi::xml_node tc, int depth) {
    start_block();
    Reader reader(scope_, block_, pacer_, record_);
    children(tc, depth, [&](pugi::xml_node p, std::string_view local, int) {
      if (local == "p") reader.paragraph(p);
    });
    finish_block();
    if (!deep_) return;
    children(tc, depth, [&](pugi::xml_node child, std::string_view local, int at) {
      if (local == "p") {
        if (look_for_boxes) boxes_in(child, at);
      } else if (local == "tbl") {
        table(child, at + 1);
      }
    });
  }

  // The text boxes anchored anywhere below `node` (a paragraph, at first), in document order.
  // Deleted content and the elements that cannot hold a drawing are passed over.
  void boxes_in(pugi::xml_node node, int depth) {
    check(depth);
    for (const pugi::xml_node child : node.children()) {
      if (!is_element(child)) continue;
      pacer_.hit();
      const ScopeGuard guard(scope_, child);
      const auto [ns, local] = scope_.name_of(child);
      if (ns == Ns::word) {
        if (local == "txbxContent") {
          check(depth + 1);
          story(child, depth + 1);
          continue;
        }
        if (local == "rPr" || local == "pPr" || local == "t" || local == "instrText" ||
            local == "del" || local == "moveFrom") {
          continue;
        }
      } else if (ns == Ns::markup && local == "AlternateContent") {
        alternate(child, depth + 1);
        continue;
      }
      boxes_in(child, depth + 1);
    }
  }

  // A drawing written twice: the first choice is read, and a replace changes both copies of
  // its text boxes when their texts agree and neither when they do not.
  void alternate(pugi::xml_node content, int depth) {
    check(depth);
    const auto each_branch = [&](const auto& on_choice, const auto& on_fallback) {
      bool had_choice = false;
      for (const pugi::xml_node child : content.children()) {
        if (!is_element(child)) continue;
        const ScopeGuard guard(scope_, child);
        const auto [ns, local] = scope_.name_of(child);
        if (ns != Ns::markup) continue;
        if (local == "Choice" && !had_choice) {
          had_choice = true;
          on_choice(child);
        } else if (local == "Fallback") {
          on_fallback(child);
          break;
        }
      }
    };
    if (!holds_) {
      each_branch([&](pugi::xml_node choice) { boxes_in(choice, depth + 1); },
                  [](pugi::xml_node) {});
      return;
    }
    std::vector<std::string> choice_texts;
    std::vector<std::string> fallback_texts;
    each_branch([&](pugi::xml_node choice) { box_texts(choice, depth + 1, choice_texts); },
                [&](pugi::xml_node fallback) { box_texts(fallback, depth + 1, fallback_texts); });
    if (choice_texts.empty() && fallback_texts.empty()) return;
    if (choice_texts != fallback_texts) {
      for (const std::vector<std::string>* texts : {&choice_texts, &fallback_texts}) {
        for (const std::string& text : *texts) {
          const std::size_t found = holds_(text);
          if (found > 0) left_differing_boxes = true;
          if (texts == &choice_texts) left_box_matches += found;
        }
      }
      return;
    }
    const bool outermost = !in_copies_;
    const auto enter = [&](Copy copy) {
      if (outermost && on_copy) on_copy(copy);
    };
    in_copies_ = true;
    each_branch(
        [&](pugi::xml_node choice) {
          enter(Copy::first);
          boxes_in(choice, depth + 1);
        },
        [&](pugi::xml_node fallback) {
          enter(Copy::second);
          const std::size_t counted = hits;  // the copy's matches were counted once
          boxes_in(fallback, depth + 1);
          hits = counted;
        });
    enter(Copy::none);
    in_copies_ = !outermost;
  }

  // The texts of the text boxes below `node`, one per box, as a reading walk sees them.
  void box_texts(pugi::xml_node node, int depth, std::vector<std::string>& texts) {
    check(depth);
    for (const pugi::xml_node child : node.children()) {
      if (!is_element(child)) continue;
      pacer_.hit();
      const ScopeGuard guard(scope_, child);
      const auto [ns, local] = scope_.name_of(child);
      if (ns == Ns::word && local == "txbxContent") {
        std::string text;
        bool any = false;
        Walker reader(scope_, pacer_, false, true, Holds(), [&](Block& block) {
          if (any) text.push_back('\n');
          any = true;
          text.append(block.text);
          return std::size_t{0};
        });
        reader.story(child, depth + 1);
        texts.push_back(std::move(text));
        continue;
      }
      box_texts(child, depth + 1, texts);
    }
  }

  NsScope& scope_;
  StopPacer& pacer_;
  bool record_;
  bool deep_;
  Holds holds_;
  Visit visit_;
  Block block_;             // reused, so that its buffers are allocated once
  bool in_copies_ = false;  // inside a copy of a text box whose copies agree
};

}  // namespace

bool docx_can_write(std::string_view text) { return kind_of(text) == TextKind::writable; }

bool docx_can_replace(std::string_view old_text, std::string_view new_text) {
  return docx_can_write(new_text) && kind_of(old_text) != TextKind::not_utf8;
}

std::string docx_text_as_read(std::string_view text) { return written_form(text); }

struct DocxDocument::Impl {
  std::string buffer;  // parsed in place; the tree points into it
  pugi::xml_document doc;
  pugi::xml_encoding encoding = pugi::encoding_utf8;
  pugi::xml_node body;     // the main part's body, or the root of another part
  std::string_view story;  // the local name of that root for another part; empty for the main
  bool left_differing_boxes = false;
  std::size_t left_box_matches = 0;
  // False for a UTF-8 part that does not name a text box anywhere.
  bool may_hold_text_boxes = true;

  // Runs `walker` over the part, with the prefix bindings of each place in scope.
  void walk(Walker& walker, NsScope& scope) const {
    const pugi::xml_node root = doc.document_element();
    const ScopeGuard root_guard(scope, root);
    walker.look_for_boxes = may_hold_text_boxes;
    if (!story.empty()) {
      walker.part(root, story);
      return;
    }
    const ScopeGuard body_guard(scope, body);
    walker.body(body);
  }
};

DocxDocument::DocxDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DocxDocument::DocxDocument(DocxDocument&& other) noexcept = default;
DocxDocument& DocxDocument::operator=(DocxDocument&& other) noexcept = default;
DocxDocument::~DocxDocument() = default;

DocxOutcome<DocxDocument> DocxDocument::parse(std::string xml) {
  return parse_any(std::move(xml), false);
}

DocxOutcome<DocxDocument> DocxDocument::parse_story(std::string xml) {
  return parse_any(std::move(xml), true);
}

DocxOutcome<DocxDocument> DocxDocument::parse_any(std::string xml, bool story) {
  using Parsed = DocxOutcome<DocxDocument>;
  constexpr std::string_view STORY_ROOTS[] = {"hdr", "ftr", "footnotes", "endnotes", "comments"};
  try {
    auto impl = std::make_unique<Impl>();
    impl->buffer = std::move(xml);
    constexpr std::string_view TEXT_BOX = "txbxContent";
    const bool names_text_box =
        std::search(impl->buffer.begin(), impl->buffer.end(),
                    std::boyer_moore_horspool_searcher(TEXT_BOX.begin(), TEXT_BOX.end())) !=
        impl->buffer.end();
    if (!docx_xml::parse_in_place(impl->doc, impl->buffer.data(), impl->buffer.size(),
                                  &impl->encoding)) {
      return Parsed::failure(DOCX_NOT_XML);
    }
    // An element name cannot be escaped, so a UTF-8 part without the name has no text box.
    impl->may_hold_text_boxes = names_text_box || impl->encoding != pugi::encoding_utf8;
    NsScope scope;
    const pugi::xml_node root = impl->doc.document_element();
    const ScopeGuard root_guard(scope, root);
    const auto [ns, local] = scope.name_of(root);
    if (story) {
      if (ns != Ns::word || std::find(std::begin(STORY_ROOTS), std::end(STORY_ROOTS), local) ==
                                std::end(STORY_ROOTS)) {
        return Parsed::failure(DOCX_NOT_A_DOCUMENT);
      }
      impl->body = root;
      impl->story = local;
      return Parsed::success(DocxDocument(std::move(impl)));
    }
    if (ns != Ns::word || local != "document") return Parsed::failure(DOCX_NOT_A_DOCUMENT);
    for (const pugi::xml_node child : root.children()) {
      if (!is_element(child)) continue;
      const ScopeGuard guard(scope, child);
      if (scope.name_of(child) == std::pair{Ns::word, std::string_view("body")}) {
        impl->body = child;
        break;
      }
    }
    if (!impl->body) return Parsed::failure(DOCX_NOT_A_DOCUMENT);
    return Parsed::success(DocxDocument(std::move(impl)));
  } catch (const JobStopped&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    return Parsed::failure(DOCX_NOT_XML);
  }
}

void DocxDocument::append_text(std::string& out, bool& any, DocxDepth depth,
                               DocxOrder order) const {
  StopPacer pacer;
  NsScope scope;
  Walker walker(scope, pacer, false, depth == DocxDepth::nested, Holds(), [&](Block& block) {
    if (any) out.push_back('\n');
    any = true;
    out.append(block.text);
    return std::size_t{0};
  });
  walker.in_document_order = order == DocxOrder::document;
  impl_->walk(walker, scope);
}

std::string DocxDocument::text(DocxDepth depth, DocxOrder order) const {
  std::string out;
  bool any = false;
  append_text(out, any, depth, order);
  return out;
}

std::size_t DocxDocument::replace(std::string_view old_text, std::string_view new_text,
                                  DocxDepth depth) {
  if (!docx_can_write(new_text)) throw std::invalid_argument(DOCX_TEXT_NOT_WRITABLE);
  if (!docx_can_replace(old_text, new_text)) throw std::invalid_argument(DOCX_KEYWORD_NOT_UTF8);
  impl_->left_differing_boxes = false;
  impl_->left_box_matches = 0;
  if (old_text.empty()) return 0;
  const std::string written = written_form(new_text);
  StopPacer walk_pacer;
  StopPacer pacer;
  NsScope scope;
  const auto each_match = [&](const Block& block, const auto& found) {
    // A match may join the paragraphs of a cell but never spans an object.
    const std::string_view text = block.text;
    for_each_stretch(block, false, [&](std::size_t from, std::size_t to) {
      for_each_occurrence(text.substr(from, to - from), old_text, [&](std::size_t pos) {
        found(from + pos, from + pos + old_text.size(), written);
      });
    });
  };
  Walker walker(
      scope, walk_pacer, true, depth == DocxDepth::nested,
      [&](std::string_view text) { return count_occurrences(text, old_text); },
      [&](Block& block) { return replace_in_block(block, each_match, pacer); });
  impl_->walk(walker, scope);
  impl_->left_differing_boxes = walker.left_differing_boxes;
  impl_->left_box_matches = walker.left_box_matches;
  return walker.hits;
}

std::size_t DocxDocument::count(std::string_view keyword, DocxDepth depth) const {
  StopPacer pacer;
  NsScope scope;
  std::size_t count = 0;
  Walker walker(scope, pacer, true, depth == DocxDepth::nested, Holds(), [&](Block& block) {
    const std::string_view text = block.text;
    for_each_stretch(block, false, [&](std::size_t from, std::size_t to) {
      count += count_occurrences(text.substr(from, to - from), keyword);
    });
    return std::size_t{0};
  });
  impl_->walk(walker, scope);
  return count;
}

std::size_t DocxDocument::count(KeywordMatcher::Session& session, DocxDepth depth) const {
  StopPacer pacer;
  NsScope scope;
  std::size_t count = 0;
  Walker walker(scope, pacer, true, depth == DocxDepth::nested, Holds(), [&](Block& block) {
    for_each_block_match(block, session, [&](const Match&) {
      ++count;
      pacer.hit();
    });
    return std::size_t{0};
  });
  impl_->walk(walker, scope);
  return count;
}

std::size_t DocxDocument::replace(KeywordMatcher::Session& session, std::string_view new_text,
                                  DocxDepth depth) {
  if (!docx_can_write(new_text)) throw std::invalid_argument(DOCX_TEXT_NOT_WRITABLE);
  impl_->left_differing_boxes = false;
  impl_->left_box_matches = 0;
  StopPacer walk_pacer;
  StopPacer pacer;
  NsScope scope;
  std::string written;  // the text replacing the current match, as written
  // The matches in the blocks of a text box's first copy are given again to the blocks of its
  // second copy while they read the same, so that the box is matched once, as count() matches
  // it, and takes the session's time once.
  struct Recorded {
    std::string text;
    std::vector<std::size_t> joins;
    std::vector<std::pair<Match, std::string>> found;  // each match and its written text
  };
  std::vector<Recorded> recorded;
  std::size_t replayed = 0;  // the recorded blocks given again so far
  Walker::Copy copy = Walker::Copy::none;
  const auto each_match = [&](const Block& block, const auto& found) {
    if (copy == Walker::Copy::second && replayed < recorded.size() &&
        recorded[replayed].text == block.text &&
        recorded[replayed].joins == paragraph_joins(block)) {
      for (const auto& [match, text] : recorded[replayed].found) {
        found(match.begin, match.end, std::string_view(text));
      }
      ++replayed;
      return;
    }
    if (copy == Walker::Copy::second) replayed = recorded.size();  // the copies part ways
    Recorded* record = nullptr;
    if (copy == Walker::Copy::first) {
      record = &recorded.emplace_back(Recorded{block.text, paragraph_joins(block), {}});
    }
    for_each_block_match(block, session, [&](const Match& match) {
      written = written_form(session.expand(new_text));
      if (record != nullptr) record->found.emplace_back(match, written);
      found(match.begin, match.end, std::string_view(written));
    });
  };
  Walker walker(
      scope, walk_pacer, true, depth == DocxDepth::nested,
      [&](std::string_view text) { return session.count(text); },
      [&](Block& block) { return replace_in_block(block, each_match, pacer); });
  walker.on_copy = [&](Walker::Copy now) {
    copy = now;
    replayed = 0;
    if (now != Walker::Copy::second) recorded.clear();
  };
  impl_->walk(walker, scope);
  impl_->left_differing_boxes = walker.left_differing_boxes;
  impl_->left_box_matches = walker.left_box_matches;
  return walker.hits;
}

bool DocxDocument::left_differing_text_boxes() const { return impl_->left_differing_boxes; }

std::size_t DocxDocument::left_text_box_matches() const { return impl_->left_box_matches; }

std::vector<std::string> DocxDocument::section_part_ids() const {
  std::vector<std::string> ids;
  if (!impl_->story.empty()) return ids;
  const auto from_section = [&](pugi::xml_node section) {
    for (const pugi::xml_node reference : section.children()) {
      const std::string_view local = local_name(reference);
      if (is_element(reference) && (local == "headerReference" || local == "footerReference")) {
        ids.emplace_back(attribute_by_local_name(reference, "id").value());
      }
    }
  };
  for (const pugi::xml_node child : impl_->body.children()) {
    if (!is_element(child)) continue;
    const std::string_view local = local_name(child);
    if (local == "sectPr") from_section(child);
    if (local != "p") continue;
    for (const pugi::xml_node properties : child.children()) {
      if (!is_element(properties) || local_name(properties) != "pPr") continue;
      for (const pugi::xml_node section : properties.children()) {
        if (is_element(section) && local_name(section) == "sectPr") from_section(section);
      }
    }
  }
  return ids;
}

void DocxDocument::add(std::string_view content, bool at_start) {
  if (kind_of(content) != TextKind::writable) throw std::invalid_argument(DOCX_TEXT_NOT_WRITABLE);
  const std::string written = written_form(content);
  NsScope scope;
  const ScopeGuard root_guard(scope, impl_->doc.document_element());
  const ScopeGuard body_guard(scope, impl_->body);
  // The block the text joins: the body's first or last one, with whether it is a paragraph.
  pugi::xml_node edge;
  bool edge_is_paragraph = false;
  pugi::xml_node first_element;
  pugi::xml_node last_element;
  for (const pugi::xml_node child : impl_->body.children()) {
    if (!is_element(child)) continue;
    if (!first_element) first_element = child;
    last_element = child;
    const ScopeGuard guard(scope, child);
    const auto [ns, local] = scope.name_of(child);
    if (ns != Ns::word || !(local == "p" || local == "tbl" || local == "sdt" ||
                            local == "customXml" || local == "altChunk")) {
      continue;
    }
    edge = child;
    edge_is_paragraph = local == "p";
    if (at_start) break;
  }
  if (edge_is_paragraph) {
    if (written.empty()) return;
    add_to_paragraph(scope, edge, written, at_start);
    return;
  }
  // Word wants the body's section properties last, so a new last paragraph goes before them.
  const std::string name = element_name(impl_->body, "p");
  bool before_section = false;
  if (last_element) {
    const ScopeGuard guard(scope, last_element);
    before_section = scope.name_of(last_element) == std::pair{Ns::word, std::string_view("sectPr")};
  }
  pugi::xml_node p;
  if (at_start && edge) {
    p = impl_->body.insert_child_before(name.c_str(), first_element);
  } else if (before_section) {
    p = impl_->body.insert_child_before(name.c_str(), last_element);
  } else {
    p = impl_->body.append_child(name.c_str());
  }
  if (!written.empty()) {
    emit(p.append_child(element_name(p, "r").c_str()), pugi::xml_node(), written);
  }
}

std::string DocxDocument::serialize() const {
  StringWriter writer;
  writer.out.reserve(impl_->buffer.size() + 1024);
  unsigned flags = pugi::format_raw | pugi::format_no_declaration;
  if (impl_->encoding != pugi::encoding_utf8) flags |= pugi::format_write_bom;
  impl_->doc.save(writer, "", flags, impl_->encoding);
  return std::move(writer.out);
}

}  // namespace tessivo
