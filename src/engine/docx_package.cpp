// The zip side of DOCX access over libzip.
#include "engine/docx_package.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

#include "engine/docx_xml.h"
#include "engine/error_text.h"
#include "engine/file_bytes.h"
#include "engine/file_query.h"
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
// The largest file read whole before it is opened for reading; a larger one is read by libzip
// from the file, entry by entry, so that it is never held in memory.
constexpr std::size_t HELD_FILE_MAX = std::size_t{64} << 20;

// Owns one open entry handle, so that every return from read_entry closes it. It cannot be copied,
// since two owners would close the same handle twice. The handle may be null when opening failed,
// so get() has to be checked before reading.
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

using Bytes = DocxOutcome<std::string>;

// Reads entry `index` whole, refusing anything that inflates beyond `limit`. Reading on to the
// end makes libzip check the CRC.
Bytes read_entry(zip_t* archive, zip_uint64_t index, std::size_t limit) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, index, 0, &stat) != 0) {
    return Bytes::failure(zip_reason(zip_get_error(archive)));
  }
  std::size_t expected = 0;
  // The size an entry declares is optional and is only a hint: it rejects an oversized entry
  // before any inflating and sizes the buffer. The loop below still enforces `limit` on the bytes
  // that really arrive.
  if ((stat.valid & ZIP_STAT_SIZE) != 0) {
    if (stat.size > limit) return Bytes::failure(DOCX_PART_TOO_LARGE);
    expected = static_cast<std::size_t>(stat.size);
  }
  const ZipFile file(zip_fopen_index(archive, index, 0));
  if (file.get() == nullptr) return Bytes::failure(zip_reason(zip_get_error(archive)));
  std::string out;
  // At least one byte, because doubling an empty buffer would leave it empty and the loop would
  // ask for zero bytes.
  out.resize(std::max<std::size_t>(expected, 1));
  std::size_t filled = 0;
  for (;;) {
    // A full buffer does not mean the end. An entry of 100 declared bytes fills the buffer, which
    // then grows to 200 so that one more read can return 0 and confirm the end.
    if (filled == out.size()) {
      if (out.size() > limit) return Bytes::failure(DOCX_PART_TOO_LARGE);
      // Growth stops at limit + 1. The one spare byte tells an entry of exactly `limit` bytes,
      // whose next read returns 0, from a longer one, which fills the spare byte and is refused on
      // the next pass.
      out.resize(std::min(out.size() * 2, limit + 1));
    }
    const zip_int64_t got = zip_fread(file.get(), out.data() + filled, out.size() - filled);
    if (got < 0) return Bytes::failure(zip_reason(zip_file_get_error(file.get())));
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled > limit) return Bytes::failure(DOCX_PART_TOO_LARGE);
  out.resize(filled);
  return Bytes::success(std::move(out));
}

// Entries a package must have are missing from a zip archive that is no DOCX document.
Bytes read_named_entry(zip_t* archive, std::string_view name, std::size_t limit) {
  // The copy supplies the terminating NUL that libzip needs and a string_view does not promise.
  // The name has to match exactly here; locate() is the lookup that falls back to ignoring case.
  const zip_int64_t index = zip_name_locate(archive, std::string(name).c_str(), 0);
  if (index < 0) return Bytes::failure(DOCX_NOT_A_DOCUMENT);
  return read_entry(archive, static_cast<zip_uint64_t>(index), limit);
}

// The entry named `name`, found exactly or else ignoring case; negative when there is none.
zip_int64_t locate(zip_t* archive, const std::string& name) {
  const zip_int64_t index = zip_name_locate(archive, name.c_str(), 0);
  return index >= 0 ? index : zip_name_locate(archive, name.c_str(), ZIP_FL_NOCASE);
}

// The value of one hexadecimal digit, such as 12 for 'c' or 'C', or -1 for any other character.
// package_part_name relies on the -1 to leave a stray percent sign as it is.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The main document part's entry name from the package relationships, or nothing.
std::optional<std::string> main_part_from_relationships(std::string relationships) {
  pugi::xml_document doc;
  // The parser gets the string's own writable buffer, which is why the text is taken by value: it
  // has to stay alive and unmoved for as long as `doc` is used.
  if (!docx_xml::parse_in_place(doc, relationships.data(), relationships.size(), nullptr)) {
    return std::nullopt;
  }
  const pugi::xml_node root = doc.document_element();
  // Name and namespace are checked separately, so the elements may carry any prefix bound to the
  // relationships namespace.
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
    // An external target lies outside the package and so names no entry; the search goes on to the
    // next relationship.
    if (std::string_view(relationship.attribute("TargetMode").value()) == "External") continue;
    // The first internal relationship of a matching type decides. If its target is not a usable
    // part name the result is nothing, and later relationships are not tried.
    return package_part_name(relationship.attribute("Target").value());
  }
  return std::nullopt;
}

