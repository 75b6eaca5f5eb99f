// The zip side of DOCX access over libzip.
#include "engine/docx_package.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "engine/docx_xml.h"
#include "engine/path_terms.h"
#include "engine/stop_point.h"

namespace tessivo {

namespace {

using docx_xml::Ns;

constexpr std::size_t MAX_RELATIONSHIPS_SIZE = std::size_t{16} << 20;
constexpr std::string_view PACKAGE_RELATIONSHIPS = "_rels/.rels";
constexpr std::string_view OFFICE_DOCUMENT_TYPES[] = {
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument",
    "http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument",
};
// Fast deflate: the text part is rewritten on every save and speed matters more than the
// last few percent of size.
constexpr zip_uint32_t COMPRESSION_LEVEL = 1;

class ZipFile {
 public:
  explicit ZipFile(zip_file_t* file) : file_(file) {}
  ZipFile(const ZipFile&) = delete;
  ZipFile& operator=(const ZipFile&) = delete;
  ~ZipFile() {
    if (file_ != nullptr) zip_fclose(file_);
  }
  zip_file_t* get() const { return file_; }

 private:
  zip_file_t* file_;
};

// Reads entry `index` whole, refusing anything that inflates beyond `limit`. Reading on to the
// end makes libzip check the CRC.
std::optional<std::string> read_entry(zip_t* archive, zip_uint64_t index, std::size_t limit) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, index, 0, &stat) != 0) return std::nullopt;
  std::size_t expected = 0;
  if ((stat.valid & ZIP_STAT_SIZE) != 0) {
    if (stat.size > limit) return std::nullopt;
    expected = static_cast<std::size_t>(stat.size);
  }
  const ZipFile file(zip_fopen_index(archive, index, 0));
  if (file.get() == nullptr) return std::nullopt;
  std::string out;
  out.resize(std::max<std::size_t>(expected, 1));
  std::size_t filled = 0;
  for (;;) {
    if (filled == out.size()) {
      if (out.size() > limit) return std::nullopt;
      out.resize(std::min(out.size() * 2, limit + 1));
    }
    const zip_int64_t got = zip_fread(file.get(), out.data() + filled, out.size() - filled);
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled > limit) return std::nullopt;
  out.resize(filled);
  return out;
}

std::optional<std::string> read_named_entry(zip_t* archive, std::string_view name,
                                            std::size_t limit) {
  const zip_int64_t index = zip_name_locate(archive, std::string(name).c_str(), 0);
  if (index < 0) return std::nullopt;
  return read_entry(archive, static_cast<zip_uint64_t>(index), limit);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The main document part's entry name from the package relationships, or nothing.
std::optional<std::string> main_part_from_relationships(std::string relationships) {
  pugi::xml_document doc;
  if (!docx_xml::parse_in_place(doc, relationships.data(), relationships.size(), nullptr)) {
    return std::nullopt;
  }
  const pugi::xml_node root = doc.document_element();
  if (docx_xml::split_name(root.name()).second != "Relationships" ||
      docx_xml::element_ns(root) != Ns::relationships) {
    return std::nullopt;
  }
  for (const pugi::xml_node relationship : root.children()) {
    if (relationship.type() != pugi::node_element ||
        docx_xml::split_name(relationship.name()).second != "Relationship" ||
        docx_xml::element_ns(relationship) != Ns::relationships) {
      continue;
    }
    const std::string_view type = relationship.attribute("Type").value();
    if (std::find(std::begin(OFFICE_DOCUMENT_TYPES), std::end(OFFICE_DOCUMENT_TYPES), type) ==
        std::end(OFFICE_DOCUMENT_TYPES)) {
      continue;
    }
    if (std::string_view(relationship.attribute("TargetMode").value()) == "External") continue;
    return package_part_name(relationship.attribute("Target").value());
  }
  return std::nullopt;
}

[[noreturn]] void throw_zip_error(const char* what, zip_error_t* error) {
  throw std::runtime_error(std::string(what) + ": " + zip_error_strerror(error));
}

}  // namespace

