// Resolving export folders through links, the export-folder conflict, and the characters no
// exported file can store.
#include "engine/job_checks.h"

#include <gtest/gtest.h>

#include "engine/path_terms.h"
#include "support/temp_dir.h"

namespace tessivo {
namespace {

using testing::TempDir;
using testing::write_file;

// A temporary tree of plain folders (the same tree with links in it is in
// job_checks_posix_test.cpp):
//   real/src/{a.txt, docs/, keep/}   real/other/deep/   real/src_处理结果/
class ExportFolderChecks : public ::testing::Test {
 protected:
  // GoogleTest makes a new fixture for each test, so files that one test adds to the tree are not
  // seen by another.
  void SetUp() override {
    // The system's temporary folder may itself be reached through a link. Resolved paths are
    // compared with paths under this base, so they would differ if the link were left in.
    base_ = fs::canonical(dir_.path());
    write_file(base_ / "real/src/a.txt", "x");
    fs::create_directories(base_ / "real/src/docs");
    fs::create_directories(base_ / "real/src/keep");
    fs::create_directories(base_ / "real/other/deep");
    // Goes through at() because of the non-ASCII name: a narrow literal given straight to fs::path
    // is read in the native encoding, which need not be UTF-8 on Windows.
    fs::create_directories(at("real/src_处理结果"));
  }
  fs::path at(std::string_view relative) const { return base_ / path_from_utf8(relative); }

