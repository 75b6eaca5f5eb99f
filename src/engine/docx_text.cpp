// The four DOCX text operations: a package opened, its main document edited, only that part
// written back.
#include "engine/docx_text.h"

#include <utility>

#include "engine/docx_document.h"
#include "engine/docx_package.h"
#include "engine/job_types.h"
#include "engine/stop_point.h"
#include "engine/text_util.h"

namespace tessivo {

namespace {

// Inflating, parsing, serializing and deflating a large part each take a good part of a
// second and cannot give way to a stop request themselves, so the flag is looked at between
// them: before parsing here, before saving below.
std::optional<DocxDocument> main_document(DocxPackage& package) {
  stop_point();
  return DocxDocument::parse(package.take_main_part());
}

std::optional<std::string> text_of(std::optional<DocxPackage> package) {
  if (!package) return std::nullopt;
  std::optional<DocxDocument> document = main_document(*package);
  if (!document) return std::nullopt;
  return document->text();
}

// Runs the replace on an open package; saves only with a hit. Throws when saving fails.
std::optional<std::size_t> replace_in(DocxPackage& package, std::string_view old_text,
                                      std::string_view new_text) {
  std::optional<DocxDocument> document = main_document(package);
  if (!document) return std::nullopt;
  const std::size_t hits = document->replace(old_text, new_text);
  if (hits > 0) {
    stop_point();
    package.save_with_main_part(document->serialize());
  }
  return hits;
}

bool add_in(DocxPackage& package, std::string_view content, bool at_start) {
  std::optional<DocxDocument> document = main_document(package);
  if (!document) return false;
  document->add(content, at_start);
  stop_point();
  package.save_with_main_part(document->serialize());
  return true;
}

}  // namespace

std::optional<std::string> _docx_get_text(const std::filesystem::path& path) {
  if (!HAS_DOCX) return std::nullopt;
  try {
    return text_of(DocxPackage::open_file(path, false));
  } catch (const JobStopped&) {
    throw;
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<std::size_t> _docx_count_hits(const std::filesystem::path& path,
                                            std::string_view keyword) {
  const std::optional<std::string> text = _docx_get_text(path);
  if (!text) return std::nullopt;
  return count_occurrences(*text, keyword);
}

std::optional<std::size_t> _docx_replace(const std::filesystem::path& path,
                                         std::string_view old_text, std::string_view new_text) {
  if (!HAS_DOCX || !docx_can_replace(old_text, new_text)) return std::nullopt;
  try {
    std::optional<DocxPackage> package = DocxPackage::open_file(path, true);
    if (!package) return std::nullopt;
    return replace_in(*package, old_text, new_text);
  } catch (const JobStopped&) {
    throw;
  } catch (...) {
    return std::nullopt;
  }
}

bool _docx_add(const std::filesystem::path& path, std::string_view content, bool at_start) {
  if (!HAS_DOCX || !docx_can_write(content)) return false;
  try {
    std::optional<DocxPackage> package = DocxPackage::open_file(path, true);
    return package && add_in(*package, content, at_start);
  } catch (const JobStopped&) {
    throw;
  } catch (...) {
    return false;
  }
}

std::optional<std::string> docx_text_from_bytes(std::string_view package) {
  if (!HAS_DOCX) return std::nullopt;
  try {
    return text_of(DocxPackage::open_bytes(package, false));
  } catch (const JobStopped&) {
    throw;
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<std::size_t> docx_count_hits_in_bytes(std::string_view package,
                                                    std::string_view keyword) {
  const std::optional<std::string> text = docx_text_from_bytes(package);
  if (!text) return std::nullopt;
  return count_occurrences(*text, keyword);
}

std::optional<DocxReplaceResult> docx_replace_in_bytes(std::string_view package,
                                                       std::string_view old_text,
                                                       std::string_view new_text) {
  if (!HAS_DOCX || !docx_can_replace(old_text, new_text)) return std::nullopt;
  try {
    std::optional<DocxPackage> opened = DocxPackage::open_bytes(package, true);
    if (!opened) return std::nullopt;
    const std::optional<std::size_t> hits = replace_in(*opened, old_text, new_text);
    if (!hits) return std::nullopt;
    DocxReplaceResult result;
    result.hits = *hits;
    if (*hits > 0) result.package = opened->saved_bytes();
    return result;
  } catch (const JobStopped&) {
    throw;
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<std::string> docx_add_in_bytes(std::string_view package, std::string_view content,
                                             bool at_start) {
  if (!HAS_DOCX || !docx_can_write(content)) return std::nullopt;
  try {
    std::optional<DocxPackage> opened = DocxPackage::open_bytes(package, true);
    if (!opened || !add_in(*opened, content, at_start)) return std::nullopt;
    return opened->saved_bytes();
  } catch (const JobStopped&) {
    throw;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace tessivo