// Word saves a document with a password not as a zip archive but as an OLE compound file
// holding the encrypted package in a stream of this name (UTF-16LE in the directory).
bool is_encrypted_package(std::string_view bytes) {
  // Both literals are given their lengths because they are binary: without the 32, the stream name
  // would end at its first NUL, after the one letter E.
  constexpr std::string_view OLE_SIGNATURE("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  constexpr std::string_view STREAM_NAME("E\0n\0c\0r\0y\0p\0t\0e\0d\0P\0a\0c\0k\0a\0g\0e\0", 32);
  return bytes.starts_with(OLE_SIGNATURE) && bytes.find(STREAM_NAME) != std::string_view::npos;
}

// ---- Entry names as other readers see them ----
//
// libzip replaces an entry's name by the name in its Unicode path extra field when that field's
// CRC matches the name, drops the field, and takes the first of two entries of one name. Other
// readers choose differently (the raw name, the last entry, the name in the local header), so a
// package in which two entries could be given one name is read here as a second reader would,
// straight from the zip structures, and refused.

constexpr zip_uint16_t UNICODE_PATH_FIELD = 0x7075;
constexpr zip_uint16_t ZIP64_FIELD = 0x0001;
constexpr std::size_t END_RECORD_SIZE = 22;
constexpr std::size_t END_COMMENT_MAX = 0xFFFF;
constexpr std::size_t ZIP64_LOCATOR_SIZE = 20;
constexpr std::size_t ZIP64_END_RECORD_SIZE = 56;
constexpr std::size_t CENTRAL_HEADER_SIZE = 46;
constexpr std::size_t LOCAL_HEADER_SIZE = 30;
constexpr std::uint32_t FIELD_IN_ZIP64 = 0xFFFFFFFF;

// The little-endian number of `width` bytes at `at`; the caller has checked the bounds.
std::uint64_t little_endian(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = width; i > 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i - 1]);
  }
  return value;
}

bool has_signature(std::string_view bytes, std::size_t at, std::string_view signature) {
  return at <= bytes.size() && bytes.size() - at >= signature.size() &&
         bytes.substr(at, signature.size()) == signature;
}

// A source of the package's bytes apart from the archive's own, open for reading while it
// lives. Not copyable.
class RawBytes {
 public:
  // Takes `source` and opens it; `error` says why libzip could not make it when it is null.
  RawBytes(zip_source_t* source, const zip_error_t* error) : source_(source) {
    if (source_ == nullptr) {
      failure_ = zip_reason(error);
      return;
    }
    if (zip_source_open(source_) != 0) {
      failure_ = zip_reason(zip_source_error(source_));
      return;
    }
    open_ = true;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_source_stat(source_, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0) {
      failure_ = zip_reason(zip_source_error(source_));
      return;
    }
    size_ = stat.size;
  }
  RawBytes(const RawBytes&) = delete;
  RawBytes& operator=(const RawBytes&) = delete;
  ~RawBytes() {
    if (open_) zip_source_close(source_);
    if (source_ != nullptr) zip_source_free(source_);
  }

  // Why the bytes cannot be read, or "".
  const std::string& failure() const { return failure_; }
  zip_uint64_t size() const { return size_; }

  // The `length` bytes at `offset` into `out`; false when they are not all there.
  bool read(zip_uint64_t offset, std::size_t length, std::string& out) {
    out.clear();
    if (!failure_.empty() || offset > size_ || length > size_ - offset) return false;
    if (zip_source_seek(source_, static_cast<zip_int64_t>(offset), SEEK_SET) != 0) return false;
    out.resize(length);
    std::size_t filled = 0;
    while (filled < length) {
      const zip_int64_t got = zip_source_read(source_, out.data() + filled, length - filled);
      if (got <= 0) return false;
      filled += static_cast<std::size_t>(got);
    }
    return true;
  }

 private:
  zip_source_t* source_;
  bool open_ = false;
  zip_uint64_t size_ = 0;
  std::string failure_;
};

