// The zip side of DOCX access: opening a package from a file or from bytes, finding the main
// document part through the package relationships, and writing back only that part.
#pragma once

#include <zip.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/docx_outcome.h"

namespace tessivo {

// The most bytes a single part is inflated to. Several times the text part of a thousand-page
// book, yet small enough that even a part made of the tiniest elements parses in bounded
// memory when a crafted entry would otherwise inflate without end.
inline constexpr std::size_t DOCX_MAX_PART_SIZE = std::size_t{64} << 20;

// An open DOCX package: a zip archive whose package relationships name a main document part
// that could be read. The archive is discarded unless save() succeeds. Not copyable.
class DocxPackage {
 public:
  // Opens the package stored at `path`, for reading only unless `writable`. Fails, with the
  // reason in Chinese, when the file cannot be opened (the system's reason), is not a zip
  // archive or has no readable relationships part or main document part (DOCX_NOT_A_DOCUMENT),
  // is damaged (DOCX_DAMAGED or libzip's reason) or encrypted (DOCX_ENCRYPTED), or when either
  // part would inflate beyond DOCX_MAX_PART_SIZE (DOCX_PART_TOO_LARGE). Throws nothing but
  // std::bad_alloc.
  static DocxOutcome<DocxPackage> open_file(const std::filesystem::path& path, bool writable);

  // Opens a package held in memory; `bytes` is copied. Failure as for open_file.
  static DocxOutcome<DocxPackage> open_bytes(std::string_view bytes, bool writable);

  DocxPackage(DocxPackage&& other) noexcept;
  DocxPackage& operator=(DocxPackage&& other) noexcept;
  DocxPackage(const DocxPackage&) = delete;
  DocxPackage& operator=(const DocxPackage&) = delete;
  ~DocxPackage();

  // Takes the main document part's bytes out of the package (leaving the held copy empty).
  std::string take_main_part() { return std::move(main_xml_); }

  // Replaces the main document part with `xml` and writes the package: over the file it was
  // opened from (through a temporary file beside it that is renamed into place, so the file is
  // never left half written), or into memory for a package opened from bytes. Every other
  // entry is copied as it was, compressed bytes included. Throws std::runtime_error whose
  // what() is the reason in Chinese on failure; the package cannot be used afterwards either
  // way.
  void save_with_main_part(std::string xml);

  // The package bytes written by save_with_main_part for a package opened from bytes. Throws
  // std::runtime_error (what() in Chinese) when there are none.
  std::string saved_bytes() const;

 private:
  DocxPackage() = default;
  // Finds and reads the main document part; returns the reason it could not, or "".
  std::string load_parts();

  void release() noexcept;

  zip_t* archive_ = nullptr;
  zip_source_t* memory_ = nullptr;  // the in-memory archive when opened from bytes; kept alive
  std::vector<char> input_;         // what memory_ reads until the archive is written
  std::string main_name_;
  zip_uint64_t main_index_ = 0;
  std::string main_xml_;
  std::string new_main_;  // must outlive zip_close, which reads it
};

// The reason behind a libzip error, in Chinese: the system's reason (describe_error) for a
// failure of the operating system, DOCX_NOT_A_DOCUMENT, DOCX_DAMAGED, DOCX_ENCRYPTED and the
// like for the archive's own faults. Never throws except std::bad_alloc.
std::string zip_reason(const zip_error_t* error);

// The zip entry name that a relationship Target of the package's own relationships part names:
// a leading "/" dropped, "." and ".." segments resolved and %XX escapes decoded. Returns
// nothing for a target that leaves the package. Never throws.
std::optional<std::string> package_part_name(std::string_view target);

}  // namespace tessivo