  TempDir dir_;
  fs::path base_;  // the temporary folder with its own links resolved
};

// Dots, doubled separators and a trailing slash disappear, and a missing folder followed by ".."
// cancels out. Parts that do not exist yet must survive, since an export folder is often checked
// before it is made.
TEST_F(ExportFolderChecks, ResolvedPathOfPlainFolders) {
  const struct {
    std::string path;
    std::string expected;
  } cases[] = {
      {"real/src/keep", "real/src/keep"},
      {"real/./src//keep/", "real/src/keep"},
      {"real/src/new/deeper", "real/src/new/deeper"},  // not there yet: kept as written
      {"real/missing/../src/keep", "real/src/keep"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolved_path(at(c.path)), at(c.expected)) << c.path;
  }
}

TEST_F(ExportFolderChecks, ResolvedPathOfARelativePath) {
  // A relative path is taken from the current folder, and "relative/.." cancels out, leaving "x".
  // The current folder is made canonical for the same reason as the base of the fixture.
  EXPECT_EQ(resolved_path(fs::path("relative/../x")), fs::canonical(fs::current_path()) / "x");
}

// A folder lies within itself, and the direction matters: "real/src" is not within
// "real/src/keep". Comparing plain text prefixes would wrongly put "real/src_处理结果" inside
// "real/src"; whole components keep them apart.
TEST_F(ExportFolderChecks, LiesWithinComparesResolvedComponents) {
  const struct {
    std::string inner;
    std::string outer;
    bool expected;
  } cases[] = {
      {"real/src", "real/src", true},
      {"real/src/keep", "real/src", true},
      {"real/src/keep/new", "real/src", true},
      {"real/src/../src/keep", "real/src", true},
      {"real/src", "real/src/keep", false},
      {"real/src_处理结果", "real/src", false},  // a name that starts like the folder's
      {"real/other/deep", "real/src", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lies_within(at(c.inner), at(c.outer)), c.expected) << c.inner << " in " << c.outer;
  }
}

TEST_F(ExportFolderChecks, ExportFolderConflictInFolderMode) {
  const struct {
    std::string root;
    std::string output;
    bool conflict;
  } cases[] = {
      {"real/src", "real/src", true},
      {"real/src", "real/src/keep", true},
      {"real/src", "real/src/not/yet", true},
      {"real/src", "real/other/../src/keep", true},
      {"real/src", "real/src_处理结果", false},
      {"real/src", "real/other/../src_处理结果", false},
      {"real/src", "real", false},
  };
  for (const auto& c : cases) {
    // The empty list of dropped files selects folder mode, where only an export folder at or below
    // the root conflicts. "real" is accepted although it contains the sources.
    EXPECT_EQ(export_folder_conflict(at(c.root), at(c.output), {}).has_value(), c.conflict)
        << c.root << " -> " << c.output;
  }
  // The message shows resolved paths, so "real/src/./keep/" is reported as "real/src/keep".
  EXPECT_EQ(export_folder_conflict(at("real/src"), at("real/src/./keep/"), {}),
            "导出目录不能是源文件夹，也不能位于源文件夹之内，否则导出的副本会写进源文件夹。\n\n"
            "源文件夹：" +
                display_path(at("real/src")) + "\n导出目录：" + display_path(at("real/src/keep")) +
                "\n\n请另选导出目录。");
}

// With dropped files the folder of each file is protected, but the default export folder inside it
// is allowed: "a_处理结果" passes where "keep" does not. That exception ends when a dropped file comes
// from inside the default folder itself.
TEST_F(ExportFolderChecks, ExportFolderConflictWithDroppedFiles) {
  // Gives the second dropped file a folder of its own, so that an export folder can conflict with
  // one file of several.
  write_file(at("real/src/docs/b.txt"), "x");
  const struct {
    std::string name;
    std::vector<std::string> dropped;
    std::string output;
    bool conflict;
  } cases[] = {
      {"one file, its default folder", {"real/src/a.txt"}, "real/src/a_处理结果", false},
      {"one file, elsewhere", {"real/src/a.txt"}, "real/other/deep", false},
      {"one file, its own folder", {"real/src/a.txt"}, "real/src", true},
      {"one file, inside its folder", {"real/src/a.txt"}, "real/src/keep", true},
      {"the file inside the export folder", {"real/src/a.txt"}, "real", true},
      {"several, their default folder",
       {"real/src/a.txt", "real/src/docs/b.txt"},
       "real/src/拖入文件_处理结果",
       false},
      {"several, the folder of one of them",
       {"real/src/a.txt", "real/src/docs/b.txt"},
       "real/src/docs",
       true},
      {"several, one dropped from inside the default folder",
       {"real/src/a.txt", "real/src/拖入文件_处理结果/a.txt"},
       "real/src/拖入文件_处理结果",
       true},
  };
  for (const auto& c : cases) {
    std::vector<fs::path> dropped;
    for (const std::string& file : c.dropped) dropped.push_back(at(file));
    // The root is passed along, yet "real/src/a_处理结果" lies under it and is accepted, so the
    // dropped files decide here. "real" conflicts because it contains the dropped file, although
    // folder mode accepts it.
    EXPECT_EQ(export_folder_conflict(at("real/src"), at(c.output), dropped).has_value(), c.conflict)
        << c.name;
  }
  // This mode has its own message, which names only the export folder and also offers to restore
  // the default.
  EXPECT_EQ(export_folder_conflict(at("real/src"), at("real/src/keep"), {at("real/src/a.txt")}),
            "导出目录位于拖入文件所在的文件夹之内，导出的副本可能覆盖那里的文件。\n\n导出目录：" +
                display_path(at("real/src/keep")) + "\n\n请另选导出目录，或点击“恢复默认”。");
}

TEST(UnstorableCharacter, RefusesInvalidUtf8AndWhatXmlCannotHold) {
  const struct {
    std::string name;
    std::string text;
    // Plain text refuses just what is not valid UTF-8. A complete surrogate sequence is named by
    // its code point, so ED BF BF is U+DFFF, while a broken sequence is named by its first byte,
    // so E4 B8 gives 0xE4.
    std::optional<std::string> for_text;  // for_docx off
    // DOCX refuses all of that, and also control characters and the non-characters U+FFFE and
    // U+FFFF. Tab, LF, CR and vertical tab are accepted.
    std::optional<std::string> for_docx;
  } cases[] = {
      {"empty", "", std::nullopt, std::nullopt},
      {"letters, CJK, emoji, U+10FFFF", "a中😀\xF4\x8F\xBF\xBF", std::nullopt, std::nullopt},
      {"tab, LF, CR and VT", "a\t\n\r\vb", std::nullopt, std::nullopt},
      {"U+FFFD and U+FFFC", "\xEF\xBF\xBD\xEF\xBF\xBC", std::nullopt, std::nullopt},
      {"form feed", "a\fb", std::nullopt, "U+000C（XML 文档不允许的控制字符）"},
      {"NUL", std::string("a\0b", 3), std::nullopt, "U+0000（XML 文档不允许的控制字符）"},
      {"U+001F", "\x1F", std::nullopt, "U+001F（XML 文档不允许的控制字符）"},
      {"U+FFFE", "\xEF\xBF\xBE", std::nullopt, "U+FFFE（XML 文档不允许的非字符）"},
      {"U+FFFF", "\xEF\xBF\xBF", std::nullopt, "U+FFFF（XML 文档不允许的非字符）"},
      {"lone high surrogate", "a\xED\xA0\x80", "U+D800（单独的代理字符，任何编码都无法保存）",
       "U+D800（单独的代理字符，任何编码都无法保存）"},
      {"lone low surrogate", "\xED\xBF\xBF", "U+DFFF（单独的代理字符，任何编码都无法保存）",
       "U+DFFF（单独的代理字符，任何编码都无法保存）"},
      {"stray byte", "ab\xFF", "字节 0xFF（无效的 UTF-8 编码）", "字节 0xFF（无效的 UTF-8 编码）"},
      {"overlong NUL", "\xC0\x80", "字节 0xC0（无效的 UTF-8 编码）",
       "字节 0xC0（无效的 UTF-8 编码）"},
      {"overlong three bytes", "\xE0\x80\xAF", "字节 0xE0（无效的 UTF-8 编码）",
       "字节 0xE0（无效的 UTF-8 编码）"},
      {"truncated at the end", "\xE4\xB8", "字节 0xE4（无效的 UTF-8 编码）",
       "字节 0xE4（无效的 UTF-8 编码）"},
      {"truncated surrogate", "\xED\xA0", "字节 0xED（无效的 UTF-8 编码）",
       "字节 0xED（无效的 UTF-8 编码）"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "字节 0xF4（无效的 UTF-8 编码）",
       "字节 0xF4（无效的 UTF-8 编码）"},
      {"lone continuation", "\x80", "字节 0x80（无效的 UTF-8 编码）",
       "字节 0x80（无效的 UTF-8 编码）"},
      // The first refused character is the one named.
      {"control before a bad byte", "\f\xFF", "字节 0xFF（无效的 UTF-8 编码）",
       "U+000C（XML 文档不允许的控制字符）"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unstorable_character(c.text, false), c.for_text) << c.name;
    // The flag can change which character is named: in "\f\xFF" plain text passes over the form
    // feed and stops at the byte 0xFF, while DOCX already stops at the form feed.
    EXPECT_EQ(unstorable_character(c.text, true), c.for_docx) << c.name;
  }
}

}  // namespace
}  // namespace tessivo
