// A small DOCX writer and zip reader over libzip, for tests and benchmarks that build their own
// documents.
#pragma once

#include <zip.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tessivo::testing {

inline constexpr std::string_view WORD_NS =
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr std::string_view STRICT_WORD_NS =
    "http://purl.oclc.org/ooxml/wordprocessingml/main";
inline constexpr std::string_view OFFICE_DOCUMENT_TYPE =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
inline constexpr std::string_view STRICT_OFFICE_DOCUMENT_TYPE =
    "http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument";

// One entry of a zip archive.
struct ZipEntry {
  std::string name;
  std::string data;
  bool stored = false;  // kept uncompressed
  // Filled in by read_zip only:
  zip_uint64_t compressed_size = 0;
  zip_uint32_t crc = 0;
  std::string password{};  // make_zip encrypts the entry with it (traditional PKWARE) when set
};

// The zip archive holding `entries` in order. Throws std::runtime_error when libzip fails.
inline std::string make_zip(const std::vector<ZipEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (memory == nullptr) throw std::runtime_error("zip_source_buffer_create");
  zip_t* archive = zip_open_from_source(memory, ZIP_TRUNCATE, &error);
  if (archive == nullptr) {
    zip_source_free(memory);
    throw std::runtime_error("zip_open_from_source");
  }
  zip_source_keep(memory);
  for (const ZipEntry& entry : entries) {
    zip_source_t* data = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
    const zip_int64_t index =
        data == nullptr ? -1 : zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(data);
      zip_discard(archive);
      zip_source_free(memory);
      throw std::runtime_error("zip_file_add " + entry.name);
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                             entry.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                             entry.data.size() > (1u << 20) ? 1 : 9);  // big ones quickly
    if (!entry.password.empty() &&
        zip_file_set_encryption(archive, static_cast<zip_uint64_t>(index), ZIP_EM_TRAD_PKWARE,
                                entry.password.c_str()) != 0) {
      zip_discard(archive);
      zip_source_free(memory);
      throw std::runtime_error("zip_file_set_encryption " + entry.name);
    }
  }
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    zip_source_free(memory);
    throw std::runtime_error("zip_close");
  }
  std::string out;
  if (zip_source_open(memory) == 0) {
    char buffer[4096];
    for (zip_int64_t got; (got = zip_source_read(memory, buffer, sizeof buffer)) > 0;) {
      out.append(buffer, static_cast<std::size_t>(got));
    }
    zip_source_close(memory);
  }
  zip_source_free(memory);
  return out;
}

// Every entry of the zip archive `bytes`, in order, with its inflated data, compressed size
// and CRC. Throws std::runtime_error when the archive cannot be read.
inline std::vector<ZipEntry> read_zip(std::string_view bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* memory = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (memory == nullptr) throw std::runtime_error("zip_source_buffer_create");
  zip_t* archive = zip_open_from_source(memory, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (archive == nullptr) {
    zip_source_free(memory);
    throw std::runtime_error("not a zip archive");
  }
  std::vector<ZipEntry> entries;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    zip_stat_index(archive, index, 0, &stat);
    ZipEntry entry;
    entry.name = stat.name;
    entry.compressed_size = stat.comp_size;
    entry.crc = stat.crc;
    entry.stored = stat.comp_method == ZIP_CM_STORE;
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (file == nullptr) {
      zip_discard(archive);
      throw std::runtime_error("cannot open entry " + entry.name);
    }
    char buffer[4096];
    for (zip_int64_t got; (got = zip_fread(file, buffer, sizeof buffer)) > 0;) {
      entry.data.append(buffer, static_cast<std::size_t>(got));
    }
    zip_fclose(file);
    entries.push_back(std::move(entry));
  }
  zip_discard(archive);
  return entries;
}

// The data of entry `name` in `bytes`, or the empty text when it has none.
inline std::string zip_entry(std::string_view bytes, std::string_view name) {
  for (ZipEntry& entry : read_zip(bytes)) {
    if (entry.name == name) return std::move(entry.data);
  }
  return {};
}

// Replaces every "w:" element and attribute prefix of `xml` with `prefix` + ":" ("" for the
// default namespace), so one fixture can be written with any prefix.
inline std::string with_prefix(std::string xml, std::string_view prefix) {
  const std::string to = prefix.empty() ? std::string() : std::string(prefix) + ":";
  for (const std::string_view from : {"<w:", "</w:", " w:"}) {
    const std::string replacement = std::string(from.substr(0, from.size() - 2)) + to;
    for (std::size_t pos = xml.find(from); pos != std::string::npos;
         pos = xml.find(from, pos + replacement.size())) {
      xml.replace(pos, from.size(), replacement);
    }
  }
  return xml;
}

