// Reading and editing the text of a WordprocessingML main document part with pugixml.
#include "engine/docx_document.h"

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "engine/docx_xml.h"

namespace tessivo {

namespace {

using docx_xml::Ns;
using docx_xml::NsScope;
using docx_xml::ScopeGuard;

// Containers nested deeper than this are refused rather than followed.
constexpr int kMaxDepth = 64;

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

// Reads the pieces of paragraphs into a block, tracking complex fields so that only their
// displayed results count.
class Reader {
 public:
  // With `record` false only the text is collected, which is all counting needs.
  Reader(NsScope& scope, Block& block, bool record = true)
      : scope_(scope), block_(block), record_(record) {}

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
    if (depth > kMaxDepth) throw std::runtime_error("paragraph content nested too deeply");
    for (const pugi::xml_node child : parent.children()) {
      if (!is_element(child)) continue;
      const ScopeGuard guard(scope_, child);
      const auto [ns, local] = scope_.name_of(child);
      if (ns != Ns::kWord) continue;
      if (local == "r") {
        run(child);
      } else if (local == "hyperlink" || local == "ins" || local == "moveTo" ||
                 local == "smartTag" || local == "customXml" || local == "fldSimple" ||
                 local == "sdt" || local == "sdtContent" || local == "dir" || local == "bdo") {
        content(child, depth + 1);
      }
    }
  }