// The Unicode path names in the extra fields `extra` (all of them, CRC or not: a reader that
// does not check it takes the name) and, when `offset` holds FIELD_IN_ZIP64, the local header
// offset from the Zip64 field. A malformed field ends the list, as it would for a lenient reader.
std::vector<std::string> unicode_names(std::string_view extra, std::uint64_t* offset,
                                       bool uncompressed_in_zip64, bool compressed_in_zip64) {
  std::vector<std::string> names;
  for (std::size_t at = 0; extra.size() - at >= 4;) {
    const auto id = static_cast<zip_uint16_t>(little_endian(extra, at, 2));
    const std::size_t length = little_endian(extra, at + 2, 2);
    if (extra.size() - at - 4 < length) break;
    const std::string_view data = extra.substr(at + 4, length);
    if (id == UNICODE_PATH_FIELD && data.size() >= 5 && data[0] == 1) {
      names.emplace_back(data.substr(5));
    } else if (id == ZIP64_FIELD && offset != nullptr && *offset == FIELD_IN_ZIP64) {
      const std::size_t skip = (uncompressed_in_zip64 ? 8 : 0) + (compressed_in_zip64 ? 8 : 0);
      if (data.size() >= skip + 8) *offset = little_endian(data, skip, 8);
    }
    at += 4 + length;
  }
  return names;
}

// Where the central directory lies and how many entries it holds, found from the end record
// as a reader that takes the last one does (a Zip64 end record when a locator precedes it).
struct CentralDirectory {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t count = 0;
};

std::optional<CentralDirectory> find_central_directory(RawBytes& raw, std::string& tail) {
  const std::uint64_t tail_size =
      std::min<std::uint64_t>(raw.size(), END_RECORD_SIZE + END_COMMENT_MAX + ZIP64_LOCATOR_SIZE);
  const std::uint64_t tail_offset = raw.size() - tail_size;
  if (!raw.read(tail_offset, static_cast<std::size_t>(tail_size), tail)) return std::nullopt;
  constexpr std::string_view END_SIGNATURE("PK\5\6", 4);
  if (tail.size() < END_RECORD_SIZE) return std::nullopt;
  const std::size_t last = tail.size() - END_RECORD_SIZE;
  std::size_t end = last;
  if (!has_signature(tail, end, END_SIGNATURE)) {
    end = std::string_view(tail).substr(0, last + END_SIGNATURE.size()).rfind(END_SIGNATURE);
    if (end == std::string_view::npos) return std::nullopt;
  }
  // An end record hidden in the comment of another sends each reader to the one it looks for.
  std::size_t complete_records = 0;
  for (std::size_t at = tail.find(END_SIGNATURE); at != std::string::npos && at <= last;
       at = tail.find(END_SIGNATURE, at + 1)) {
    if (at + END_RECORD_SIZE + little_endian(tail, at + 20, 2) == tail.size()) ++complete_records;
  }
  if (complete_records > 1) return std::nullopt;
  CentralDirectory directory;
  directory.count = little_endian(tail, end + 10, 2);
  directory.size = little_endian(tail, end + 12, 4);
  directory.offset = little_endian(tail, end + 16, 4);
  if (end >= ZIP64_LOCATOR_SIZE &&
      has_signature(tail, end - ZIP64_LOCATOR_SIZE, std::string_view("PK\6\7", 4))) {
    std::string record;
    if (!raw.read(little_endian(tail, end - ZIP64_LOCATOR_SIZE + 8, 8), ZIP64_END_RECORD_SIZE,
                  record) ||
        !has_signature(record, 0, std::string_view("PK\6\6", 4))) {
      return std::nullopt;
    }
    directory.count = little_endian(record, 32, 8);
    directory.size = little_endian(record, 40, 8);
    directory.offset = little_endian(record, 48, 8);
  }
  if (directory.offset > raw.size() || directory.size > raw.size() - directory.offset ||
      directory.count > directory.size / CENTRAL_HEADER_SIZE) {
    return std::nullopt;
  }
  // The directory usually sits inside the tail already read.
  if (directory.offset >= tail_offset) {
    tail.erase(0, static_cast<std::size_t>(directory.offset - tail_offset));
    tail.resize(static_cast<std::size_t>(directory.size));
  } else if (!raw.read(directory.offset, static_cast<std::size_t>(directory.size), tail)) {
    return std::nullopt;
  }
  return directory;
}

