// The four DOCX text operations: a package opened, its main document edited, only that part
// written back.
#include "engine/docx_text.h"

#include <exception>
#include <new>
#include <utility>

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
  return DocxDocument::parse(package.take_main_part());
}

// The helpers below report what they find wrong as a value and let the exceptions of the
// parts (a document nested too deeply, a save that fails) pass; `guarded` turns those into
// reasons too.
DocxOutcome<std::string> text_of(DocxOutcome<DocxPackage> package) {
  using Text = DocxOutcome<std::string>;
  if (!package) return Text::failure(std::move(package.reason));
  DocxOutcome<DocxDocument> document = main_document(*package);
  if (!document) return Text::failure(std::move(document.reason));
  return Text::success(document->text());
}

// Runs the replace on an open package; saves only with a hit.
DocxOutcome<std::size_t> replace_in(DocxPackage& package, std::string_view old_text,
                                    std::string_view new_text) {
  DocxOutcome<DocxDocument> document = main_document(package);
  if (!document) return DocxOutcome<std::size_t>::failure(std::move(document.reason));
  const std::size_t hits = document->replace(old_text, new_text);
  if (hits > 0) {
    stop_point();
    package.save_with_main_part(document->serialize());
  }
  return DocxOutcome<std::size_t>::success(hits);
}

// Runs the add on an open package and saves it; returns the reason of a failure, or "".
std::string add_in(DocxPackage& package, std::string_view content, bool at_start) {
  DocxOutcome<DocxDocument> document = main_document(package);
  if (!document) return std::move(document.reason);
  document->add(content, at_start);
  stop_point();
  package.save_with_main_part(document->serialize());
  return std::string();
}

// Why the texts of a replace cannot go into a document, or "" when they can.
std::string_view replace_refusal(std::string_view old_text, std::string_view new_text) {
  if (!HAS_DOCX) return DOCX_UNSUPPORTED;
  if (!docx_can_write(new_text)) return DOCX_TEXT_NOT_WRITABLE;
  if (!docx_can_replace(old_text, new_text)) return DOCX_KEYWORD_NOT_UTF8;
  return "";
}

std::string_view add_refusal(std::string_view content) {
  if (!HAS_DOCX) return DOCX_UNSUPPORTED;
  if (!docx_can_write(content)) return DOCX_TEXT_NOT_WRITABLE;
  return "";
}

// Runs `work`, turning every exception but a stop and a lack of memory into the failure's
// reason. The parts throw with reasons already worded in Chinese.
template <typename T, typename Work>
DocxOutcome<T> guarded(Work work) {
  try {
    return work();
  } catch (const JobStopped&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& error) {
    return DocxOutcome<T>::failure(describe_exception(error));
  } catch (...) {
    return DocxOutcome<T>::failure(DOCX_NOT_A_DOCUMENT);
  }
}

// The value of a core operation, or nothing for any failure, lack of memory included.
template <typename Work>
auto value_or_nothing(Work work) -> decltype(work().value) {
  try {
    return work().value;
  } catch (const JobStopped&) {
    throw;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

DocxOutcome<std::string> read_docx_text(std::string_view package) {
  if (!HAS_DOCX) return DocxOutcome<std::string>::failure(DOCX_UNSUPPORTED);
  return guarded<std::string>([&] { return text_of(DocxPackage::open_bytes(package, false)); });
}

DocxOutcome<std::size_t> count_docx_hits(std::string_view package, std::string_view keyword) {
  DocxOutcome<std::string> text = read_docx_text(package);
  if (!text) return DocxOutcome<std::size_t>::failure(std::move(text.reason));
  return DocxOutcome<std::size_t>::success(count_occurrences(*text, keyword));
}

DocxOutcome<DocxReplaceResult> replace_docx_text(std::string_view package,
                                                 std::string_view old_text,
                                                 std::string_view new_text) {
  using Replaced = DocxOutcome<DocxReplaceResult>;
  if (const std::string_view refusal = replace_refusal(old_text, new_text); !refusal.empty()) {
    return Replaced::failure(std::string(refusal));
  }
  return guarded<DocxReplaceResult>([&]() -> Replaced {
    DocxOutcome<DocxPackage> opened = DocxPackage::open_bytes(package, true);
    if (!opened) return Replaced::failure(std::move(opened.reason));
    DocxOutcome<std::size_t> hits = replace_in(*opened, old_text, new_text);
    if (!hits) return Replaced::failure(std::move(hits.reason));
    DocxReplaceResult result;
    result.hits = *hits;
    if (*hits > 0) result.package = opened->saved_bytes();
    return Replaced::success(std::move(result));
  });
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
    std::string reason = add_in(*opened, content, at_start);
    if (!reason.empty()) return Added::failure(std::move(reason));
    return Added::success(opened->saved_bytes());
  });
}

std::optional<std::string> _docx_get_text(const std::filesystem::path& path) {
  if (!HAS_DOCX) return std::nullopt;
  return value_or_nothing([&] { return text_of(DocxPackage::open_file(path, false)); });
}

std::optional<std::size_t> _docx_count_hits(const std::filesystem::path& path,
                                            std::string_view keyword) {
  const std::optional<std::string> text = _docx_get_text(path);
  if (!text) return std::nullopt;
  return count_occurrences(*text, keyword);
}

std::optional<std::size_t> _docx_replace(const std::filesystem::path& path,
                                         std::string_view old_text, std::string_view new_text) {
  if (!replace_refusal(old_text, new_text).empty()) return std::nullopt;
  return value_or_nothing([&]() -> DocxOutcome<std::size_t> {
    DocxOutcome<DocxPackage> package = DocxPackage::open_file(path, true);
    if (!package) return DocxOutcome<std::size_t>::failure(std::move(package.reason));
    return replace_in(*package, old_text, new_text);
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
  return added.has_value();
}

std::optional<std::string> docx_text_from_bytes(std::string_view package) {
  return value_or_nothing([&] { return read_docx_text(package); });
}

std::optional<std::size_t> docx_count_hits_in_bytes(std::string_view package,
                                                    std::string_view keyword) {
  return value_or_nothing([&] { return count_docx_hits(package, keyword); });
}

std::optional<DocxReplaceResult> docx_replace_in_bytes(std::string_view package,
                                                       std::string_view old_text,
                                                       std::string_view new_text) {
  return value_or_nothing([&] { return replace_docx_text(package, old_text, new_text); });
}

std::optional<std::string> docx_add_in_bytes(std::string_view package, std::string_view content,
                                             bool at_start) {
  return value_or_nothing([&] { return add_docx_text(package, content, at_start); });
}

}  // namespace tessivo
