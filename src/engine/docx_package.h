// The zip side of DOCX access: opening a package from a file or from bytes, finding the main
// document part through the package relationships and the parts its own relationships name,
// and writing back only the parts that changed.
#pragma once

#include <zip.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/docx_outcome.h"

namespace tessivo {

// The most bytes a single part is inflated to. Several times the text part of a thousand-page
// book, yet small enough that even a part made of the tiniest elements parses in bounded
// memory when a crafted entry would otherwise inflate without end.
inline constexpr std::size_t DOCX_MAX_PART_SIZE = std::size_t{64} << 20;

// A relationship of the main document part to another part of the package.
struct DocxRelationship {
  std::string id;    // its Id
  std::string type;  // its Type, a URI
  std::string part;  // the zip entry name its Target resolves to
};

// An open DOCX package: a zip archive whose package relationships name a main document part
// that could be read. The archive is discarded unless save() succeeds. Not copyable.
class DocxPackage {
 public:
  // Opens the package stored at `path`, for reading only unless `writable`. Fails, with the
  // reason in Chinese, when the file cannot be opened (the system's reason), is not a zip
  // archive or has no readable relationships part or main document part (DOCX_NOT_A_DOCUMENT),
  // is damaged (DOCX_DAMAGED or libzip's reason) or encrypted (DOCX_ENCRYPTED), or when either
  // part would inflate beyond DOCX_MAX_PART_SIZE (DOCX_PART_TOO_LARGE). Also fails, whichever
  // entries the document uses, when two entries could be taken for one another
  // (DOCX_AMBIGUOUS_PARTS: a raw name, Info-ZIP Unicode path name, local header name or the
  // name libzip gives of one equals one of another, ignoring ASCII case), and with DOCX_DAMAGED
  // when the zip structures read directly do not hold the entries libzip read (another end
  // record, a local header missing). Throws nothing but std::bad_alloc, and JobStopped when a
  // stop is requested while a large file is read for reading only (read_file_bytes).
  static DocxOutcome<DocxPackage> open_file(const std::filesystem::path& path, bool writable);

  // Opens a package held in memory. For writing, `bytes` is copied; for reading only, they are
  // read where they are and must outlive the package. Failure as for open_file.
  static DocxOutcome<DocxPackage> open_bytes(std::string_view bytes, bool writable);

  DocxPackage(DocxPackage&& other) noexcept;
  DocxPackage& operator=(DocxPackage&& other) noexcept;
  DocxPackage(const DocxPackage&) = delete;
  DocxPackage& operator=(const DocxPackage&) = delete;
  ~DocxPackage();

  // Takes the main document part's bytes out of the package (leaving the held copy empty).
  std::string take_main_part() { return std::move(main_xml_); }

  // The relationships of the main document part (its part's "_rels/<name>.rels" beside it) to
  // parts inside the package, in the order written. External targets and targets that leave
  // the package are left out; a target is resolved against the main part's folder unless it
  // starts with "/". No relationships part: none. Fails with DOCX_NOT_XML for a relationships
  // part that is malformed, DOCX_PART_TOO_LARGE, or the reason reading it failed. Throws
  // nothing but std::bad_alloc.
  DocxOutcome<std::vector<DocxRelationship>> main_relationships();

  // The name of the main document part's zip entry.
  const std::string& main_part_name() const { return main_name_; }

  // The bytes of the part named `name` (found as the main part is: exactly, else ignoring
  // case), or nothing when the package has no such entry. Fails as open_file does for a part
  // that is damaged, encrypted or larger than DOCX_MAX_PART_SIZE. Throws nothing but
  // std::bad_alloc.
  DocxOutcome<std::optional<std::string>> read_part(std::string_view name);

  // Replaces the parts named in `parts` (entry name, new bytes; each an entry read_part found)
  // and writes the package as save_with_main_part does; every other entry is copied as it was.
  // Throws as save_with_main_part does, also when a named entry is missing.
  void save_with_parts(std::vector<std::pair<std::string, std::string>> parts);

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
  // open_bytes, keeping `held` (which may hold `bytes`) as long as the package lives.
  static DocxOutcome<DocxPackage> open_memory(std::string_view bytes, bool writable,
                                              std::unique_ptr<const std::string> held);
  // Finds and reads the main document part; returns the reason it could not, or "".
  std::string load_parts();

  void release() noexcept;
  // Puts the new bytes of the entries at the given indexes into the archive and writes it.
  void save_entries(std::vector<std::pair<zip_uint64_t, std::string>> entries);

  zip_t* archive_ = nullptr;
  zip_source_t* memory_ = nullptr;  // the in-memory archive when opened from bytes; kept alive
  std::string main_name_;
  zip_uint64_t main_index_ = 0;
  std::string main_xml_;
  // The new bytes of replaced entries: they must outlive zip_close, which reads them.
  std::vector<std::pair<zip_uint64_t, std::string>> new_entries_;
  // The file's bytes that a package opened from a file for reading is read from.
  std::unique_ptr<const std::string> held_;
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