// ASCII letters folded: part names in a package are equal whatever their case.
std::string folded(std::string name) {
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

// "" when no two entries of `archive` could be taken for one another; otherwise the reason:
// DOCX_AMBIGUOUS_PARTS when a name one reader could give an entry (its raw name, a Unicode path
// name, the name in its local header, the name libzip gives it) is one another reader could
// give another entry, DOCX_DAMAGED when the zip structures read directly do not hold the
// entries libzip found, or the reason `raw` could not be read.
std::string check_entry_names(zip_t* archive, RawBytes& raw) {
  const zip_int64_t entries = zip_get_num_entries(archive, 0);
  if (entries == 0) return std::string();  // what libzip makes of an empty file, too
  if (!raw.failure().empty()) return raw.failure();
  std::string directory_bytes;
  const std::optional<CentralDirectory> directory = find_central_directory(raw, directory_bytes);
  if (!directory || entries < 0 || directory->count != static_cast<zip_uint64_t>(entries)) {
    return DOCX_DAMAGED;
  }
  const std::string_view central(directory_bytes);
  std::vector<std::pair<std::string, zip_uint64_t>> claims;
  std::string local;
  std::size_t at = 0;
  for (zip_uint64_t index = 0; index < directory->count; ++index) {
    if (!has_signature(central, at, std::string_view("PK\1\2", 4)) ||
        central.size() - at < CENTRAL_HEADER_SIZE) {
      return DOCX_DAMAGED;
    }
    const std::size_t name_length = little_endian(central, at + 28, 2);
    const std::size_t extra_length = little_endian(central, at + 30, 2);
    const std::size_t comment_length = little_endian(central, at + 32, 2);
    if (central.size() - at - CENTRAL_HEADER_SIZE < name_length + extra_length + comment_length) {
      return DOCX_DAMAGED;
    }
    std::string raw_name(central.substr(at + CENTRAL_HEADER_SIZE, name_length));
    std::uint64_t offset = little_endian(central, at + 42, 4);
    std::vector<std::string> names =
        unicode_names(central.substr(at + CENTRAL_HEADER_SIZE + name_length, extra_length), &offset,
                      little_endian(central, at + 24, 4) == FIELD_IN_ZIP64,
                      little_endian(central, at + 20, 4) == FIELD_IN_ZIP64);
    at += CENTRAL_HEADER_SIZE + name_length + extra_length + comment_length;
    // libzip's own name for the entry must be one of these, or it read another directory.
    const char* stored = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
    if (stored == nullptr) return zip_reason(zip_get_error(archive));
    if (stored != raw_name && std::find(names.begin(), names.end(), stored) == names.end()) {
      return DOCX_DAMAGED;
    }
    const char* decoded = zip_get_name(archive, index, 0);
    if (decoded == nullptr) return zip_reason(zip_get_error(archive));
    names.emplace_back(decoded);
    names.push_back(std::move(raw_name));
    // A reader that walks the local headers sees their names instead.
    if (!raw.read(offset, LOCAL_HEADER_SIZE, local) ||
        !has_signature(local, 0, std::string_view("PK\3\4", 4))) {
      return DOCX_DAMAGED;
    }
    const std::size_t local_name_length = little_endian(local, 26, 2);
    const std::size_t local_extra_length = little_endian(local, 28, 2);
    if (!raw.read(offset + LOCAL_HEADER_SIZE, local_name_length + local_extra_length, local)) {
      return DOCX_DAMAGED;
    }
    for (std::string& name :
         unicode_names(std::string_view(local).substr(local_name_length), nullptr, false, false)) {
      names.push_back(std::move(name));
    }
    names.push_back(local.substr(0, local_name_length));
    for (std::string& name : names) claims.emplace_back(folded(std::move(name)), index);
  }
  std::sort(claims.begin(), claims.end());
  for (std::size_t i = 1; i < claims.size(); ++i) {
    if (claims[i].first == claims[i - 1].first && claims[i].second != claims[i - 1].second) {
      return DOCX_AMBIGUOUS_PARTS;
    }
  }
  return std::string();
}

// Puts the reason from zip_reason behind `what`. The message is built before the throw, so `error`
// only has to be valid during the call.
[[noreturn]] void throw_zip_error(const char* what, const zip_error_t* error) {
  throw std::runtime_error(std::string(what) + zip_reason(error));
}

}  // namespace

