// Exported copies on POSIX: permission bits and nanosecond times carried over, and symbolic
// links on the way to a copy or standing where it goes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/export_placement.h"
#include "engine/path_terms.h"
#include "support/temp_dir.h"

namespace tessivo {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The export functions take the output folder as text while the tests build it as a path, so this
// turns one into the other.
std::string display(const fs::path& path) { return display_path(path); }

struct stat stat_of(const fs::path& path) {
  struct stat info {};
  // stat follows symbolic links, so this describes the file a link leads to. EXPECT is used
  // because ASSERT cannot leave a function that returns a value; after a failure the zeroed struct
  // is returned.
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info;
}

// Names that are bytes but not UTF-8 (Latin-1, GBK) keep their bytes in the default export
// folder: it is never made from the \xNN text they are shown with.
TEST(DefaultOutputDir, KeepsTheBytesOfNamesThatAreNotUtf8) {
  TempDir dir;
  fs::create_directories(dir / "caf\xE9");
  write_file(dir / "r\xE9sum\xE9.txt", "x");
  const struct {
    fs::path root;
    std::vector<fs::path> dropped;
    fs::path expected;
  } cases[] = {
      {dir / "caf\xE9", {}, dir / "caf\xE9_处理结果"},
      {dir / "r\xE9sum\xE9.txt", {}, dir / "r\xE9sum\xE9_处理结果"},
      {dir / "gone\xFF", {}, dir / "gone\xFF_处理结果"},
      {dir / "caf\xE9", {dir / "caf\xE9/\xD6\xD0.txt"}, dir / "caf\xE9/\xD6\xD0_处理结果"},
      {dir.path(),
       {dir / "caf\xE9/a.txt", dir / "caf\xE9/sub/b.txt"},
       dir / "caf\xE9/拖入文件_处理结果"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_default_output_path(c.root, c.dropped).native(), c.expected.native())
        << path_display_text(c.root);
  }
  // The field's text form of the same default is its display text.
  EXPECT_EQ(_default_output_dir(path_to_utf8(dir / "caf\xE9"), {}),
            display(dir.path()) + "/caf\\xE9_处理结果");
}

TEST(PrepareOutputFile, CopiesContentModeAndTimesWithBackup) {
  TempDir dir;
  const fs::path src = dir / "proj/a/b.txt";
  write_file(src, "content 内容");
  ASSERT_EQ(::chmod(src.c_str(), 0640), 0);
  // utimensat takes the access time first, then the modification time. They are set after the
  // content is written, since writing would move the modification time.
  const struct timespec times[2] = {{1'000'000'000, 123}, {1'100'000'000, 456}};
  ASSERT_EQ(::utimensat(AT_FDCWD, src.c_str(), times, 0), 0);

  const std::string out = display(dir / "proj_处理结果");
  const fs::path target = _prepare_output_file(src, dir / "proj", true, out, {});
  EXPECT_EQ(target, dir / "proj_处理结果/a/b.txt");
  for (const fs::path& copy : {target, backup_path_for(target)}) {
    const struct stat info = stat_of(copy);  // before reading, which moves the access time
    EXPECT_EQ(read_file(copy), "content 内容") << copy;
    EXPECT_EQ(info.st_mode & 07777, 0640u) << copy;
    EXPECT_EQ(info.st_mtim.tv_sec, 1'100'000'000) << copy;
    EXPECT_EQ(info.st_mtim.tv_nsec, 456) << copy;
    EXPECT_EQ(info.st_atim.tv_sec, 1'000'000'000) << copy;
  }
}

TEST(PrepareOutputFile, NeverCopiesAFileOntoItselfThroughALinkedFolder) {
  TempDir dir;
  const fs::path src = dir / "proj/a.txt";
  write_file(src, "source");
  // The export folder reaches the source folder through a symbolic link.
  fs::create_directory_symlink(dir / "proj", dir / "link");
  // The copy would go to link/a.txt, which is proj/a.txt under another name. The two paths differ
  // as text, so the refusal has to come from the files' identity.
  EXPECT_THROW(_prepare_output_file(src, dir / "proj", false, display(dir / "link"), {}),
               fs::filesystem_error);
  EXPECT_EQ(read_file(src), "source");
}

TEST(PrepareOutputFile, ReplacesALinkInsteadOfWritingThroughIt) {
  TempDir dir;
  write_file(dir / "proj/a.txt", "source");
  write_file(dir / "other.txt", "unrelated");
  fs::create_directories(dir / "out");
  fs::create_symlink(dir / "other.txt", dir / "out/a.txt");
  const fs::path target =
      _prepare_output_file(dir / "proj/a.txt", dir / "proj", false, display(dir / "out"), {});
  // is_symlink looks at the entry itself, so it tells a real file from a link that leads to one
  // with the right content.
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_EQ(read_file(target), "source");
  EXPECT_EQ(read_file(dir / "other.txt"), "unrelated");
}

}  // namespace
}  // namespace tessivo
