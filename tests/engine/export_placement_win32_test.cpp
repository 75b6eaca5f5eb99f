// Exported copies on Windows: the read-only attribute and the times carried to the copy and its
// backup, earlier read-only copies overwritten, and placement with drive letters and names
// that differ only in case.
#include <gtest/gtest.h>

#include "engine/export_placement.h"
#include "engine/path_terms.h"
#include "file_info_win32.h"
#include "support/temp_dir.h"

namespace tessivo {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::win32_file_info;
using testing::write_file;

constexpr std::int64_t ACCESS_TICKS = 132'593'799'671'234'567;
constexpr std::int64_t WRITE_TICKS = 131'907'734'457'654'321;

std::string display(const fs::path& path) { return display_path(path); }

TEST(PrepareOutputFile, CopiesContentReadOnlyAttributeAndTimesWithBackup) {
  TempDir dir;
  const fs::path src = dir / "proj/a/b.txt";
  write_file(src, "content 内容");
  ASSERT_TRUE(testing::set_read_only(src, true));

  const std::string out = display(dir / "proj_处理结果");
  // The second time, the read-only copies of the first stand in the way.
  for (int round = 1; round <= 2; ++round) {
    // Set each time: reading the source moves its access time.
    ASSERT_TRUE(testing::set_file_times(src, ACCESS_TICKS, WRITE_TICKS));
    const fs::path target = _prepare_output_file(src, dir / "proj", true, out, {});
    EXPECT_EQ(target, dir / "proj_处理结果/a/b.txt");
    for (const fs::path& copy : {target, backup_path_for(target)}) {
      const auto info = win32_file_info(copy);  // before reading, which moves the access time
      ASSERT_TRUE(info.has_value()) << display(copy);
      EXPECT_EQ(read_file(copy), "content 内容") << display(copy);
      EXPECT_TRUE(info->read_only()) << display(copy) << ", round " << round;
      EXPECT_EQ(info->write_time, WRITE_TICKS) << display(copy) << ", round " << round;
      EXPECT_EQ(info->access_time, ACCESS_TICKS) << display(copy) << ", round " << round;
    }
  }
}

TEST(WriteOutputFile, AChangedCopyKeepsTheReadOnlyAttributeButGetsANewTime) {
  TempDir dir;
  write_file(dir / "proj/a.txt", "as read");
  FileContent read;
  read.bytes = "as read";
  read.attributes.mode = FILE_ATTRIBUTE_READONLY;
  read.attributes.access_time[0] = ACCESS_TICKS;
  read.attributes.modify_time[0] = WRITE_TICKS;
  const fs::path target = _write_output_file(dir / "proj/a.txt", dir / "proj", true,
                                             display(dir / "out"), {}, read, "changed", true);
  const auto copy = win32_file_info(target);
  const auto backup = win32_file_info(backup_path_for(target));
  ASSERT_TRUE(copy.has_value() && backup.has_value());
  EXPECT_TRUE(copy->read_only());
  EXPECT_GT(copy->write_time, WRITE_TICKS);
  EXPECT_TRUE(backup->read_only());
  EXPECT_EQ(backup->write_time, WRITE_TICKS);
  EXPECT_EQ(read_file(target), "changed");
  EXPECT_EQ(read_file(backup_path_for(target)), "as read");
}

TEST(DefaultOutputDir, DriveLettersAndCase) {
  const struct {
    std::string root;
    std::vector<fs::path> dropped;
    std::string expected;
  } cases[] = {
      {"C:\\nonexistent\\proj", {}, "C:\\nonexistent\\proj_处理结果"},
      {"C:\\", {}, "C:\\_处理结果"},
      {"c:/nonexistent/proj/", {}, "c:\\nonexistent\\proj_处理结果"},
      // Folders that differ only in case are one folder: the first spelling names it.
      {"C:\\nonexistent",
       {"C:\\nonexistent\\Data\\a.txt", "c:\\NONEXISTENT\\data\\b.txt"},
       "C:\\nonexistent\\Data\\拖入文件_处理结果"},
      // Files on two drives share no folder; the root is no folder either, so its parent.
      {"C:\\nonexistent\\proj",
       {"C:\\nonexistent\\a.txt", "Z:\\nonexistent\\b.txt"},
       "C:\\nonexistent\\拖入文件_处理结果"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_default_output_dir(c.root, c.dropped), c.expected) << c.root;
  }
}

TEST(OutputTargetPath, DriveLettersAndCase) {
  const struct {
    fs::path src;
    fs::path root;
    std::string output;
    std::vector<fs::path> dropped;
    std::string expected;
  } cases[] = {
      {"c:\\DATA\\proj\\a\\b.txt", "C:\\data\\Proj", "D:\\out", {}, "D:\\out\\a\\b.txt"},
      {"C:/data/proj/a/b.txt", "c:\\data\\proj", "D:/out/", {}, "D:\\out\\a\\b.txt"},
      {"Z:\\data\\proj\\b.txt", "C:\\data\\proj", "D:\\out", {}, "D:\\out\\b.txt"},
      {"c:\\data\\SUB\\b.txt",
       "C:\\data",
       "D:\\o",
       {"C:\\Data\\a.txt", "c:\\data\\sub\\b.txt"},
       "D:\\o\\SUB\\b.txt"},
      // No common folder across drives: the root is the base, and what lies outside it keeps
      // only its name.
      {"Z:\\x\\b.txt", "C:\\x", "D:\\o", {"C:\\x\\a.txt", "Z:\\x\\b.txt"}, "D:\\o\\b.txt"},
      {"C:\\x\\sub\\a.txt",
       "C:\\x",
       "D:\\o",
       {"C:\\x\\sub\\a.txt", "Z:\\x\\b.txt"},
       "D:\\o\\sub\\a.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(display(_get_output_target_path(c.src, c.root, c.output, c.dropped)), c.expected)
        << display(c.src);
  }
}

}  // namespace
}  // namespace tessivo
