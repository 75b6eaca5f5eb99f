// A small DOCX writer and zip reader over libzip, for tests and benchmarks that build their own
// documents.
#pragma once

#include <zip.h>

#include <cstdint>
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

// A part that the main document part's relationships name, such as a header.
struct RelatedPart {
  std::string id;            // the relationship's Id
  std::string type;          // the last segment of its Type ("header", "footnotes", ...)
  std::string target;        // its Target, relative to the main part's folder
  std::string content_type;  // the part's content type; none written when empty
  std::string xml;           // the part's bytes
  bool missing = false;      // the relationship is written but the part is not
};

// How a test package is put together.
struct PackageOptions {
  std::string main_part = "word/document.xml";
  std::string relationship_type = std::string(OFFICE_DOCUMENT_TYPE);
  std::string relationship_target;   // defaults to "/" + main_part
  std::vector<ZipEntry> extra;       // further entries, appended at the end
  bool store_main_part = false;      // keeps the main part uncompressed, its text readable
  std::string main_part_password;    // encrypts the main part when set
  std::vector<RelatedPart> related;  // parts the main part's relationships name, in order
};

inline constexpr std::string_view RELATIONSHIP_TYPE_PREFIX =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
inline constexpr std::string_view CONTENT_TYPE_PREFIX =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.";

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
           "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"});
  const std::string folder = options.main_part.substr(0, options.main_part.rfind('/') + 1);
  std::string related_relationships;
  for (const RelatedPart& part : options.related) {
    if (!part.content_type.empty() && !part.missing) {
      entries[0].data += "<Override PartName=\"/" + folder + part.target + "\" ContentType=\"" +
                         part.content_type + "\"/>";
    }
    related_relationships += "<Relationship Id=\"" + part.id + "\" Type=\"" +
                             std::string(RELATIONSHIP_TYPE_PREFIX) + part.type + "\" Target=\"" +
                             part.target + "\"/>";
  }
  entries[0].data += "</Types>";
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
       "Target=\"https://example.com/a?b=1&amp;c=2\" TargetMode=\"External\"/>" +
           related_relationships + "</Relationships>"});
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
  for (const RelatedPart& part : options.related) {
    if (!part.missing) entries.push_back({folder + part.target, part.xml});
  }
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

// ---- Archives libzip will not write ------------------------------------------------------

// One entry of an archive written by make_raw_zip, kept uncompressed.
struct RawZipEntry {
  std::string name;  // the name bytes of the central directory
  std::string data;
  std::string unicode_name{};       // put into an Info-ZIP Unicode path field (0x7075) when set
  bool unicode_crc_matches = true;  // the field's CRC is that of `name`, or deliberately not
  std::string local_name{};         // the local header's name when set, else `name`
};