// A main document part around `body`, the inner XML of the body written with the "w:" prefix.
// `prefix` renames that prefix ("" makes WordprocessingML the default namespace).
inline std::string document_part(std::string_view body, std::string_view ns = WORD_NS,
                                 std::string_view prefix = "w") {
  const std::string declaration = prefix.empty() ? "xmlns" : "xmlns:" + std::string(prefix);
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
  xml += "<w:document " + declaration + "=\"" + std::string(ns) +
         "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
         "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">";
  xml += "<w:body>" + std::string(body) + "</w:body></w:document>";
  return with_prefix(xml, prefix);
}

// How a test package is put together.
struct PackageOptions {
  std::string main_part = "word/document.xml";
  std::string relationship_type = std::string(OFFICE_DOCUMENT_TYPE);
  std::string relationship_target;  // defaults to "/" + main_part
  std::vector<ZipEntry> extra;      // further entries, appended at the end
  bool store_main_part = false;     // keeps the main part uncompressed, its text readable
  std::string main_part_password;   // encrypts the main part when set
};

// A whole DOCX package with `document` as its main part, plus content types, relationships
// (one of them an external hyperlink rId9), styles, a picture stored uncompressed and core
// properties.
inline std::string make_docx(std::string document, const PackageOptions& options = {}) {
  const std::string target =
      options.relationship_target.empty() ? "/" + options.main_part : options.relationship_target;
  std::vector<ZipEntry> entries;
  entries.push_back(
      {"[Content_Types].xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"rels\" "
       "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
       "<Default Extension=\"png\" ContentType=\"image/png\"/>"
       "<Override PartName=\"/" +
           options.main_part +
           "\" ContentType=\"application/"
           "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
           "</Types>"});
  entries.push_back(
      {"_rels/.rels",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId2\" "
       "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
       "core-properties\" Target=\"docProps/core.xml\"/>"
       "<Relationship Id=\"rId1\" Type=\"" +
           options.relationship_type + "\" Target=\"" + target + "\"/></Relationships>"});
  ZipEntry main{options.main_part, std::move(document), options.store_main_part};
  main.password = options.main_part_password;
  entries.push_back(std::move(main));
  const std::string folder = options.main_part.substr(0, options.main_part.rfind('/') + 1);
  const std::string name = options.main_part.substr(folder.size());
  entries.push_back(
      {folder + "_rels/" + name + ".rels",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" "
       "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
       "Target=\"styles.xml\"/>"
       "<Relationship Id=\"rId9\" "
       "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\" "
       "Target=\"https://example.com/a?b=1&amp;c=2\" TargetMode=\"External\"/>"
       "</Relationships>"});
  entries.push_back({folder + "styles.xml",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
                     "<w:styles xmlns:w=\"" +
                         std::string(WORD_NS) +
                         "\"><w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\">"
                         "<w:name w:val=\"Normal\"/></w:style></w:styles>"});
  entries.push_back(
      {folder + "media/image1.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), true});
  entries.push_back({"docProps/core.xml",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
                     "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/"
                     "metadata/core-properties\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
                     "<dc:title>fixture</dc:title></cp:coreProperties>"});
  for (const ZipEntry& entry : options.extra) entries.push_back(entry);
  return make_zip(entries);
}

// A DOCX package whose body holds `body` (inner XML with the "w:" prefix).
inline std::string make_docx_body(std::string_view body) { return make_docx(document_part(body)); }

// A DOCX package whose body text is `text`, with one byte of that text changed after the
// package was written: the main part no longer matches its CRC. `text` must occur only once.
inline std::string make_damaged_docx(std::string_view text) {
  PackageOptions options;
  options.store_main_part = true;
  std::string package = make_docx(
      document_part("<w:p><w:r><w:t>" + std::string(text) + "</w:t></w:r></w:p>"), options);
  const std::size_t at = package.find(text);
  if (at == std::string::npos || text.empty()) throw std::runtime_error("make_damaged_docx");
  package[at] = static_cast<char>(package[at] ^ 0x01);
  return package;
}

// A DOCX package whose body text is `text`, its main part encrypted with a password.
inline std::string make_encrypted_docx(std::string_view text) {
  PackageOptions options;
  options.main_part_password = "secret";
  return make_docx(document_part("<w:p><w:r><w:t>" + std::string(text) + "</w:t></w:r></w:p>"),
                   options);
}

}  // namespace tessivo::testing