std::optional<std::string> package_part_name(std::string_view target) {
  std::string decoded;
  for (std::size_t i = 0; i < target.size(); ++i) {
    if (target[i] == '%' && i + 2 < target.size() && hex_value(target[i + 1]) >= 0 &&
        hex_value(target[i + 2]) >= 0) {
      decoded.push_back(
          static_cast<char>(hex_value(target[i + 1]) * 16 + hex_value(target[i + 2])));
      i += 2;
    } else if (target[i] == '#' || target[i] == '?') {
      break;
    } else {
      decoded.push_back(target[i]);
    }
  }
  std::vector<std::string_view> segments;
  const std::string_view path(decoded);
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(start, end - start);
    if (segment == "..") {
      if (segments.empty()) return std::nullopt;
      segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  if (segments.empty()) return std::nullopt;
  std::string name;
  for (const std::string_view segment : segments) {
    if (!name.empty()) name.push_back('/');
    name.append(segment);
  }
  if (name.find('\0') != std::string::npos) return std::nullopt;
  return name;
}

DocxPackage::DocxPackage(DocxPackage&& other) noexcept
    : archive_(std::exchange(other.archive_, nullptr)),
      memory_(std::exchange(other.memory_, nullptr)),
      input_(std::move(other.input_)),
      main_name_(std::move(other.main_name_)),
      main_index_(other.main_index_),
      main_xml_(std::move(other.main_xml_)),
      new_main_(std::move(other.new_main_)) {}

DocxPackage& DocxPackage::operator=(DocxPackage&& other) noexcept {
  if (this != &other) {
    release();
    archive_ = std::exchange(other.archive_, nullptr);
    memory_ = std::exchange(other.memory_, nullptr);
    input_ = std::move(other.input_);
    main_name_ = std::move(other.main_name_);
    main_index_ = other.main_index_;
    main_xml_ = std::move(other.main_xml_);
    new_main_ = std::move(other.new_main_);
  }
  return *this;
}

DocxPackage::~DocxPackage() { release(); }

void DocxPackage::release() noexcept {
  if (archive_ != nullptr) zip_discard(archive_);
  archive_ = nullptr;
  if (memory_ != nullptr) zip_source_free(memory_);
  memory_ = nullptr;
}

std::optional<DocxPackage> DocxPackage::open_file(const std::filesystem::path& path,
                                                  bool writable) {
  try {
    DocxPackage package;
    int error = 0;
    package.archive_ = zip_open(path_to_utf8(path).c_str(), writable ? 0 : ZIP_RDONLY, &error);
    if (package.archive_ == nullptr || !package.load_parts()) return std::nullopt;
    return package;
  } catch (const JobStopped&) {
    throw;
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<DocxPackage> DocxPackage::open_bytes(std::string_view bytes, bool writable) {
  try {
    DocxPackage package;
    package.input_.assign(bytes.begin(), bytes.end());
    zip_error_t error;
    zip_error_init(&error);
    package.memory_ =
        zip_source_buffer_create(package.input_.data(), package.input_.size(), 0, &error);
    zip_error_fini(&error);
    if (package.memory_ == nullptr) return std::nullopt;
    zip_error_init(&error);
    package.archive_ = zip_open_from_source(package.memory_, writable ? 0 : ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (package.archive_ == nullptr) return std::nullopt;  // memory_ is still ours to free
    // The archive now holds one reference; keep one so the written bytes can be read back.
    zip_source_keep(package.memory_);
    if (!package.load_parts()) return std::nullopt;
    return package;
  } catch (const JobStopped&) {
    throw;
  } catch (...) {
    return std::nullopt;
  }
}

bool DocxPackage::load_parts() {
  std::optional<std::string> relationships =
      read_named_entry(archive_, PACKAGE_RELATIONSHIPS, MAX_RELATIONSHIPS_SIZE);
  if (!relationships) return false;
  std::optional<std::string> name = main_part_from_relationships(std::move(*relationships));
  if (!name) return false;
  zip_int64_t index = zip_name_locate(archive_, name->c_str(), 0);
  if (index < 0) index = zip_name_locate(archive_, name->c_str(), ZIP_FL_NOCASE);
  if (index < 0) return false;
  std::optional<std::string> xml =
      read_entry(archive_, static_cast<zip_uint64_t>(index), DOCX_MAX_PART_SIZE);
  if (!xml) return false;
  main_name_ = std::move(*name);
  main_index_ = static_cast<zip_uint64_t>(index);
  main_xml_ = std::move(*xml);
  return true;
}

void DocxPackage::save_with_main_part(std::string xml) {
  if (archive_ == nullptr) throw std::runtime_error("the package is closed");
  zip_stat_t stat;
  zip_stat_init(&stat);
  const bool has_mtime =
      zip_stat_index(archive_, main_index_, 0, &stat) == 0 && (stat.valid & ZIP_STAT_MTIME) != 0;
  new_main_ = std::move(xml);
  zip_source_t* source = zip_source_buffer(archive_, new_main_.data(), new_main_.size(), 0);
  if (source == nullptr) throw_zip_error("cannot stage the document part", zip_get_error(archive_));
  if (zip_file_replace(archive_, main_index_, source, 0) != 0) {
    zip_source_free(source);
    throw_zip_error("cannot replace the document part", zip_get_error(archive_));
  }
  // ZIP_CM_DEFAULT (which deflates) rather than ZIP_CM_DEFLATE: naming the method the entry
  // already has makes libzip forget the level and deflate at its slowest, best setting.
  if (zip_set_file_compression(archive_, main_index_, ZIP_CM_DEFAULT, COMPRESSION_LEVEL) != 0) {
    throw_zip_error("cannot set compression", zip_get_error(archive_));
  }
  // Keeping the entry's old time is cosmetic; a failure here does not matter.
  if (has_mtime) static_cast<void>(zip_file_set_mtime(archive_, main_index_, stat.mtime, 0));
  if (zip_close(archive_) != 0) {
    const std::string message = std::string("cannot write the package: ") + zip_strerror(archive_);
    zip_discard(archive_);
    archive_ = nullptr;
    throw std::runtime_error(message);
  }
  archive_ = nullptr;
}

std::string DocxPackage::saved_bytes() const {
  if (memory_ == nullptr || archive_ != nullptr) throw std::runtime_error("nothing was saved");
  if (zip_source_open(memory_) != 0) throw_zip_error("cannot reopen", zip_source_error(memory_));
  std::string out;
  char buffer[1 << 16];
  for (;;) {
    const zip_int64_t got = zip_source_read(memory_, buffer, sizeof buffer);
    if (got < 0) {
      zip_source_close(memory_);
      throw_zip_error("cannot read back", zip_source_error(memory_));
    }
    if (got == 0) break;
    out.append(buffer, static_cast<std::size_t>(got));
  }
  zip_source_close(memory_);
  return out;
}

}  // namespace tessivo