  void run(pugi::xml_node r) {
    for (const pugi::xml_node child : r.children()) {
      if (!is_element(child)) continue;
      const ScopeGuard guard(scope_, child);
      const auto [ns, local] = scope_.name_of(child);
      if (ns != Ns::kWord) continue;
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
      }
    }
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
      t.append_child(pugi::node_pcdata).set_value(std::string(segment).c_str());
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

// The matches of `keyword` in `text`, exactly as count_occurrences finds them.
std::vector<std::size_t> find_matches(std::string_view text, std::string_view keyword) {
  std::vector<std::size_t> found;
  if (keyword.empty()) return found;
  for (std::size_t pos = text.find(keyword); pos != std::string_view::npos;
       pos = text.find(keyword, pos + keyword.size())) {
    found.push_back(pos);
  }
  return found;
}

// Replaces every match in one block; returns the number of matches.
std::size_t replace_in_block(Block& block, std::string_view old_text, std::string_view new_text) {
  const std::vector<std::size_t> matches = find_matches(block.text, old_text);
  if (matches.empty()) return 0;

  struct Edit {
    std::string value;   // a text piece's new text
    std::string before;  // text put in front of a one-character piece or a paragraph join
    bool changed = false;
    bool removed = false;
  };
  std::vector<Edit> edits(block.pieces.size());
  for (std::size_t i = 0; i < block.pieces.size(); ++i) {
    const Piece& piece = block.pieces[i];
    if (piece.is_text) edits[i].value = block.text.substr(piece.begin, piece.size);
  }
  // Right to left, so that earlier offsets inside a piece stay valid.
  for (auto match = matches.rbegin(); match != matches.rend(); ++match) {
    const std::size_t start = *match;
    const std::size_t stop = start + old_text.size();
    const auto first = std::upper_bound(
        block.pieces.begin(), block.pieces.end(), start,
        [](std::size_t offset, const Piece& piece) { return offset < piece.begin + piece.size; });
    for (auto it = first; it != block.pieces.end() && it->begin < stop; ++it) {
      Edit& edit = edits[static_cast<std::size_t>(it - block.pieces.begin())];
      const bool holds_start = it->begin <= start;
      const std::size_t from = std::max(start, it->begin) - it->begin;
      const std::size_t to = std::min(stop, it->begin + it->size) - it->begin;
      edit.changed = true;
      if (it->is_text) {
        edit.value.replace(from, to - from, holds_start ? new_text : std::string_view());
      } else {
        edit.removed = true;
        if (holds_start) edit.before.insert(0, new_text);
      }
    }
  }

  // Runs for text that lands on a paragraph join, made while every model run still exists.
  std::vector<std::pair<std::size_t, pugi::xml_node>> joins;  // (paragraph index, new run)
  for (std::size_t i = 0; i < block.pieces.size(); ++i) {
    const Piece& piece = block.pieces[i];
    if (piece.node || !edits[i].removed) continue;
    pugi::xml_node run;
    if (!edits[i].before.empty()) {
      pugi::xml_node model;
      for (std::size_t j = i; j-- > 0;) {
        if (block.pieces[j].node) {
          model = block.pieces[j].run;
          break;
        }
      }
      run = new_run(block.paragraphs[piece.paragraph - 1], model, pugi::xml_node(), true);
      emit(run, pugi::xml_node(), edits[i].before);
    }
    joins.emplace_back(piece.paragraph, run);
  }

  std::vector<pugi::xml_node> touched;
  for (std::size_t i = 0; i < block.pieces.size(); ++i) {
    const Piece& piece = block.pieces[i];
    const Edit& edit = edits[i];
    if (!edit.changed || !piece.node) continue;
    if (piece.is_text) {
      emit(piece.run, piece.node, edit.value);
      pugi::xml_node(piece.run).remove_child(piece.node);
    } else {
      if (!edit.before.empty()) emit(piece.run, piece.node, edit.before);
      if (edit.removed) pugi::xml_node(piece.run).remove_child(piece.node);
    }
    if (std::find(touched.begin(), touched.end(), piece.run) == touched.end()) {
      touched.push_back(piece.run);
    }
  }
  for (const pugi::xml_node r : touched) {
    if (run_is_empty(r)) r.parent().remove_child(r);
  }

  // Join paragraphs from the last join backwards, each into the one before it.
  for (auto join = joins.rbegin(); join != joins.rend(); ++join) {
    pugi::xml_node into = block.paragraphs[join->first - 1];
    pugi::xml_node from = block.paragraphs[join->first];
    for (pugi::xml_node child = from.first_child(); child;) {
      const pugi::xml_node next = child.next_sibling();
      if (!is_element(child) || local_name(child) != "pPr") into.append_move(child);
      child = next;
    }
    from.parent().remove_child(from);
  }
  return matches.size();
}

// Adds `content` at the start or end of one paragraph's text.
void add_to_paragraph(NsScope& scope, pugi::xml_node p, std::string_view content, bool at_start) {
  Block block;
  Reader(scope, block).paragraph(p);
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

}  // namespace

struct DocxDocument::Impl {
  std::string buffer;  // parsed in place; the tree points into it
  pugi::xml_document doc;
  pugi::xml_encoding encoding = pugi::encoding_utf8;
  pugi::xml_node body;