// The CRC-32 of zip archives.
inline std::uint32_t zip_crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    crc ^= static_cast<unsigned char>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A zip archive of `entries` in order, written byte by byte so that it can hold what libzip
// refuses to write: one name twice, Unicode path fields, local headers that disagree with the
// central directory. A Unicode path field goes into both headers.
inline std::string make_raw_zip(const std::vector<RawZipEntry>& entries) {
  const auto put = [](std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  std::string out;
  std::string central;
  for (const RawZipEntry& entry : entries) {
    std::string extra;
    if (!entry.unicode_name.empty()) {
      put(extra, 0x7075, 2);
      put(extra, static_cast<std::uint32_t>(5 + entry.unicode_name.size()), 2);
      put(extra, 1, 1);
      put(extra, zip_crc32(entry.name) ^ (entry.unicode_crc_matches ? 0u : 1u), 4);
      extra += entry.unicode_name;
    }
    const std::string& local_name = entry.local_name.empty() ? entry.name : entry.local_name;
    const auto offset = static_cast<std::uint32_t>(out.size());
    // Both headers share the fields from the version needed to the extra field's length.
    const auto common = [&](std::string& header, const std::string& name) {
      put(header, 20, 2);  // version needed
      put(header, 0, 2);   // flags
      put(header, 0, 2);   // stored
      put(header, 0, 2);   // time
      put(header, 0x21, 2);
      put(header, zip_crc32(entry.data), 4);
      put(header, static_cast<std::uint32_t>(entry.data.size()), 4);
      put(header, static_cast<std::uint32_t>(entry.data.size()), 4);
      put(header, static_cast<std::uint32_t>(name.size()), 2);
      put(header, static_cast<std::uint32_t>(extra.size()), 2);
    };
    put(out, 0x04034b50, 4);
    common(out, local_name);
    out += local_name + extra + entry.data;
    put(central, 0x02014b50, 4);
    put(central, 20, 2);  // version made by
    common(central, entry.name);
    put(central, 0, 2);  // comment length
    put(central, 0, 2);  // disk
    put(central, 0, 2);  // internal attributes
    put(central, 0, 4);  // external attributes
    put(central, offset, 4);
    central += entry.name + extra;
  }
  const auto central_offset = static_cast<std::uint32_t>(out.size());
  out += central;
  put(out, 0x06054b50, 4);
  put(out, 0, 4);  // disks
  put(out, static_cast<std::uint32_t>(entries.size()), 2);
  put(out, static_cast<std::uint32_t>(entries.size()), 2);
  put(out, static_cast<std::uint32_t>(central.size()), 4);
  put(out, central_offset, 4);
  put(out, 0, 2);  // comment length
  return out;
}

// The entries of the zip archive `bytes` as make_raw_zip takes them, names and data alone.
inline std::vector<RawZipEntry> raw_zip_entries(std::string_view bytes) {
  std::vector<RawZipEntry> entries;
  for (ZipEntry& entry : read_zip(bytes)) {
    entries.push_back({std::move(entry.name), std::move(entry.data)});
  }
  return entries;
}

// A DOCX package whose body text is `text`, followed by a second entry also named
// word/document.xml whose body text is `twin_text`: libzip reads the first, other readers the
// last.
inline std::string make_twin_main_part_docx(std::string_view text, std::string_view twin_text) {
  std::vector<RawZipEntry> entries = raw_zip_entries(
      make_docx(document_part("<w:p><w:r><w:t>" + std::string(text) + "</w:t></w:r></w:p>")));
  entries.push_back({"word/document.xml", document_part("<w:p><w:r><w:t>" + std::string(twin_text) +
                                                        "</w:t></w:r></w:p>")});
  return make_raw_zip(entries);
}

// ---- Parts beyond the body ------------------------------------------------------------------

inline constexpr std::string_view MC_NS =
    "http://schemas.openxmlformats.org/markup-compatibility/2006";

// A header, footer, notes or comments part: `root` ("hdr", "ftr", "footnotes", "endnotes",
// "comments") around `inner`, written with the "w:" prefix.
inline std::string story_part(std::string_view root, std::string_view inner) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<w:" +
         std::string(root) + " xmlns:w=\"" + std::string(WORD_NS) +
         "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
         "xmlns:mc=\"" +
         std::string(MC_NS) + "\">" + std::string(inner) + "</w:" + std::string(root) + ">";
}

// A footnotes or endnotes part (`kind` "footnote" or "endnote") holding the separator and
// continuation separator notes Word writes (ids -1 and 0; `separator_text` put into them as a
// run when not empty) and then `notes`, w:footnote or w:endnote elements.
inline std::string notes_part(std::string_view kind, std::string_view notes,
                              std::string_view separator_text = "") {
  const std::string element = "w:" + std::string(kind);
  const std::string text = separator_text.empty()
                               ? std::string()
                               : "<w:r><w:t>" + std::string(separator_text) + "</w:t></w:r>";
  return story_part(std::string(kind) + "s",
                    "<" + element +
                        " w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/>"
                        "</w:r>" +
                        text + "</w:p></" + element + "><" + element +
                        " w:type=\"continuationSeparator\" w:id=\"0\"><w:p><w:r>"
                        "<w:continuationSeparator/></w:r>" +
                        text + "</w:p></" + element + ">" + std::string(notes));
}

// One note or comment: `kind` ("footnote", "endnote", "comment") with id `id` around `inner`.
inline std::string note(std::string_view kind, int id, std::string_view inner) {
  std::string attributes = " w:id=\"" + std::to_string(id) + "\"";
  if (kind == "comment") attributes += " w:author=\"A\" w:initials=\"A\"";
  return "<w:" + std::string(kind) + attributes + ">" + std::string(inner) +
         "</w:" + std::string(kind) + ">";
}

// A run holding a text box written twice, as Word writes it: a DrawingML shape in mc:Choice
// whose text box holds `choice` and a VML shape in mc:Fallback whose text box holds `fallback`
// (inner XML with the "w:" prefix; blocks). The namespaces are declared where they are used.
inline std::string text_box(std::string_view choice, std::string_view fallback) {
  return "<w:r><w:rPr><w:noProof/></w:rPr><mc:AlternateContent xmlns:mc=\"" + std::string(MC_NS) +
         "\"><mc:Choice Requires=\"wps\" "
         "xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\">"
         "<w:drawing><wp:anchor "
         "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
         "distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent cx=\"1828800\" "
         "cy=\"457200\"/><wp:docPr id=\"1\" name=\"Text Box 1\"/><a:graphic "
         "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:graphicData "
         "uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"><wps:wsp>"
         "<wps:cNvSpPr txBox=\"1\"/><wps:txbx><w:txbxContent>" +
         std::string(choice) +
         "</w:txbxContent></wps:txbx><wps:bodyPr/></wps:wsp></a:graphicData></a:graphic>"
         "</wp:anchor></w:drawing></mc:Choice><mc:Fallback><w:pict><v:shape "
         "xmlns:v=\"urn:schemas-microsoft-com:vml\" id=\"Text Box 1\" "
         "style=\"width:144pt;height:36pt\"><v:textbox><w:txbxContent>" +
         std::string(fallback) +
         "</w:txbxContent></v:textbox></v:shape></w:pict></mc:Fallback></mc:AlternateContent>"
         "</w:r>";
}

