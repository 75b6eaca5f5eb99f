// The four DOCX text operations: a package opened, its main document (and with DocxParts::all
// its other story parts) edited, only the parts that changed written back.
#include "engine/docx_text.h"

#include <algorithm>
#include <array>
#include <exception>
#include <functional>
#include <new>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/docx_document.h"
#include "engine/docx_package.h"
#include "engine/error_text.h"
#include "engine/job_types.h"
#include "engine/stop_point.h"
#include "engine/text_util.h"

namespace tessivo {

namespace {

// Inflating, parsing, serializing and deflating a large part each take a good part of a
// second and cannot give way to a stop request themselves, so the flag is looked at between
// them: before parsing here, before saving below.
DocxOutcome<DocxDocument> main_document(DocxPackage& package) {
  stop_point();
  // Taking the part moves its bytes out of the package, so this works once per package: a second
  // call would hand an empty string to the parser.
  return DocxDocument::parse(package.take_main_part());
}

// The kinds of parts read after the body, in reading order.
enum class StoryKind { header, footer, footnotes, endnotes, comments, none };

// Classifies a relationship by its Type URI. The part after a known prefix must equal a kind's
// name exactly: a Type ending in "relationships/footer" gives footer, while one ending in
// "relationships/styles" falls through to none.
StoryKind story_kind(std::string_view type) {
  // The same relationship types carry different URIs in the transitional and the strict form of
  // Office Open XML, so both prefixes are accepted.
  constexpr std::string_view PREFIXES[] = {
      "http://schemas.openxmlformats.org/officeDocument/2006/relationships/",
      "http://purl.oclc.org/ooxml/officeDocument/relationships/",
  };
  for (const std::string_view prefix : PREFIXES) {
    if (!type.starts_with(prefix)) continue;
    const std::string_view name = type.substr(prefix.size());
    if (name == "header") return StoryKind::header;
    if (name == "footer") return StoryKind::footer;
    if (name == "footnotes") return StoryKind::footnotes;
    if (name == "endnotes") return StoryKind::endnotes;
    if (name == "comments") return StoryKind::comments;
  }
  // The loop in story_parts does not ask for none, so relationships to styles, images and the like
  // are passed over there.
  return StoryKind::none;
}

// A parsed part together with its zip entry name. The name is what replace_in hands to
// save_with_parts to put the changed bytes back in the right entry.
struct StoryPart {
  std::string name;
  DocxDocument document;
};

// The story parts of the package in reading order, parsed. A part named twice, or naming the
// main part, is taken once or not at all; a missing part is skipped.
DocxOutcome<std::vector<StoryPart>> story_parts(DocxPackage& package, const DocxDocument& main) {
  using Parts = DocxOutcome<std::vector<StoryPart>>;
  DocxOutcome<std::vector<DocxRelationship>> relationships = package.main_relationships();
  if (!relationships) return Parts::failure(std::move(relationships.reason));
  std::vector<std::string> names;
  // Seeding the set with the main part's name makes a relationship that points back at the main
  // part look already taken; otherwise its text would be counted or replaced twice.
  std::unordered_set<std::string> seen{package.main_part_name()};
  // insert() reports true only for a name not met before, so `names` keeps the order of first
  // appearance. One set serves every kind: a part named both as header and as footer is taken as a
  // header, since headers come first.
  const auto take = [&](const DocxRelationship& relationship) {
    if (seen.insert(relationship.part).second) names.push_back(relationship.part);
  };
  // The ids of header and footer references come in one list, which is why the loop below checks
  // the kind as well as the id.
  const std::vector<std::string> references = main.section_part_ids();
  for (const StoryKind kind : {StoryKind::header, StoryKind::footer, StoryKind::footnotes,
                               StoryKind::endnotes, StoryKind::comments}) {
    if (kind == StoryKind::header || kind == StoryKind::footer) {
      // References decide the order first. With references rId7, rId3 and header relationships
      // written as rId3, rId5, rId7, this pass takes rId7 then rId3, and the pass after it adds
      // rId5. An id without a matching relationship adds nothing.
      for (const std::string& id : references) {
        for (const DocxRelationship& relationship : *relationships) {
          if (relationship.id == id && story_kind(relationship.type) == kind) take(relationship);
        }
      }
    }
    // For headers and footers this picks up those no section references, as `take` ignores the
    // ones already listed; for the other kinds it is the only pass, in the order written.
    for (const DocxRelationship& relationship : *relationships) {
      if (story_kind(relationship.type) == kind) take(relationship);
    }
  }
  std::vector<StoryPart> parts;
  for (std::string& name : names) {
    stop_point();
    // Two levels of absence: a failed outcome means the part exists but could not be read and
    // fails the whole call, while a successful outcome holding no bytes means there is no such
    // entry, and the part is skipped.
    DocxOutcome<std::optional<std::string>> bytes = package.read_part(name);
    if (!bytes) return Parts::failure(std::move(bytes.reason));
    if (!*bytes) continue;
    // One story part that does not parse fails the whole operation, so a caller does not get a
    // text, count or replace that silently leaves a part out.
    DocxOutcome<DocxDocument> document = DocxDocument::parse_story(std::move(**bytes));
    if (!document) return Parts::failure(std::move(document.reason));
    parts.push_back(StoryPart{std::move(name), std::move(*document)});
  }
  return Parts::success(std::move(parts));
}

// The parts an operation works on, parsed: the main part, and with DocxParts::all the story
// parts in reading order (none with DocxParts::body).
struct ParsedParts {
  DocxDocument main;
  std::vector<StoryPart> stories;
};

// The helpers below report what they find wrong as a value and let the exceptions of the
// parts (a document nested too deeply, a save that fails) pass; `guarded` turns those into
// reasons too.
DocxOutcome<ParsedParts> parsed_parts(DocxPackage& package, DocxParts parts) {
  using Parsed = DocxOutcome<ParsedParts>;
  DocxOutcome<DocxDocument> document = main_document(package);
  if (!document) return Parsed::failure(std::move(document.reason));
  if (parts == DocxParts::body) return Parsed::success(ParsedParts{std::move(*document), {}});
  DocxOutcome<std::vector<StoryPart>> stories = story_parts(package, *document);
  if (!stories) return Parsed::failure(std::move(stories.reason));
  return Parsed::success(ParsedParts{std::move(*document), std::move(*stories)});
}

std::string text_in(const ParsedParts& parsed, DocxParts parts,
                    DocxOrder order = DocxOrder::paragraphs_first) {
  if (parts == DocxParts::body) return parsed.main.text(DocxDepth::direct, order);
  std::string out;
  bool any = false;
  parsed.main.append_text(out, any, DocxDepth::nested, order);
  for (const StoryPart& story : parsed.stories) {
    stop_point();
    story.document.append_text(out, any, DocxDepth::nested);
  }
  return out;
}

DocxOutcome<std::string> text_of(DocxOutcome<DocxPackage> package, DocxParts parts,
                                 DocxOrder order = DocxOrder::paragraphs_first) {
  using Text = DocxOutcome<std::string>;
  if (!package) return Text::failure(std::move(package.reason));
  DocxOutcome<ParsedParts> parsed = parsed_parts(*package, parts);
  if (!parsed) return Text::failure(std::move(parsed.reason));
  return Text::success(text_in(*parsed, parts, order));
}

// The matches `session` finds in the parsed parts, part by part.
std::size_t count_parsed(const ParsedParts& parsed, KeywordMatcher::Session& session,
                         DocxParts parts) {
  if (parts == DocxParts::body) return parsed.main.count(session);
  std::size_t count = parsed.main.count(session, DocxDepth::nested);
  for (const StoryPart& story : parsed.stories) {
    stop_point();
    count += story.document.count(session, DocxDepth::nested);
  }
  return count;
}

DocxOutcome<std::size_t> count_in(DocxOutcome<DocxPackage> package,
                                  KeywordMatcher::Session& session, DocxParts parts) {
  using Counted = DocxOutcome<std::size_t>;
  if (!package) return Counted::failure(std::move(package.reason));
  DocxOutcome<ParsedParts> parsed = parsed_parts(*package, parts);
  if (!parsed) return Counted::failure(std::move(parsed.reason));
  return Counted::success(count_parsed(*parsed, session, parts));
}

// The occurrences of `keyword` in the text of the parsed parts. The text holds a
// DOCX_OBJECT_MARK for an object that ends a run of text, which a keyword holding that character
// could match; such a keyword is counted where a replace finds it instead, block by block
// between the objects.
std::size_t count_keyword(const ParsedParts& parsed, std::string_view keyword, DocxParts parts) {
  if (keyword.find(DOCX_OBJECT_MARK) == std::string_view::npos) {
    return count_occurrences(text_in(parsed, parts), keyword);
  }
  if (parts == DocxParts::body) return parsed.main.count(keyword);
  std::size_t count = parsed.main.count(keyword, DocxDepth::nested);
  for (const StoryPart& story : parsed.stories) {
    stop_point();
    count += story.document.count(keyword, DocxDepth::nested);
  }
  return count;
}

DocxOutcome<std::size_t> count_keyword_in(DocxOutcome<DocxPackage> package,
                                          std::string_view keyword, DocxParts parts) {
  using Counted = DocxOutcome<std::size_t>;
  if (!package) return Counted::failure(std::move(package.reason));
  DocxOutcome<ParsedParts> parsed = parsed_parts(*package, parts);
  if (!parsed) return Counted::failure(std::move(parsed.reason));
  return Counted::success(count_keyword(*parsed, keyword, parts));
}

// What a replace does to one part at a depth: the number of matches it replaced.
using PartReplace = std::function<std::size_t(DocxDocument&, DocxDepth)>;

// What a replace did to the parsed parts, before anything is written.
struct PartsEdited {
  std::size_t hits = 0;
  bool left_boxes = false;  // text boxes holding the text were left alone
  // The matches in the first copies of those text boxes.
  std::size_t left_box_matches = 0;
  // The parts with a hit, in reading order, with their names.
  std::vector<std::pair<std::string, const DocxDocument*>> changed;
};

// Runs the replace on the parsed parts, writing nothing.
PartsEdited edit_parsed(DocxPackage& package, ParsedParts& parsed, const PartReplace& replace,
                        DocxParts parts) {
  PartsEdited edited;
  const DocxDepth depth = parts == DocxParts::body ? DocxDepth::direct : DocxDepth::nested;
  const auto replace_part = [&](DocxDocument& part, const std::string& name) {
    const std::size_t hits = replace(part, depth);
    if (parts == DocxParts::all) {
      edited.left_boxes = edited.left_boxes || part.left_differing_text_boxes();
      edited.left_box_matches += part.left_text_box_matches();
    }
    if (hits == 0) return;
    edited.hits += hits;
    edited.changed.emplace_back(name, &part);
  };
  replace_part(parsed.main, package.main_part_name());
  if (parts == DocxParts::all) {
    for (StoryPart& story : parsed.stories) replace_part(story.document, story.name);
  }
  return edited;
}

// Writes the parts `edited` changed into `package`; saves only with a hit. The result's
// package is left empty.
DocxReplaceResult save_edited(DocxPackage& package, const PartsEdited& edited, DocxParts parts) {
  DocxReplaceResult result;
  result.hits = edited.hits;
  if (edited.left_boxes) result.note = DOCX_TEXT_BOXES_LEFT;
  if (result.hits == 0) return result;
  if (parts == DocxParts::body) {
    stop_point();
    package.save_with_main_part(edited.changed.front().second->serialize());
    return result;
  }
  std::vector<std::pair<std::string, std::string>> changed;
  for (const auto& [name, part] : edited.changed) {
    stop_point();
    changed.emplace_back(name, part->serialize());
  }
  stop_point();
  package.save_with_parts(std::move(changed));
  return result;
}

// Runs the replace on the parsed parts of `package`; saves only with a hit. The result's
// package is left empty.
DocxReplaceResult replace_parsed(DocxPackage& package, ParsedParts& parsed,
                                 const PartReplace& replace, DocxParts parts) {
  return save_edited(package, edit_parsed(package, parsed, replace, parts), parts);
}

// Runs the replace on an open package; saves only with a hit. The result's package is left
// empty.
DocxOutcome<DocxReplaceResult> replace_in(DocxPackage& package, const PartReplace& replace,
                                          DocxParts parts) {
  using Replaced = DocxOutcome<DocxReplaceResult>;
  DocxOutcome<ParsedParts> parsed = parsed_parts(package, parts);
  if (!parsed) return Replaced::failure(std::move(parsed.reason));
  return Replaced::success(replace_parsed(package, *parsed, replace, parts));
}

// The literal replace of `old_text` by `new_text`.
PartReplace replace_keyword(std::string_view old_text, std::string_view new_text) {
  // The lambda copies the two views, not their characters, so the caller's texts must outlive the
  // returned function. Both callers use it up within their own call.
  return
      [=](DocxDocument& part, DocxDepth depth) { return part.replace(old_text, new_text, depth); };
}

// Runs the add on an open package and saves it; returns the reason of a failure, or "".
std::string add_in(DocxPackage& package, std::string_view content, bool at_start) {
  DocxOutcome<DocxDocument> document = main_document(package);
  // An empty string means success to the callers, so a failure is recognized by its reason having
  // text.
  if (!document) return std::move(document.reason);
  // The document is saved whatever the content, even when it is empty; there is no hit count to
  // decide by as in replace_in.
  document->add(content, at_start);
  stop_point();
  package.save_with_main_part(document->serialize());
  return std::string();
}

// Why the texts of a replace cannot go into a document, or "" when they can.
std::string_view replace_refusal(std::string_view old_text, std::string_view new_text) {
  // The order of the checks picks the reason. `new_text` is tested on its own first, so when
  // docx_can_replace then refuses the pair, the keyword is what is left to blame.
  if (!HAS_DOCX) return DOCX_UNSUPPORTED;
  if (!docx_can_write(new_text)) return DOCX_TEXT_NOT_WRITABLE;
  if (!docx_can_replace(old_text, new_text)) return DOCX_KEYWORD_NOT_UTF8;
  return "";
}

// The counterpart of replace_refusal for an add, which has no keyword to check. Both run before a
// package is opened, so a refused text costs no reading.
std::string_view add_refusal(std::string_view content) {
  if (!HAS_DOCX) return DOCX_UNSUPPORTED;
  if (!docx_can_write(content)) return DOCX_TEXT_NOT_WRITABLE;
  return "";
}

// Runs `work`, turning every exception but a stop, a lack of memory and a match that ran out
// of time into the failure's reason. The parts throw with reasons already worded in Chinese.
template <typename T, typename Work>
DocxOutcome<T> guarded(Work work) {
  // Handlers are tried from the top, so the exceptions that must pass are listed before
  // std::exception, which would otherwise catch std::bad_alloc and turn it into an ordinary
  // reason.
  try {
    return work();
  } catch (const JobStopped&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const MatchTimedOut&) {
    throw;
  } catch (const std::exception& error) {
    return DocxOutcome<T>::failure(describe_exception(error));
  } catch (...) {
    return DocxOutcome<T>::failure(DOCX_NOT_A_DOCUMENT);
  }
}

// The value of a core operation, or nothing for any failure, lack of memory included; a stop
// and a match that ran out of time pass.
template <typename Work>
auto value_or_nothing(Work work) -> decltype(work().value) {
  // `work` returns an outcome; its value is passed on and its reason dropped. The return type is
  // taken from `work().value` without running it, so `work` runs once.
  try {
    return work().value;
  } catch (const JobStopped&) {
    throw;
  } catch (const MatchTimedOut&) {
    throw;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

DocxOutcome<std::string> read_docx_text(std::string_view package, DocxParts parts,
                                        DocxOrder order) {
  if (!HAS_DOCX) return DocxOutcome<std::string>::failure(DOCX_UNSUPPORTED);
  return guarded<std::string>(
      [&] { return text_of(DocxPackage::open_bytes(package, false), parts, order); });
}

DocxOutcome<std::size_t> count_docx_hits(std::string_view package, std::string_view keyword,
                                         DocxParts parts) {
  if (!HAS_DOCX) return DocxOutcome<std::size_t>::failure(DOCX_UNSUPPORTED);
  return guarded<std::size_t>(
      [&] { return count_keyword_in(DocxPackage::open_bytes(package, false), keyword, parts); });
}

DocxOutcome<DocxReplaceResult> replace_docx_text(std::string_view package,
                                                 std::string_view old_text,
                                                 std::string_view new_text, DocxParts parts) {
  using Replaced = DocxOutcome<DocxReplaceResult>;
  // The refusal is a view of a constant message and is copied into a string for the outcome.
  if (const std::string_view refusal = replace_refusal(old_text, new_text); !refusal.empty()) {
    return Replaced::failure(std::string(refusal));
  }
  return guarded<DocxReplaceResult>([&]() -> Replaced {
    DocxOutcome<DocxPackage> opened = DocxPackage::open_bytes(package, true);
    if (!opened) return Replaced::failure(std::move(opened.reason));
    Replaced result = replace_in(*opened, replace_keyword(old_text, new_text), parts);
    // saved_bytes() throws when nothing was saved, and replace_in saves only with a hit, so it
    // must not be called for zero hits. `result->package` then stays empty.
    if (result && result->hits > 0) result->package = opened->saved_bytes();
    return result;
  });
}

DocxOutcome<std::size_t> count_docx_hits(std::string_view package, KeywordMatcher::Session& session,
                                         DocxParts parts) {
  if (!HAS_DOCX) return DocxOutcome<std::size_t>::failure(DOCX_UNSUPPORTED);
  return guarded<std::size_t>(
      [&] { return count_in(DocxPackage::open_bytes(package, false), session, parts); });
}

DocxOutcome<DocxReplaceResult> replace_docx_text(std::string_view package,
                                                 KeywordMatcher::Session& session,
                                                 std::string_view new_text, DocxParts parts) {
  using Replaced = DocxOutcome<DocxReplaceResult>;
  if (!HAS_DOCX) return Replaced::failure(DOCX_UNSUPPORTED);
  // Only the replacement text is checked, because the pattern is already inside the session and
  // there is no keyword to refuse.
  if (!docx_can_write(new_text)) return Replaced::failure(DOCX_TEXT_NOT_WRITABLE);
  return guarded<DocxReplaceResult>([&]() -> Replaced {
    DocxOutcome<DocxPackage> opened = DocxPackage::open_bytes(package, true);
    if (!opened) return Replaced::failure(std::move(opened.reason));
    // Captures by reference: the session and the text belong to the caller and outlive this call.
    // The same session serves all parts in turn, main part first.
    const PartReplace replace = [&](DocxDocument& part, DocxDepth depth) {
      return part.replace(session, new_text, depth);
    };
    Replaced result = replace_in(*opened, replace, parts);
    if (result && result->hits > 0) result->package = opened->saved_bytes();
    return result;
  });
}

namespace {

// Opens `package` for writing into `opened`, parses its parts into `parsed` and returns what
// `count(opened, parsed)` gives; the reason when the component is missing or the package cannot
// be opened or parsed.
template <typename Count>
DocxOutcome<std::size_t> open_and_count(std::string_view package, DocxParts parts,
                                        std::optional<DocxPackage>& opened,
                                        std::optional<ParsedParts>& parsed, const Count& count) {
  if (!HAS_DOCX) return DocxOutcome<std::size_t>::failure(DOCX_UNSUPPORTED);
  return guarded<std::size_t>([&]() -> DocxOutcome<std::size_t> {
    DocxOutcome<DocxPackage> open = DocxPackage::open_bytes(package, true);
    if (!open) return DocxOutcome<std::size_t>::failure(std::move(open.reason));
    DocxOutcome<ParsedParts> read = parsed_parts(*open, parts);
    if (!read) return DocxOutcome<std::size_t>::failure(std::move(read.reason));
    opened.emplace(std::move(*open));
    parsed.emplace(std::move(*read));
    return DocxOutcome<std::size_t>::success(count(*opened, *parsed));
  });
}

// Opens `package` once for writing and counts its hits with `count`; with a hit, replaces them
// by `replace` on the same parsed parts unless `refusal` names why the texts cannot go in.
template <typename Count>
DocxCountReplace count_then_replace(std::string_view package, DocxParts parts, const Count& count,
                                    std::string_view refusal, const PartReplace& replace) {
  DocxCountReplace out;
  std::optional<DocxPackage> opened;
  std::optional<ParsedParts> parsed;
  out.counted = open_and_count(package, parts, opened, parsed,
                               [&](DocxPackage&, const ParsedParts& read) { return count(read); });
  if (!out.counted || *out.counted == 0) return out;
  if (!refusal.empty()) {
    out.replaced = DocxOutcome<DocxReplaceResult>::failure(std::string(refusal));
    return out;
  }
  out.replaced = guarded<DocxReplaceResult>([&]() -> DocxOutcome<DocxReplaceResult> {
    DocxReplaceResult result = replace_parsed(*opened, *parsed, replace, parts);
    if (result.hits > 0) result.package = opened->saved_bytes();
    return DocxOutcome<DocxReplaceResult>::success(std::move(result));
  });
  return out;
}

}  // namespace

DocxCountReplace count_and_replace_docx_text(std::string_view package, std::string_view old_text,
                                             std::string_view new_text, DocxParts parts) {
  const auto count = [&](const ParsedParts& parsed) {
    return count_keyword(parsed, old_text, parts);
  };
  return count_then_replace(package, parts, count, replace_refusal(old_text, new_text),
                            replace_keyword(old_text, new_text));
}

DocxCountReplace count_and_replace_docx_text(std::string_view package,
                                             KeywordMatcher::Session& session,
                                             std::string_view new_text, DocxParts parts) {
  const PartReplace replace = [&](DocxDocument& part, DocxDepth depth) {
    return part.replace(session, new_text, depth);
  };
  if (!docx_can_write(new_text)) {
    // Nothing can be replaced: the count alone says whether the file fails.
    const auto count = [&](const ParsedParts& parsed) {
      return count_parsed(parsed, session, parts);
    };
    return count_then_replace(package, parts, count, DOCX_TEXT_NOT_WRITABLE, replace);
  }
  // One pass: the matches are counted as they are replaced, so that the file's matching takes
  // the session's time once, as a scan's count does.
  DocxCountReplace out;
  std::optional<DocxPackage> opened;
  std::optional<ParsedParts> parsed;
  PartsEdited edited;
  out.counted =
      open_and_count(package, parts, opened, parsed, [&](DocxPackage& open, ParsedParts& read) {
        edited = edit_parsed(open, read, replace, parts);
        return edited.hits + edited.left_box_matches;
      });
  if (!out.counted || *out.counted == 0) return out;
  out.replaced = guarded<DocxReplaceResult>([&]() -> DocxOutcome<DocxReplaceResult> {
    DocxReplaceResult result = save_edited(*opened, edited, parts);
    if (result.hits > 0) result.package = opened->saved_bytes();
    return DocxOutcome<DocxReplaceResult>::success(std::move(result));
  });
  return out;
}

DocxOutcome<std::string> add_docx_text(std::string_view package, std::string_view content,
                                       bool at_start) {
  using Added = DocxOutcome<std::string>;
  if (const std::string_view refusal = add_refusal(content); !refusal.empty()) {
    return Added::failure(std::string(refusal));
  }
  return guarded<std::string>([&]() -> Added {
    DocxOutcome<DocxPackage> opened = DocxPackage::open_bytes(package, true);
    if (!opened) return Added::failure(std::move(opened.reason));
    // An empty reason means add_in has saved the package, which is what makes the saved_bytes()
    // call below valid.
    std::string reason = add_in(*opened, content, at_start);
    if (!reason.empty()) return Added::failure(std::move(reason));
    return Added::success(opened->saved_bytes());
  });
}

std::optional<std::string> _docx_get_text(const std::filesystem::path& path, DocxParts parts) {
  if (!HAS_DOCX) return std::nullopt;
  return value_or_nothing([&] { return text_of(DocxPackage::open_file(path, false), parts); });
}

std::optional<std::size_t> _docx_count_hits(const std::filesystem::path& path,
                                            std::string_view keyword, DocxParts parts) {
  if (!HAS_DOCX) return std::nullopt;
  return value_or_nothing(
      [&] { return count_keyword_in(DocxPackage::open_file(path, false), keyword, parts); });
}

std::optional<std::size_t> _docx_count_hits(const std::filesystem::path& path,
                                            KeywordMatcher::Session& session, DocxParts parts) {
  if (!HAS_DOCX) return std::nullopt;
  return value_or_nothing(
      [&] { return count_in(DocxPackage::open_file(path, false), session, parts); });
}

std::optional<std::size_t> _docx_replace(const std::filesystem::path& path,
                                         std::string_view old_text, std::string_view new_text,
                                         DocxParts parts) {
  // The texts are checked before the file is opened, so a refusal does not touch it.
  if (!replace_refusal(old_text, new_text).empty()) return std::nullopt;
  return value_or_nothing([&]() -> DocxOutcome<std::size_t> {
    DocxOutcome<DocxPackage> package = DocxPackage::open_file(path, true);
    if (!package) return DocxOutcome<std::size_t>::failure(std::move(package.reason));
    // For a package opened from a file, the save inside replace_in has already rewritten the file,
    // so there are no bytes to fetch here. The note is dropped, as this form returns just the
    // count.
    DocxOutcome<DocxReplaceResult> result =
        replace_in(*package, replace_keyword(old_text, new_text), parts);
    if (!result) return DocxOutcome<std::size_t>::failure(std::move(result.reason));
    return DocxOutcome<std::size_t>::success(result->hits);
  });
}

bool _docx_add(const std::filesystem::path& path, std::string_view content, bool at_start) {
  if (!add_refusal(content).empty()) return false;
  const std::optional<bool> added = value_or_nothing([&]() -> DocxOutcome<bool> {
    DocxOutcome<DocxPackage> package = DocxPackage::open_file(path, true);
    if (!package) return DocxOutcome<bool>::failure(std::move(package.reason));
    std::string reason = add_in(*package, content, at_start);
    if (!reason.empty()) return DocxOutcome<bool>::failure(std::move(reason));
    return DocxOutcome<bool>::success(true);
  });
  // The lambda succeeds only with true, so having a value at all is the answer.
  return added.has_value();
}

std::optional<std::string> docx_text_from_bytes(std::string_view package, DocxParts parts,
                                                DocxOrder order) {
  return value_or_nothing([&] { return read_docx_text(package, parts, order); });
}

std::optional<std::size_t> docx_count_hits_in_bytes(std::string_view package,
                                                    std::string_view keyword, DocxParts parts) {
  return value_or_nothing([&] { return count_docx_hits(package, keyword, parts); });
}

std::optional<DocxReplaceResult> docx_replace_in_bytes(std::string_view package,
                                                       std::string_view old_text,
                                                       std::string_view new_text, DocxParts parts) {
  // A replace without hits is still a value, with `hits` 0 and an empty `package`; callers must
  // look at `hits` before using the bytes.
  return value_or_nothing([&] { return replace_docx_text(package, old_text, new_text, parts); });
}

std::optional<std::string> docx_add_in_bytes(std::string_view package, std::string_view content,
                                             bool at_start) {
  // Unlike a replace, a successful add has always saved, so a returned value holds the rewritten
  // package.
  return value_or_nothing([&] { return add_docx_text(package, content, at_start); });
}

}  // namespace tessivo
