// Default export folder, placement of exported copies, and the copy that prepares one.
#include "engine/export_placement.h"

#include <gtest/gtest.h>

#include "engine/path_terms.h"
#include "support/temp_dir.h"

namespace tessivo {
namespace {

using testing::native_separators;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Results are compared as text in the platform's own spelling, which is why the expected values
// pass through native_separators.
std::string display(const fs::path& path) { return display_path(path); }

// These paths are not expected to exist, so the results come from the text alone. Blanks and a
// closing slash around the root are dropped, and a root of nothing but blanks, even the wide
// U+3000 one, gives an empty result.
TEST(DefaultOutputDir, LexicalCases) {
  const struct {
    std::string root;
    std::vector<fs::path> dropped;
    std::string expected;
  } cases[] = {
      {"/nonexistent/proj", {}, "/nonexistent/proj_处理结果"},
      {"  /nonexistent/proj/  ", {}, "/nonexistent/proj_处理结果"},
      {" \t\u3000", {}, ""},
      {"", {"/x/a.txt"}, ""},
      {"/", {}, "/_处理结果"},
      {"/d/x", {"/d/x/report.docx"}, "/d/x/report_处理结果"},
      {"/d/x", {"/d/x/a.txt", "/d/x/sub/b.txt"}, "/d/x/拖入文件_处理结果"},
      {"/d/x", {"/d/x/a/1.txt", "/d/x/b/2.txt"}, "/d/x/拖入文件_处理结果"},
      {"/d", {"/d/x/a.txt", "rel/b.txt"}, "/拖入文件_处理结果"},  // no common path, no /d
  };
  for (const auto& c : cases) {
    // One dropped file names the folder after its stem, as report.docx gives report_处理结果. Several
    // drops share one fixed name below their common parent: a/1.txt and b/2.txt under /d/x give
    // /d/x/拖入文件_处理结果.
    EXPECT_EQ(_default_output_dir(c.root, c.dropped), native_separators(c.expected)) << c.root;
  }
}

TEST(DefaultOutputDir, FollowsWhatExistsOnDisk) {
  TempDir dir;
  write_file(dir / "notes.txt", "x");
  fs::create_directories(dir / "proj");
  // Joins a name to the temporary folder and returns it as text, for use both as a root and as an
  // expected result.
  const auto root = [&](std::string_view relative) { return display(dir / relative); };
  // An existing file as root loses its extension, so notes.txt gives notes_处理结果 beside it.
  EXPECT_EQ(_default_output_dir(root("notes.txt"), {}), root("notes_处理结果"));
  EXPECT_EQ(_default_output_dir(root("proj"), {}), root("proj_处理结果"));
  // Several drops without a common path fall back to the root when it is a folder, else to
  // its parent.
  const std::vector<fs::path> apart = {dir / "a.txt", "rel/b.txt"};
  // The root is an existing folder here, so the export folder goes inside it; without drops, the
  // same root gets its export folder as a sibling.
  EXPECT_EQ(_default_output_dir(root("proj"), apart), root("proj/拖入文件_处理结果"));
  EXPECT_EQ(_default_output_dir(root("notes.txt"), apart), root("拖入文件_处理结果"));
}

// The default built from the root's path as it is: nothing trimmed, and the same rules as for
// the field's text.
TEST(DefaultOutputDir, FromTheExactRootPath) {
  const struct {
    fs::path root;
    std::vector<fs::path> dropped;
    std::string expected;
  } cases[] = {
      {"/nonexistent/proj", {}, "/nonexistent/proj_处理结果"},
      {"/nonexistent/proj ", {}, "/nonexistent/proj _处理结果"},
      {" /nonexistent/ proj", {}, " /nonexistent/ proj_处理结果"},
      {"/nonexistent/proj/", {}, "/nonexistent/proj_处理结果"},
      {"", {}, ""},
      {"/", {}, "/_处理结果"},
      {"/d/x", {"/d/x/report.docx"}, "/d/x/report_处理结果"},
      {"/d/x", {"/d/x/a.txt", "/d/x/sub/b.txt"}, "/d/x/拖入文件_处理结果"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(display(_default_output_path(c.root, c.dropped)), native_separators(c.expected))
        << c.root;
  }
}

// With no drops the base is the root, so /data/proj/a/b.txt lands at a/b.txt below the export
// folder. With several drops it is their common parent, and a source outside the base keeps just
// its file name.
TEST(OutputTargetPath, MirrorsTheSourceBelowTheBase) {
  const struct {
    fs::path src;
    fs::path root;
    std::string output;
    std::vector<fs::path> dropped;
    std::string expected;
  } cases[] = {
      {"/data/proj/a/b.txt",
       "/data/proj",
       "/data/proj_处理结果",
       {},
       "/data/proj_处理结果/a/b.txt"},
      {"/data/proj/a/b.txt", "/data/proj", " /out/ ", {}, "/out/a/b.txt"},
      {"/elsewhere/c.txt", "/data/proj", "/out", {}, "/out/c.txt"},
      {"/data/x/report.docx",
       "/data/x",
       "/data/x/report_处理结果",
       {"/data/x/report.docx"},
       "/data/x/report_处理结果/report.docx"},
      {"/data/x/sub/b.txt",
       "/data/x",
       "/data/x/拖入文件_处理结果",
       {"/data/x/a.txt", "/data/x/sub/b.txt"},
       "/data/x/拖入文件_处理结果/sub/b.txt"},
      {"/data/x/sub/b.txt",
       "/data/x/sub",
       "/o",
       {"/data/x/a.txt", "/data/x/sub/b.txt"},
       "/o/sub/b.txt"},  // the base is the drops' common parent, not the root
      {"rel/b.txt", "/data", "/o", {"/data/a.txt", "rel/b.txt"}, "/o/b.txt"},
  };
  for (const auto& c : cases) {
    // The free function and an ExportPlacement built from the same arguments must agree on each
    // case, so both are checked against one expected value.
    EXPECT_EQ(display(_get_output_target_path(c.src, c.root, c.output, c.dropped)),
              native_separators(c.expected))
        << c.src;
    EXPECT_EQ(display(ExportPlacement(c.root, c.output, c.dropped).target_for(c.src)),
              native_separators(c.expected))
        << c.src;
  }
  // The suffix is added to the whole name rather than replacing the extension, so a.txt and a file
  // named plain a would get different backups.
  EXPECT_EQ(display(backup_path_for("/o/a.txt")), native_separators("/o/a.txt.bak"));
  EXPECT_EQ(display(backup_path_for("/o/README")), native_separators("/o/README.bak"));
}

TEST(ExportPlacement, OneBuiltForTheJobPlacesEveryDroppedFile) {
  const std::vector<fs::path> dropped = {"/d/x/a.txt", "/d/x/sub/b.txt", "/d/x/sub/deep/c.txt",
                                         "/elsewhere/d.txt"};
  const ExportPlacement placement("/d/root", " /o ", dropped);
  EXPECT_EQ(display(placement.base()), native_separators("/"));
  EXPECT_EQ(display(placement.output_dir()), native_separators("/o"));
  const ExportPlacement near("/d/root", "/o", {dropped.begin(), dropped.begin() + 3});
  EXPECT_EQ(display(near.base()), native_separators("/d/x"));
  const char* const expected[] = {"/o/a.txt", "/o/sub/b.txt", "/o/sub/deep/c.txt"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(display(near.target_for(dropped[i])), native_separators(expected[i])) << dropped[i];
  }
  // A file outside the base keeps only its name.
  EXPECT_EQ(display(near.target_for(dropped[3])), native_separators("/o/d.txt"));

  // The exact placement keeps the export folder as it is given, blanks and all.
  const ExportPlacement exact = ExportPlacement::exact("/d/root", " /o ", dropped);
  EXPECT_EQ(exact.output_dir(), fs::path(" /o "));
  EXPECT_EQ(display(exact.base()), native_separators("/"));
  EXPECT_EQ(display(exact.target_for(dropped[1])), native_separators(" /o /d/x/sub/b.txt"));
}

TEST(PrepareOutputFile, OverwritesEarlierCopiesAndBackups) {
  TempDir dir;
  const fs::path src = dir / "proj/a.txt";
  write_file(src, "first");
  const std::string out = display(dir / "out");
  const fs::path target = _prepare_output_file(src, dir / "proj", true, out, {});
  // The copy and the source now differ both from each other and from the first export, so the
  // content found at the end shows where it was taken from.
  write_file(target, "changed copy");
  write_file(src, "second");
  // The target depends on the paths alone, so a repeated export returns the same place instead of
  // choosing a fresh name.
  EXPECT_EQ(_prepare_output_file(src, dir / "proj", true, out, {}), target);
  EXPECT_EQ(read_file(target), "second");
  // The backup is renewed from the source as well; it keeps neither the first export nor the
  // edited copy.
  EXPECT_EQ(read_file(backup_path_for(target)), "second");
}

TEST(PrepareOutputFile, WithoutBackupWritesNoBackup) {
  TempDir dir;
  write_file(dir / "proj/a.txt", "x");
  const fs::path target =
      _prepare_output_file(dir / "proj/a.txt", dir / "proj", false, display(dir / "o"), {});
  EXPECT_TRUE(fs::exists(target));
  EXPECT_FALSE(fs::exists(backup_path_for(target)));
}

TEST(PrepareOutputFile, NeverCopiesAFileOntoItself) {
  TempDir dir;
  const fs::path src = dir / "proj/a.txt";
  write_file(src, "source");
  // The export folder is the source folder itself.
  EXPECT_THROW(_prepare_output_file(src, dir / "proj", true, display(dir / "proj"), {}),
               fs::filesystem_error);
  EXPECT_EQ(read_file(src), "source");
  // The refusal must come before the backup is written, or a stray .bak would be left beside the
  // source.
  EXPECT_FALSE(fs::exists(dir / "proj/a.txt.bak"));

  // A hard link to the source already sits where the copy goes.
  write_file(dir / "out/keep.txt", "");
  fs::create_directories(dir / "out");
  // The file served to bring the folder into being; removing it leaves out empty for the hard
  // link.
  fs::remove(dir / "out/keep.txt");
  // Both names now belong to one file although their paths differ, so comparing paths would not
  // reveal that the copy's place is the source.
  fs::create_hard_link(src, dir / "out/a.txt");
  EXPECT_THROW(_prepare_output_file(src, dir / "proj", false, display(dir / "out"), {}),
               fs::filesystem_error);
  EXPECT_EQ(read_file(src), "source");
}

TEST(WriteOutputFile, TheBackupIsTheBytesThatWereRead) {
  // The source changed on disk after the run read it: the backup must hold what the run read,
  // the copy what the run made of it.
  TempDir dir;
  write_file(dir / "proj/a.txt", "edited meanwhile");
  // Filled by hand to stand for an earlier read, with bytes that deliberately differ from those on
  // disk.
  FileContent read;
  read.bytes = "as read";
  read.attributes.mode = 0600;
  // The last two arguments are the new content and whether it differs from what was read. With
  // true, the copy takes "changed" while the backup takes read.bytes.
  const fs::path target = _write_output_file(dir / "proj/a.txt", dir / "proj", true,
                                             display(dir / "out"), {}, read, "changed", true);
  EXPECT_EQ(target, dir / "out/a.txt");
  EXPECT_EQ(read_file(dir / "out/a.txt"), "changed");
  EXPECT_EQ(read_file(dir / "out/a.txt.bak"), "as read");
  EXPECT_EQ(read_file(dir / "proj/a.txt"), "edited meanwhile");
  // With the source folder as export folder the target is the source itself, which is refused even
  // though the bytes to write are already in memory.
  EXPECT_THROW(_write_output_file(dir / "proj/a.txt", dir / "proj", true, display(dir / "proj"), {},
                                  read, "changed", true),
               fs::filesystem_error);
  EXPECT_EQ(read_file(dir / "proj/a.txt"), "edited meanwhile");
}

TEST(WriteOutputFile, BytesGivenUpAreCopiedAgainOnlyWhenUnchanged) {
  TempDir dir;
  write_file(dir / "proj/a.txt", "as read");
  FileContent read;
  read.bytes = "as read";
  read.attributes.mode = 0600;
  // Hands the bytes to the caller and leaves read.bytes empty. From here on, the original content
  // has to be read from disk again and checked against what the run read.
  EXPECT_EQ(release_bytes(read), "as read");
  EXPECT_TRUE(read.bytes.empty());
  // The file still holds what was read: the backup, and an unchanged copy, come from it.
  _write_output_file(dir / "proj/a.txt", dir / "proj", true, display(dir / "out"), {}, read,
                     "changed", true);
  EXPECT_EQ(read_file(dir / "out/a.txt"), "changed");
  EXPECT_EQ(read_file(dir / "out/a.txt.bak"), "as read");
  // With false the empty content argument is not what gets written: the copy is made from the
  // source, so same/a.txt holds "as read".
  _write_output_file(dir / "proj/a.txt", dir / "proj", false, display(dir / "same"), {}, read, "",
                     false);
  EXPECT_EQ(read_file(dir / "same/a.txt"), "as read");
  // Edited since: nothing is written that would not be what the run read.
  write_file(dir / "proj/a.txt", "as READ");
  // Caught by hand because the message matters: filesystem_error is a runtime_error too, so the
  // type alone would let an unrelated file failure pass.
  try {
    _write_output_file(dir / "proj/a.txt", dir / "proj", true, display(dir / "later"), {}, read,
                       "changed", true);
    ADD_FAILURE() << "a changed source must be refused";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), CHANGED_SINCE_READ);
  }
  // The check has to precede both writes, so neither the copy nor its backup may appear.
  EXPECT_FALSE(fs::exists(dir / "later/a.txt"));
  EXPECT_FALSE(fs::exists(dir / "later/a.txt.bak"));
}

TEST(PrepareOutputFile, ReportsFailures) {
  TempDir dir;
  write_file(dir / "proj/a/b.txt", "x");
  // A plain file with the export folder's name keeps the folders for the copy from being created.
  write_file(dir / "blocker", "a file where a folder must go");
  EXPECT_THROW(
      _prepare_output_file(dir / "proj/a/b.txt", dir / "proj", false, display(dir / "blocker"), {}),
      fs::filesystem_error);
  // Here the export folder poses no problem; the failure comes from the source, which does not
  // exist.
  EXPECT_THROW(
      _prepare_output_file(dir / "proj/missing.txt", dir / "proj", false, display(dir / "out"), {}),
      fs::filesystem_error);
}

}  // namespace
}  // namespace tessivo