// A run holding a VML text box alone (no alternate content) around `inner`.
inline std::string vml_text_box(std::string_view inner) {
  return "<w:r><w:pict><v:shape xmlns:v=\"urn:schemas-microsoft-com:vml\"><v:textbox>"
         "<w:txbxContent>" +
         std::string(inner) + "</w:txbxContent></v:textbox></v:shape></w:pict></w:r>";
}

// One section of a document built by make_story_docx: its body blocks and the inner XML (with
// the "w:" prefix) of its default header, first-page header and default footer; an empty text
// gives the section no such part.
struct StorySection {
  std::string body;
  std::string header;
  std::string first_header;
  std::string footer;
};

// The notes and comments of a document built by make_story_docx: the w:footnote, w:endnote
// and w:comment elements (see note()); empty gives no part. The footnotes and endnotes parts
// also hold Word's separator notes, with `separator_text` in them when it is not empty.
struct StoryNotes {
  std::string footnotes;
  std::string endnotes;
  std::string comments;
  std::string separator_text;
};

// A DOCX package of `sections`, each ending in its section properties (in the last body
// paragraph's properties but for the last section's, which close the body), with their headers
// and footers as parts header<n>.xml and footer<n>.xml numbered in section order (relationships
// rIdH<n> and rIdF<n>), and the notes and comments as footnotes.xml, endnotes.xml and
// comments.xml. `options` adds what it says; its related parts come after these.
inline std::string make_story_docx(const std::vector<StorySection>& sections,
                                   const StoryNotes& notes = {}, PackageOptions options = {}) {
  std::vector<RelatedPart> related;
  int headers = 0;
  int footers = 0;
  std::string body;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const StorySection& section = sections[i];
    std::string properties;
    const auto add = [&](std::string_view kind, std::string_view reference_type,
                         const std::string& inner) {
      if (inner.empty()) return;
      const bool header = kind == "header";
      const int number = header ? ++headers : ++footers;
      const std::string id = std::string(header ? "rIdH" : "rIdF") + std::to_string(number);
      const std::string target = std::string(kind) + std::to_string(number) + ".xml";
      related.push_back({id, std::string(kind), target,
                         std::string(CONTENT_TYPE_PREFIX) + std::string(kind) + "+xml",
                         story_part(header ? "hdr" : "ftr", inner)});
      properties += "<w:" + std::string(kind) + "Reference w:type=\"" +
                    std::string(reference_type) + "\" r:id=\"" + id + "\"/>";
    };
    add("header", "default", section.header);
    add("header", "first", section.first_header);
    add("footer", "default", section.footer);
    properties += "<w:pgSz w:w=\"11906\" w:h=\"16838\"/>";
    if (!section.first_header.empty()) properties += "<w:titlePg/>";
    body += section.body;
    if (i + 1 < sections.size()) {
      body += "<w:p><w:pPr><w:sectPr>" + properties + "</w:sectPr></w:pPr></w:p>";
    } else {
      body += "<w:sectPr>" + properties + "</w:sectPr>";
    }
  }
  const auto add_notes = [&](std::string_view kind, const std::string& inner, std::string xml) {
    if (inner.empty()) return;
    related.push_back({"rId" + std::string(kind), std::string(kind), std::string(kind) + ".xml",
                       std::string(CONTENT_TYPE_PREFIX) + std::string(kind) + "+xml",
                       std::move(xml)});
  };
  add_notes("footnotes", notes.footnotes,
            notes_part("footnote", notes.footnotes, notes.separator_text));
  add_notes("endnotes", notes.endnotes,
            notes_part("endnote", notes.endnotes, notes.separator_text));
  add_notes("comments", notes.comments, story_part("comments", notes.comments));
  for (RelatedPart& part : options.related) related.push_back(std::move(part));
  options.related = std::move(related);
  return make_docx(document_part(body), options);
}

}  // namespace tessivo::testing