// Turns a libzip error into the text shown as a reason. The kind of the error is looked at first,
// as it says what the second code means: an errno value for system errors, a zlib code for zlib
// errors. All others, and system errors without an errno, are decided by the libzip code alone.
std::string zip_reason(const zip_error_t* error) {
  switch (zip_error_system_type(error)) {
    case ZIP_ET_SYS:
      // An errno of 0 would be described as success, so such an error goes on to the switch below,
      // where for example ZIP_ER_OPEN has a general wording.
      if (zip_error_code_system(error) != 0) {
        return describe_error(
            std::error_code(zip_error_code_system(error), std::generic_category()));
      }
      break;
    case ZIP_ET_ZLIB:
      return DOCX_DAMAGED;
    default:
      break;
  }
  switch (zip_error_code_zip(error)) {
    case ZIP_ER_NOZIP:
    case ZIP_ER_MULTIDISK:
    case ZIP_ER_OPNOTSUPP:  // what zip_open says of a folder or another file that is not regular
      return DOCX_NOT_A_DOCUMENT;
    case ZIP_ER_NOENT:  // entries are only opened by index: the archive's own file is missing
      return describe_error(std::make_error_code(std::errc::no_such_file_or_directory));
    case ZIP_ER_CRC:
    case ZIP_ER_INCONS:
    case ZIP_ER_EOF:
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
      return DOCX_DAMAGED;
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
    case ZIP_ER_ENCRNOTSUPP:
      return DOCX_ENCRYPTED;
    case ZIP_ER_COMPNOTSUPP:
      return "文档使用了不支持的压缩方式";
    case ZIP_ER_MEMORY:
      return describe_error(std::make_error_code(std::errc::not_enough_memory));
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
    case ZIP_ER_TELL:
      return describe_error(std::make_error_code(std::errc::io_error));
    case ZIP_ER_OPEN:
      return "无法打开文件";
    case ZIP_ER_WRITE:
    case ZIP_ER_CLOSE:
    case ZIP_ER_TMPOPEN:
    case ZIP_ER_RENAME:
    case ZIP_ER_REMOVE:
      return "无法写入文件";
    default:
      return "DOCX 组件内部错误（代码 " + std::to_string(zip_error_code_zip(error)) + "）";
  }
}

