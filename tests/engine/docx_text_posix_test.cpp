// DOCX files on POSIX: permission bits kept through a save, a folder that cannot be written,
// and python-docx reading what is written, in the body and in headers and footers (driven
// through a POSIX shell).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "docx_pieces.h"
#include "engine/docx_text.h"
#include "support/docx_builder.h"
#include "support/temp_dir.h"

namespace tessivo {
namespace {

namespace fs = std::filesystem;
using testing::cell;
using testing::make_docx_body;
using testing::para;
using testing::read_file;
using testing::row;
using testing::run;
using testing::SECTION;
using testing::table;
using testing::TempDir;
using testing::text_para;
using testing::write_file;

// Edits documents through the file functions on a POSIX system and checks the outcome from outside
// the engine: through the mode bits of the saved file, a folder closed to writing, and python-docx
// as a second reader. The python tests share one path: find an interpreter or skip, write a
// fixture, edit it, then compare what a script prints with the expected lines. file_status starts
// from a zeroed struct, so a stat that fails shows as mode 0 and not as stray memory.
struct stat file_status(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info;
}

TEST(DocxFiles, ReplaceKeepsThePermissionBits) {
  const TempDir dir;
  const fs::path path = dir / "报告.docx";
  write_file(path, make_docx_body(text_para("key and key") + SECTION));
  // Owner read and write plus group read is 0640. The mask 0777 below drops the file type bits, so
  // the comparison is about permissions alone.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(_docx_replace(path, "key", "值"), 2u);
  EXPECT_EQ(file_status(path).st_mode & 0777, 0640u);
}

TEST(DocxFiles, UnwritableFolderGivesNoResultAndKeepsTheFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  const TempDir dir;
  const fs::path path = dir / "sub" / "a.docx";
  const std::string package = make_docx_body(text_para("key"));
  write_file(path, package);
  // Read and execute without write: the package can still be reached and read, but no entry can be
  // created in the folder, so it is the save that fails.
  fs::permissions(path.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(_docx_replace(path, "key", "x"), std::nullopt);
  EXPECT_FALSE(_docx_add(path, "x", true));
  EXPECT_EQ(read_file(path), package);
}

// ---- An independent reader ----------------------------------------------------------------

// The interpreter that has python-docx, or the empty text.
std::string python_with_docx() {
  for (const char* python : {"python3", "/usr/bin/python3"}) {
    const std::string command = std::string(python) + " -c \"import docx\" 2>/dev/null";
    // Status 0 means that the import worked, not merely that the interpreter exists.
    if (std::system(command.c_str()) == 0) return python;
  }
  return {};
}

// Collects the standard output of a shell command. The exit status is dropped, so the callers add
// 2>&1: a Python traceback then lands in the compared text.
std::string run_command(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    out.append(buffer, got);
  }
  ::pclose(pipe);
  return out;
}

TEST(DocxFiles, PythonDocxReadsWhatWeWrite) {
  const std::string python = python_with_docx();
  if (python.empty()) GTEST_SKIP() << "python-docx is not installed";
  const TempDir dir;
  const fs::path path = dir / "checked.docx";
  write_file(
      path,
      make_docx_body(para(run("Hel", "<w:b/>") + run("lo there", "<w:i/>")) + text_para("second") +
                     table(row(cell(text_para("ce") + text_para("ll")) +
                               cell(text_para("hello"), "<w:gridSpan w:val=\"1\"/>"))) +
                     SECTION));
  // "Hello there" is split as "Hel" and "lo there", so one hit spans two runs and gives "Hey", a
  // tab and "you there". The other hit is "hello" in the second cell.
  ASSERT_EQ(_docx_replace(path, "llo", "y\tyou"), 2u);
  // The first cell reads "ce", a break, "ll". The match takes the paragraph break with it, so the
  // two paragraphs become one that reads "cEl".
  ASSERT_EQ(_docx_replace(path, "e\nl", "E"), 1u);
  ASSERT_TRUE(_docx_add(path, "end", false));  // after the table: a paragraph of its own
  const std::string script =
      "import docx, sys\n"
      "d = docx.Document(sys.argv[1])\n"
      "for p in d.paragraphs: print('P|' + p.text.replace('\\t', '<TAB>'))\n"
      "for t in d.tables:\n"
      "  for r in t.rows:\n"
      "    for c in r.cells: print('C|' + c.text.replace('\\t', '<TAB>').replace('\\n', '<LF>'))\n";
  write_file(dir / "read.py", script);
  const std::string out =
      run_command(python + " " + (dir / "read.py").string() + " " + path.string() + " 2>&1");
  EXPECT_EQ(out,
            "P|Hey<TAB>you there\n"
            "P|second\n"
            "P|end\n"
            "C|cEl\n"
            "C|hey<TAB>you\n");
  EXPECT_EQ(_docx_get_text(path), "Hey\tyou there\nsecond\nend\ncEl\nhey\tyou");
}

// The headers and footers python-docx finds, one line each (see docx_sections.py).
std::string python_sections(const std::string& python, const fs::path& document) {
  const fs::path script = fs::path(__FILE__).parent_path() / "docx_sections.py";
  return run_command("PYTHONIOENCODING=utf-8 " + python + " '" + script.string() + "' '" +
                     document.string() + "' 2>&1");
}

TEST(DocxFiles, PythonDocxReadsReplacedHeadersAndFooters) {
  const std::string python = python_with_docx();
  if (python.empty()) GTEST_SKIP() << "python-docx is not installed";
  const TempDir dir;
  const fs::path path = dir / "sections.docx";
  testing::StorySection first;
  first.body = text_para("Body Acme Corp");
  first.header = para(run("Header ", "<w:b/>") + run("Acme", "<w:i/>") + run(" Corp"));
  first.first_header = text_para("First Acme Corp");
  first.footer = text_para("Footer Acme Corp") + text_para("page");
  testing::StorySection second;
  second.body = text_para("Second");
  second.header = text_para("Header two Acme Corp");
  second.footer = text_para("Footer two Acme Corp");
  write_file(path, testing::make_story_docx({first, second}));
  const std::string before = python_sections(python, path);
  ASSERT_EQ(before,
            "0 header Header Acme Corp\n"
            "0 first First Acme Corp\n"
            "0 footer Footer Acme Corp|page\n"
            "1 header Header two Acme Corp\n"
            "1 footer Footer two Acme Corp\n");
  // Six hits: the first body, its header split over three runs, its first-page header and its
  // footer, then the second section's header and footer.
  ASSERT_EQ(_docx_replace(path, "Acme Corp", "贝塔公司", DocxParts::all), 6u);
  EXPECT_EQ(python_sections(python, path),
            "0 header Header 贝塔公司\n"
            "0 first First 贝塔公司\n"
            "0 footer Footer 贝塔公司|page\n"
            "1 header Header two 贝塔公司\n"
            "1 footer Footer two 贝塔公司\n");
}

}  // namespace
}  // namespace tessivo
