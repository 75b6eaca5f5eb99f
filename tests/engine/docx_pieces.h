// Pieces of WordprocessingML for DOCX fixtures, written with the "w:" prefix: runs, paragraphs,
// tables and a section. Shared by the DOCX tests of every platform.
#pragma once

#include <string>
#include <string_view>

namespace tessivo::testing {

inline std::string run(std::string_view text, std::string_view properties = "") {
  std::string xml = "<w:r>";
  if (!properties.empty()) xml += "<w:rPr>" + std::string(properties) + "</w:rPr>";
  return xml + "<w:t xml:space=\"preserve\">" + std::string(text) + "</w:t></w:r>";
}
inline std::string para(std::string_view inner) { return "<w:p>" + std::string(inner) + "</w:p>"; }
inline std::string text_para(std::string_view text) { return para(run(text)); }
inline std::string cell(std::string_view inner, std::string_view properties = "") {
  std::string xml = "<w:tc>";
  if (!properties.empty()) xml += "<w:tcPr>" + std::string(properties) + "</w:tcPr>";
  return xml + std::string(inner) + "</w:tc>";
}
inline std::string row(std::string_view cells) { return "<w:tr>" + std::string(cells) + "</w:tr>"; }
inline std::string table(std::string_view rows) {
  return "<w:tbl><w:tblPr/><w:tblGrid><w:gridCol/><w:gridCol/></w:tblGrid>" + std::string(rows) +
         "</w:tbl>";
}
// A run holding a ruby: `base` with the phonetic guide `guide` above it, each a run of its own,
// formatted as Word writes them.
inline std::string ruby(std::string_view base, std::string_view guide) {
  return "<w:r><w:rPr><w:rFonts w:hint=\"eastAsia\"/></w:rPr><w:ruby><w:rubyPr>"
         "<w:rubyAlign w:val=\"distributeSpace\"/><w:hps w:val=\"10\"/>"
         "<w:hpsRaise w:val=\"18\"/><w:hpsBaseText w:val=\"21\"/><w:lid w:val=\"ja-JP\"/>"
         "</w:rubyPr><w:rt>" +
         run(guide, "<w:sz w:val=\"10\"/>") + "</w:rt><w:rubyBase>" +
         run(base, "<w:sz w:val=\"21\"/>") + "</w:rubyBase></w:ruby></w:r>";
}
inline const std::string SECTION = "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr>";

}  // namespace tessivo::testing