// Turns a relationship target into an entry name: percent escapes are decoded, a fragment or query
// is cut off, and dot segments are resolved from the package root. "/word/./document.xml" gives
// "word/document.xml", as entry names have no leading slash. Gives nothing when the path climbs
// above the root, names no segment, or contains a NUL.
std::optional<std::string> package_part_name(std::string_view target) {
  std::string decoded;
  for (std::size_t i = 0; i < target.size(); ++i) {
    // Only a percent sign with two hexadecimal digits after it is an escape: "%41" becomes 4 * 16
    // + 1 = 65, the letter A. Anything else, such as "%zz", is kept literally.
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
  // The segments are views into `decoded`, which must not change from here on.
  std::vector<std::string_view> segments;
  const std::string_view path(decoded);
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    // Without this the last segment would leave `end` at npos, and end + 1 would wrap to 0 and
    // start over. With it, `start` ends up one past the size and the loop stops.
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
  // libzip takes names as C strings, so a decoded "%00" would cut the name short and look up a
  // different entry.
  if (name.find('\0') != std::string::npos) return std::nullopt;
  return name;
}

DocxPackage::DocxPackage(DocxPackage&& other) noexcept
    : archive_(std::exchange(other.archive_, nullptr)),
      memory_(std::exchange(other.memory_, nullptr)),
      main_name_(std::move(other.main_name_)),
      main_index_(other.main_index_),
      main_xml_(std::move(other.main_xml_)),
      new_entries_(std::move(other.new_entries_)),
      held_(std::move(other.held_)) {}

DocxPackage& DocxPackage::operator=(DocxPackage&& other) noexcept {
  if (this != &other) {
    release();
    archive_ = std::exchange(other.archive_, nullptr);
    memory_ = std::exchange(other.memory_, nullptr);
    main_name_ = std::move(other.main_name_);
    main_index_ = other.main_index_;
    main_xml_ = std::move(other.main_xml_);
    new_entries_ = std::move(other.new_entries_);
    held_ = std::move(other.held_);
  }
  return *this;
}

DocxPackage::~DocxPackage() { release(); }

void DocxPackage::release() noexcept {
  if (archive_ != nullptr) zip_discard(archive_);
  archive_ = nullptr;
  if (memory_ != nullptr) zip_source_free(memory_);
  memory_ = nullptr;
  held_.reset();  // only now that nothing reads it
}

DocxOutcome<DocxPackage> DocxPackage::open_file(const std::filesystem::path& path, bool writable) {
  using Opened = DocxOutcome<DocxPackage>;
  // A package only read is read from the file once, in one piece, and opened from memory:
  // libzip and the check of the entry names then read no file, where each would otherwise
  // seek and read it entry by entry. A file that cannot be read so is opened as a writable
  // one is, for the same reasons in its failure.
  if (!writable) {
    std::optional<std::string> bytes = read_file_bytes(path, HELD_FILE_MAX + 1);
    if (bytes && bytes->size() <= HELD_FILE_MAX) {
      auto held = std::make_unique<const std::string>(std::move(*bytes));
      const std::string_view view(*held);
      return open_memory(view, false, std::move(held));
    }
  }
  DocxPackage package;
  int code = 0;
  package.archive_ = zip_open(path_to_utf8(path).c_str(), writable ? 0 : ZIP_RDONLY, &code);
  if (package.archive_ == nullptr) {
    // A folder is no document, whatever the system says of opening it (Windows: access denied).
    if (is_existing_directory(path)) return Opened::failure(DOCX_NOT_A_DOCUMENT);
    // zip_open gives only libzip's code; the system's reason is taken from errno with it.
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string reason = zip_reason(&error);
    zip_error_fini(&error);
    return Opened::failure(std::move(reason));
  }
  {
    zip_error_t error;
    zip_error_init(&error);
    RawBytes raw(zip_source_file_create(path_to_utf8(path).c_str(), 0, -1, &error), &error);
    zip_error_fini(&error);
    std::string reason = check_entry_names(package.archive_, raw);
    if (!reason.empty()) return Opened::failure(std::move(reason));
  }
  std::string reason = package.load_parts();
  if (!reason.empty()) return Opened::failure(std::move(reason));
  return Opened::success(std::move(package));
}

DocxOutcome<DocxPackage> DocxPackage::open_bytes(std::string_view bytes, bool writable) {
  return open_memory(bytes, writable, nullptr);
}

DocxOutcome<DocxPackage> DocxPackage::open_memory(std::string_view bytes, bool writable,
                                                  std::unique_ptr<const std::string> held) {
  using Opened = DocxOutcome<DocxPackage>;
  DocxPackage package;
  package.held_ = std::move(held);
  // A writable archive gets a copy that belongs to the source, which frees it: libzip 1.7
  // writes a changed archive by cloning the unchanged beginning of the buffer when that is the
  // larger share, and then frees the cloned data even when the caller owns it; owned data is
  // freed correctly. An archive only read is never cloned, so it reads the caller's bytes.
  void* copy = nullptr;
  if (writable && !bytes.empty()) {
    copy = std::malloc(bytes.size());
    if (copy == nullptr) throw std::bad_alloc();
    std::memcpy(copy, bytes.data(), bytes.size());
  }
  const void* data = writable ? copy : static_cast<const void*>(bytes.data());
  zip_error_t error;
  zip_error_init(&error);
  package.memory_ = zip_source_buffer_create(data, bytes.size(), copy != nullptr ? 1 : 0, &error);
  if (package.memory_ == nullptr) {
    std::free(copy);
    std::string reason = zip_reason(&error);
    zip_error_fini(&error);
    return Opened::failure(std::move(reason));
  }
  zip_error_fini(&error);
  zip_error_init(&error);
  package.archive_ = zip_open_from_source(package.memory_, writable ? 0 : ZIP_RDONLY, &error);
  if (package.archive_ == nullptr) {  // memory_ is still ours to free
    std::string reason = is_encrypted_package(bytes) ? DOCX_ENCRYPTED : zip_reason(&error);
    zip_error_fini(&error);
    return Opened::failure(std::move(reason));
  }
  zip_error_fini(&error);
  // The archive now holds one reference; keep one so the written bytes can be read back.
  zip_source_keep(package.memory_);
  {
    zip_error_init(&error);
    RawBytes raw(zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error), &error);
    zip_error_fini(&error);
    std::string reason = check_entry_names(package.archive_, raw);
    if (!reason.empty()) return Opened::failure(std::move(reason));
  }
  std::string reason = package.load_parts();
  if (!reason.empty()) return Opened::failure(std::move(reason));
  return Opened::success(std::move(package));
}

