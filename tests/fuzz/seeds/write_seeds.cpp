// Writes the seed corpus of each fuzz target: DOCX packages and document parts made by
// tests/support/docx_builder.h, text bytes in the encodings the engine reads, and file names with
// wildcard patterns, keywords with texts, and UTF-8 runs, each in the input layout its target
// expects.
//
//   write_seeds OUT-DIR    writes OUT-DIR/fuzz_docx, OUT-DIR/fuzz_decode, OUT-DIR/fuzz_wildcard,
//                          OUT-DIR/fuzz_match, OUT-DIR/fuzz_utf8
//
// Exits 1 with a message when a folder or file cannot be written.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/docx_builder.h"

namespace {

namespace fs = std::filesystem;
using tessivo::testing::document_part;
using tessivo::testing::make_docx;
using tessivo::testing::make_docx_body;

// fuzz_docx reads: mode (bit 0 part, bit 1 at start, bit 2 hostile, bit 3 beyond the body),
// keyword length, replacement length, the two texts as indices into its alphabet ("a", "b", "e",
// "t", ...), then the package or part. These seeds ask for keyword "ab" and replacement "et".
std::string docx_input(char mode, std::string_view document) {
  return std::string{mode, 1, 2, 0, 1, 2, 3} + std::string(document);
}

std::vector<std::string> docx_seeds() {
  const std::string plain = "<w:p><w:r><w:t>ab cd ab</w:t></w:r></w:p>";
  const std::string split =
      "<w:p><w:r><w:t>a</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>b 中文</w:t></w:r></w:p>"
      "<w:p><w:r><w:tab/><w:t xml:space=\"preserve\"> ab </w:t><w:br/></w:r></w:p>";
  const std::string table =
      "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>ab</w:t></w:r></w:p></w:tc>"
      "<w:tc><w:p><w:r><w:t>&lt;ab&amp;</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
      "<w:p><w:hyperlink r:id=\"rId9\"><w:r><w:t>ab</w:t></w:r></w:hyperlink></w:p>";
  std::vector<std::string> seeds;
  for (const std::string& body : {plain, split, table}) {
    seeds.push_back(docx_input(0, make_docx_body(body)));
    seeds.push_back(docx_input(2, make_docx_body(body)));
    seeds.push_back(docx_input(1, document_part(body)));
    seeds.push_back(docx_input(3, document_part(body, tessivo::testing::WORD_NS, "")));
  }
  tessivo::testing::PackageOptions strict;
  strict.relationship_type = tessivo::testing::STRICT_OFFICE_DOCUMENT_TYPE;
  seeds.push_back(
      docx_input(0, make_docx(document_part(plain, tessivo::testing::STRICT_WORD_NS), strict)));
  seeds.push_back(docx_input(4, make_docx_body(split)));
  seeds.push_back(docx_input(5, document_part(split)));
  // Headers, notes, text boxes and nested tables, seen beyond the body.
  using tessivo::testing::text_box;
  const std::string ab = "<w:p><w:r><w:t>ab</w:t></w:r></w:p>";
  const std::string cd = "<w:p><w:r><w:t>cd</w:t></w:r></w:p>";
  tessivo::testing::StorySection section;
  section.body = plain + "<w:p>" + text_box(ab, ab) + "</w:p><w:p>" + text_box(ab, cd) +
                 "</w:p><w:tbl><w:tr><w:tc>" + table + "<w:p/></w:tc></w:tr></w:tbl>";
  section.header = plain;
  section.footer = split;
  tessivo::testing::StoryNotes notes;
  notes.footnotes = tessivo::testing::note("footnote", 1, plain);
  notes.comments = tessivo::testing::note("comment", 0, plain);
  const std::string story = tessivo::testing::make_story_docx({section}, notes);
  seeds.push_back(docx_input(8, story));
  seeds.push_back(docx_input(0, story));
  seeds.push_back(docx_input(9, document_part(section.body)));
  // A ruby, whose base is read and guide is not, and objects that part the texts beside them.
  const std::string objects =
      "<w:p><w:r><w:t>a</w:t></w:r><w:r><w:ruby><w:rt><w:r><w:t>ab</w:t></w:r></w:rt>"
      "<w:rubyBase><w:r><w:t>b</w:t></w:r></w:rubyBase></w:ruby></w:r>"
      "<w:r><w:footnoteReference w:id=\"1\"/><w:t>ab</w:t><w:sym w:char=\"F0FC\"/></w:r>"
      "<m:oMath xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\">"
      "<m:r><m:t>ab</m:t></m:r></m:oMath><w:r><w:t>a</w:t></w:r>"
      "<w:r><w:drawing><wp:inline xmlns:wp=\"urn:wp\"/></w:drawing></w:r>"
      "<w:r><w:t>b</w:t></w:r></w:p>";
  seeds.push_back(docx_input(0, make_docx_body(objects)));
  seeds.push_back(docx_input(1, document_part(objects)));
  seeds.push_back(docx_input(3, document_part(objects)));
  // Written byte by byte, uncompressed: a Unicode path field on the main part to mutate, and
  // a package holding its main part twice.
  std::vector<tessivo::testing::RawZipEntry> entries =
      tessivo::testing::raw_zip_entries(make_docx_body(plain));
  for (tessivo::testing::RawZipEntry& entry : entries) {
    if (entry.name == "word/document.xml") entry.unicode_name = entry.name;
  }
  seeds.push_back(docx_input(0, tessivo::testing::make_raw_zip(entries)));
  seeds.push_back(docx_input(0, tessivo::testing::make_twin_main_part_docx("ab", "cd")));
  return seeds;
}

// fuzz_decode reads a selector byte (0: the detector decides; otherwise an index into its table
// of names: 1 "UTF-8", 3 "UTF-16LE", 10 "GB18030", 33 "utf-8-sig", 34 "gbk"), then the bytes.
std::vector<std::string> decode_seeds() {
  const std::string gbk = "\xD6\xD0\xCE\xC4\xB2\xE2\xCA\xD4 abc\r\n\xC4\xE3\xBA\xC3\n";
  const std::string utf8 = "\xE4\xB8\xAD\xE6\x96\x87 abc\r\nline\n";
  const std::string bom = "\xEF\xBB\xBF" + utf8;
  const std::string utf16 = std::string("\xFF\xFE\x2D\x4E\x87\x65\x20\x00\x61\x00\r\x00\n\x00", 14);
  const std::string gb18030 = "\x81\x30\x81\x30\xD6\xD0 \x95\x32\x82\x36";
  return {std::string(1, '\0') + gbk,
          std::string(1, 34) + gbk,
          std::string(1, 10) + gb18030,
          std::string(1, '\0') + utf8,
          std::string(1, 1) + utf8,
          std::string(1, '\0') + bom,
          std::string(1, 33) + bom,
          std::string(1, '\0') + utf16,
          std::string(1, 3) + utf16,
          std::string(1, 10) + gbk + "\x80",
          std::string(1, '\0') + "plain ascii\n"};
}

// fuzz_wildcard reads a file name, NUL, a pattern.
std::vector<std::string> wildcard_seeds() {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"my_server_1.py", "*server*.py"},
      {"报告.txt", "报?.txt"},
      {"a.b", "[a-c].[!x]"},
      {"data-01.csv", "data-[0-9]*"},
      {"中文名", "*[公中]*"},
      {"x]y", "x[]]y"},
      {"notes", "notes"},
      {"a*b", "a[*]b"},
      {"", "*"}};
  std::vector<std::string> seeds;
  seeds.reserve(cases.size());
  for (const auto& [name, pattern] : cases) {
    seeds.push_back(std::string(name) + '\0' + std::string(pattern));
  }
  return seeds;
}