  // Calls `visit` for every block in reading order, with the prefix bindings of its place.
  // Without `record` the blocks carry only their text.
  void for_each_block(bool record, const std::function<void(Block&)>& visit) const {
    NsScope scope;
    Block block;  // reused, so that its buffers are allocated once
    const auto start_block = [&block]() {
      block.paragraphs.clear();
      block.pieces.clear();
      block.text.clear();
      block.open_field_run = pugi::xml_node();
    };
    const pugi::xml_node root = doc.document_element();
    const ScopeGuard root_guard(scope, root);
    const ScopeGuard body_guard(scope, body);
    std::vector<pugi::xml_node> tables;
    for (const pugi::xml_node child : body.children()) {
      if (!is_element(child)) continue;
      const ScopeGuard guard(scope, child);
      const auto [ns, local] = scope.name_of(child);
      if (ns != Ns::kWord) continue;
      if (local == "p") {
        start_block();
        Reader(scope, block, record).paragraph(child);
        visit(block);
      } else if (local == "tbl") {
        tables.push_back(child);
      }
    }
    for (const pugi::xml_node table : tables) {
      const ScopeGuard table_guard(scope, table);
      for (const pugi::xml_node row : table.children()) {
        if (!is_element(row)) continue;
        const ScopeGuard row_guard(scope, row);
        if (scope.name_of(row) != std::pair{Ns::kWord, std::string_view("tr")}) continue;
        for (const pugi::xml_node cell : row.children()) {
          if (!is_element(cell)) continue;
          const ScopeGuard cell_guard(scope, cell);
          if (scope.name_of(cell) != std::pair{Ns::kWord, std::string_view("tc")}) continue;
          start_block();
          Reader reader(scope, block, record);
          for (const pugi::xml_node p : cell.children()) {
            if (!is_element(p)) continue;
            const ScopeGuard guard(scope, p);
            if (scope.name_of(p) == std::pair{Ns::kWord, std::string_view("p")}) {
              reader.paragraph(p);
            }
          }
          visit(block);
        }
      }
    }
  }
};

DocxDocument::DocxDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DocxDocument::DocxDocument(DocxDocument&& other) noexcept = default;
DocxDocument& DocxDocument::operator=(DocxDocument&& other) noexcept = default;
DocxDocument::~DocxDocument() = default;

std::optional<DocxDocument> DocxDocument::parse(std::string xml) {
  try {
    auto impl = std::make_unique<Impl>();
    impl->buffer = std::move(xml);
    if (!docx_xml::parse_in_place(impl->doc, impl->buffer.data(), impl->buffer.size(),
                                  &impl->encoding)) {
      return std::nullopt;
    }
    NsScope scope;
    const pugi::xml_node root = impl->doc.document_element();
    const ScopeGuard root_guard(scope, root);
    if (scope.name_of(root) != std::pair{Ns::kWord, std::string_view("document")}) {
      return std::nullopt;
    }
    for (const pugi::xml_node child : root.children()) {
      if (!is_element(child)) continue;
      const ScopeGuard guard(scope, child);
      if (scope.name_of(child) == std::pair{Ns::kWord, std::string_view("body")}) {
        impl->body = child;
        break;
      }
    }
    if (!impl->body) return std::nullopt;
    return DocxDocument(std::move(impl));
  } catch (...) {
    return std::nullopt;
  }
}

std::string DocxDocument::text() const {
  std::string out;
  bool first = true;
  impl_->for_each_block(false, [&](Block& block) {
    if (!first) out.push_back('\n');
    first = false;
    out.append(block.text);
  });
  return out;
}

std::size_t DocxDocument::replace(std::string_view old_text, std::string_view new_text) {
  std::size_t hits = 0;
  if (old_text.empty()) return hits;
  impl_->for_each_block(true, [&](Block& block) {
    if (block.text.find(old_text) == std::string::npos) return;
    hits += replace_in_block(block, old_text, new_text);
  });
  return hits;
}

void DocxDocument::add(std::string_view content, bool at_start) {
  NsScope scope;
  const ScopeGuard root_guard(scope, impl_->doc.document_element());
  const ScopeGuard body_guard(scope, impl_->body);
  pugi::xml_node target;
  pugi::xml_node last_element;
  for (const pugi::xml_node child : impl_->body.children()) {
    if (!is_element(child)) continue;
    last_element = child;
    const ScopeGuard guard(scope, child);
    if (scope.name_of(child) == std::pair{Ns::kWord, std::string_view("p")}) {
      target = child;
      if (at_start) break;
    }
  }
  if (target) {
    if (content.empty()) return;
    add_to_paragraph(scope, target, content, at_start);
    return;
  }
  // Word wants the body's section properties last, so a new paragraph goes before them.
  const std::string name = element_name(impl_->body, "p");
  bool before_section = false;
  if (last_element) {
    const ScopeGuard guard(scope, last_element);
    before_section =
        scope.name_of(last_element) == std::pair{Ns::kWord, std::string_view("sectPr")};
  }
  pugi::xml_node p = before_section ? impl_->body.insert_child_before(name.c_str(), last_element)
                                    : impl_->body.append_child(name.c_str());
  if (!content.empty()) {
    emit(p.append_child(element_name(p, "r").c_str()), pugi::xml_node(), content);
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