// Follows the package relationships to the main part and reads it. Returns an empty string on
// success and the reason otherwise. The members are set only at the end, so a failure leaves no
// half-filled name, index and text.
std::string DocxPackage::load_parts() {
  Bytes relationships = read_named_entry(archive_, PACKAGE_RELATIONSHIPS, MAX_RELATIONSHIPS_SIZE);
  if (!relationships) return std::move(relationships.reason);
  std::optional<std::string> name = main_part_from_relationships(std::move(*relationships));
  if (!name) return DOCX_NOT_A_DOCUMENT;
  const zip_int64_t index = locate(archive_, *name);
  if (index < 0) return DOCX_NOT_A_DOCUMENT;
  Bytes xml = read_entry(archive_, static_cast<zip_uint64_t>(index), DOCX_MAX_PART_SIZE);
  if (!xml) return std::move(xml.reason);
  main_name_ = std::move(*name);
  main_index_ = static_cast<zip_uint64_t>(index);
  main_xml_ = std::move(*xml);
  return std::string();
}

// Saves with only the main part replaced, using the index load_parts found. The archive is closed
// by the save, so a package can be saved once.
void DocxPackage::save_with_main_part(std::string xml) {
  std::vector<std::pair<zip_uint64_t, std::string>> entries;
  entries.emplace_back(main_index_, std::move(xml));
  save_entries(std::move(entries));
}

// Every name is looked up before save_entries changes anything, so an unknown name throws with the
// archive still as it was.
void DocxPackage::save_with_parts(std::vector<std::pair<std::string, std::string>> parts) {
  if (archive_ == nullptr) throw std::runtime_error("文档已关闭");
  std::vector<std::pair<zip_uint64_t, std::string>> entries;
  for (std::pair<std::string, std::string>& part : parts) {
    const zip_int64_t index = locate(archive_, part.first);
    if (index < 0) throw std::runtime_error("无法保存文档：" + std::string(DOCX_NOT_A_DOCUMENT));
    entries.emplace_back(static_cast<zip_uint64_t>(index), std::move(part.second));
  }
  save_entries(std::move(entries));
}

// Replaces the contents of the given entries and closes the archive, which is when libzip writes.
// If a step before zip_close throws, the archive stays open and release() later discards the
// changes.
void DocxPackage::save_entries(std::vector<std::pair<zip_uint64_t, std::string>> entries) {
  if (archive_ == nullptr) throw std::runtime_error("文档已关闭");
  // Held here, unmoved from now on, until zip_close has read them.
  new_entries_ = std::move(entries);
  for (const auto& [index, xml] : new_entries_) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    // Read before the replacement, because the new content would otherwise bring its own time.
    const bool has_mtime =
        zip_stat_index(archive_, index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_MTIME) != 0;
    // The last argument, 0, tells libzip not to free the data: the source only points into
    // new_entries_ and is read during zip_close.
    zip_source_t* source = zip_source_buffer(archive_, xml.data(), xml.size(), 0);
    if (source == nullptr) throw_zip_error("无法保存文档：", zip_get_error(archive_));
    // The archive takes over the source only when the replacement succeeds; after a failure it
    // must be freed here.
    if (zip_file_replace(archive_, index, source, 0) != 0) {
      zip_source_free(source);
      throw_zip_error("无法保存文档：", zip_get_error(archive_));
    }
    // ZIP_CM_DEFAULT (which deflates) rather than ZIP_CM_DEFLATE: naming the method the entry
    // already has makes libzip forget the level and deflate at its slowest, best setting.
    if (zip_set_file_compression(archive_, index, ZIP_CM_DEFAULT, COMPRESSION_LEVEL) != 0) {
      throw_zip_error("无法保存文档：", zip_get_error(archive_));
    }
    // Keeping the entry's old time is cosmetic; a failure here does not matter.
    if (has_mtime) static_cast<void>(zip_file_set_mtime(archive_, index, stat.mtime, 0));
  }
  if (zip_close(archive_) != 0) {
    // A failed zip_close leaves the archive open. The message is built first because the error
    // belongs to the archive that zip_discard destroys.
    const std::string message = "无法保存文档：" + zip_reason(zip_get_error(archive_));
    zip_discard(archive_);
    archive_ = nullptr;
    throw std::runtime_error(message);
  }
  archive_ = nullptr;
}