// fuzz_match reads an options byte (bit 0 ignore case, bit 1 whole word, bit 2 regex), the
// keyword, NUL, the text.
std::vector<std::string> match_seeds() {
  const struct {
    char options;
    std::string_view keyword;
    std::string_view text;
  } cases[] = {
      {1, "STRASSE", "die Stra\u00DFe, STRASSE"},
      {1, "\u0130k", "i\u0307\u212A \u0130K"},
      {3, "ab", "aab ab Ab"},
      {2, "\u516C\u53F8", "\u5206\u516C\u53F8 \u516C\u53F8"},
      {0, "ab", "abab"},
      {4, "(a)|b*", "bab\nab"},
      {5, "stra(ss|\u00DF)e", "STRASSE stra\u00DFe"},
      {7, "\\w+", "\u4E2D\u6587 ab_1"},
      {2, "cafe", "cafe\u0301 cafe x\u0301cafe .\u0301cafe"},
      {6, "[a-z]+", "cafe\u0301 \u0915\u093E a\u20DD b"},
      {4, "^foo", "\uFEFFfoo\nfoo"},
      {0, "\uFEFF", "\uFEFFa\uFEFF"},
  };
  std::vector<std::string> seeds;
  for (const auto& c : cases) {
    seeds.push_back(std::string(1, c.options) + std::string(c.keyword) + '\0' +
                    std::string(c.text));
  }
  return seeds;
}

// fuzz_utf8 reads the bytes to validate: Chinese text longer than a vector round, every length
// of sequence at its edges, and the ill-formed kinds for the fuzzer to move about.
std::vector<std::string> utf8_seeds() {
  std::string chinese;
  while (chinese.size() < 100) chinese += "\u65E7\u516C\u53F8\u540D\u79F0 abc\n";
  return {chinese,
          std::string(70, 'a') + "\u00E9\u4E2D\U0001F600",
          "\U0001F600" + chinese + "\U0010FFFF",
          chinese + "\xE4\xB8",
          "\xC0\xAF \xE0\x9F\xBF \xED\xA0\x80 \xF4\x90\x80\x80 \xF5\x80 \x80\x80",
          std::string(63, 'a') + "\xF0\x9F\x98\x80" + std::string(60, 'b')};
}

void write_all(const fs::path& folder, const std::vector<std::string>& seeds) {
  fs::create_directories(folder);
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    const fs::path file = folder / ("seed-" + std::to_string(i));
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(seeds[i].data(), static_cast<std::streamsize>(seeds[i].size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + file.string());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_seeds OUT-DIR\n");
    return 2;
  }
  try {
    const fs::path out = argv[1];
    write_all(out / "fuzz_docx", docx_seeds());
    write_all(out / "fuzz_decode", decode_seeds());
    write_all(out / "fuzz_wildcard", wildcard_seeds());
    write_all(out / "fuzz_match", match_seeds());
    write_all(out / "fuzz_utf8", utf8_seeds());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "write_seeds: %s\n", error.what());
    return 1;
  }
  return 0;
}