// Lists the internal relationships of the main part with their targets resolved to entry names. It
// reads from the archive, so it has to be called before a save closes it. Having no relationships
// entry is normal and gives an empty list, while one that cannot be parsed is a failure.
DocxOutcome<std::vector<DocxRelationship>> DocxPackage::main_relationships() {
  using Found = DocxOutcome<std::vector<DocxRelationship>>;
  const std::size_t slash = main_name_.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string() : main_name_.substr(0, slash + 1);
  // For "word/document.xml" the folder is "word/" and this gives "word/_rels/document.xml.rels";
  // for a main part at the root the folder is empty and the name starts with "_rels/".
  const std::string rels_name = folder + "_rels/" + main_name_.substr(folder.size()) + ".rels";
  const zip_int64_t index = locate(archive_, rels_name);
  if (index < 0) return Found::success({});
  Bytes bytes = read_entry(archive_, static_cast<zip_uint64_t>(index), MAX_RELATIONSHIPS_SIZE);
  if (!bytes) return Found::failure(std::move(bytes.reason));
  pugi::xml_document doc;
  if (!docx_xml::parse_in_place(doc, bytes->data(), bytes->size(), nullptr)) {
    return Found::failure(DOCX_NOT_XML);
  }
  const pugi::xml_node root = doc.document_element();
  if (docx_xml::split_name(root.name()).second != "Relationships" ||
      docx_xml::element_ns(root) != Ns::relationships) {
    return Found::failure(DOCX_NOT_XML);
  }
  std::vector<DocxRelationship> found;
  for (const pugi::xml_node relationship : root.children()) {
    if (relationship.type() != pugi::node_element ||
        docx_xml::split_name(relationship.name()).second != "Relationship" ||
        docx_xml::element_ns(relationship) != Ns::relationships) {
      continue;
    }
    if (std::string_view(relationship.attribute("TargetMode").value()) == "External") continue;
    const std::string_view target = relationship.attribute("Target").value();
    // A relative target counts from the main part's folder: "header1.xml" becomes
    // "word/header1.xml", and "../a.xml" becomes "word/../a.xml" and so "a.xml". A leading slash
    // counts from the package root. Targets that resolve to no name are skipped.
    std::optional<std::string> part = package_part_name(
        target.starts_with("/") ? std::string(target) : folder + std::string(target));
    if (!part) continue;
    found.push_back(DocxRelationship{relationship.attribute("Id").value(),
                                     relationship.attribute("Type").value(), std::move(*part)});
  }
  return Found::success(std::move(found));
}

// Keeps two outcomes apart: a part that does not exist is a success holding nothing, while one
// that cannot be read, or a closed archive, is a failure with a reason.
DocxOutcome<std::optional<std::string>> DocxPackage::read_part(std::string_view name) {
  using Read = DocxOutcome<std::optional<std::string>>;
  if (archive_ == nullptr) return Read::failure("文档已关闭");
  const zip_int64_t index = locate(archive_, std::string(name));
  if (index < 0) return Read::success(std::nullopt);
  Bytes bytes = read_entry(archive_, static_cast<zip_uint64_t>(index), DOCX_MAX_PART_SIZE);
  if (!bytes) return Read::failure(std::move(bytes.reason));
  return Read::success(std::move(*bytes));
}

// Reads the archive back from the memory source, through the reference open_bytes kept when the
// archive's own went with zip_close. It throws for a package opened from a file, which has no such
// source, and while the archive is still open.
std::string DocxPackage::saved_bytes() const {
  if (memory_ == nullptr || archive_ != nullptr) throw std::runtime_error("文档尚未保存");
  if (zip_source_open(memory_) != 0)
    throw_zip_error("无法读回保存的文档：", zip_source_error(memory_));
  std::string out;
  char buffer[1 << 16];
  for (;;) {
    // A read may return fewer bytes than asked for; only 0 marks the end, so the output grows by
    // what each read delivers, at most 64 KiB.
    const zip_int64_t got = zip_source_read(memory_, buffer, sizeof buffer);
    if (got < 0) {
      zip_source_close(memory_);
      throw_zip_error("无法读回保存的文档：", zip_source_error(memory_));
    }
    if (got == 0) break;
    out.append(buffer, static_cast<std::size_t>(got));
  }
  zip_source_close(memory_);
  return out;
}

}  // namespace tessivo
