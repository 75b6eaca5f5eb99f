// The Windows platform layer: file identity by volume serial number and file index, times and
// the read-only attribute in both directions, and path components compared without case.
#include <gtest/gtest.h>

#include "engine/path_terms.h"
#include "engine/platform.h"
#include "file_info_win32.h"
#include "support/temp_dir.h"

namespace tessivo {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::win32_file_info;
using testing::write_file;

// Times in 2021 and 2019, in 100-nanosecond ticks since 1601, down to the last tick.
constexpr std::int64_t ACCESS_TICKS = 132'593'799'671'234'567;
// A microsecond is ten ticks, so the final digits, 7 above and 1 here, are lost in a conversion
// that passes through microseconds, and the exact comparisons below then fail.
constexpr std::int64_t WRITE_TICKS = 131'907'734'457'654'321;

// `path` with its final component in capitals.
fs::path in_capitals(const fs::path& path) {
  // Only the last name changes, so the parent still resolves as written. A path ending in a
  // separator has an empty last name and would come back without capitals.
  std::wstring name = path.filename().native();
  for (wchar_t& c : name) c = static_cast<wchar_t>(towupper(c));
  return path.parent_path() / name;
}

TEST(FileIdentity, IsTheVolumeSerialNumberAndTheFileIndex) {
  TempDir dir;
  write_file(dir / "a.txt", "a");
  write_file(dir / "b.txt", "b");
  fs::create_hard_link(dir / "a.txt", dir / "link.txt");
  const auto a = platform::file_identity(dir / "a.txt");
  const auto info = win32_file_info(dir / "a.txt");
  ASSERT_TRUE(a.has_value());
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(a->first, info->volume);
  EXPECT_EQ(a->second, info->index);

  const struct {
    const char* name;
    fs::path other;
    bool same;
  } cases[] = {
      {"a hard link", dir / "link.txt", true},
      {"the name in capitals", dir / "A.TXT", true},
      {"the folder's name in capitals", in_capitals(dir.path()) / "a.txt", true},
      {"a path with . and ..", dir / "sub/../././a.txt", true},
      {"another file", dir / "b.txt", false},
      {"the folder", dir.path(), false},
  };
  // The paths in the table are only text until the loop opens them, so the folder named by the .
  // and .. case can be made this late.
  fs::create_directory(dir / "sub");
  for (const auto& c : cases) {
    const auto other = platform::file_identity(c.other);
    // An empty result has to end the test here, because the next line dereferences it.
    ASSERT_TRUE(other.has_value()) << c.name;
    EXPECT_EQ(*other == *a, c.same) << c.name;
  }
  // A missing file gives an empty result here, while reading or applying attributes on one throws,
  // as the next test shows.
  EXPECT_FALSE(platform::file_identity(dir / "missing.txt").has_value());
}

TEST(FileAttributes, TimesAndTheReadOnlyAttributeGoBothWays) {
  TempDir dir;
  write_file(dir / "source.txt", "x");
  ASSERT_TRUE(testing::set_file_times(dir / "source.txt", ACCESS_TICKS, WRITE_TICKS));
  ASSERT_TRUE(testing::set_read_only(dir / "source.txt", true));
  const platform::FileAttributes read = platform::read_file_attributes(dir / "source.txt");
  // Compared whole rather than by one bit: a fresh file usually carries the archive attribute too,
  // and that must not reach `mode`.
  EXPECT_EQ(read.mode, std::uint32_t{FILE_ATTRIBUTE_READONLY});
  EXPECT_EQ(read.access_time[0], ACCESS_TICKS);
  EXPECT_EQ(read.modify_time[0], WRITE_TICKS);

  write_file(dir / "copy.txt", "y");
  platform::apply_file_attributes(dir / "copy.txt", read);
  auto info = win32_file_info(dir / "copy.txt");
  ASSERT_TRUE(info.has_value());
  EXPECT_TRUE(info->read_only());
  EXPECT_EQ(info->access_time, ACCESS_TICKS);
  EXPECT_EQ(info->write_time, WRITE_TICKS);

  // Applied again without the bit, to a file that is read-only by now.
  platform::FileAttributes writable = read;
  // Only the bit changes; the times are still those of `read`, so the call has to clear the
  // attribute and leave the write time exact.
  writable.mode = 0;
  platform::apply_file_attributes(dir / "copy.txt", writable);
  info = win32_file_info(dir / "copy.txt");
  ASSERT_TRUE(info.has_value());
  EXPECT_FALSE(info->read_only());
  EXPECT_EQ(info->write_time, WRITE_TICKS);

  EXPECT_THROW(platform::read_file_attributes(dir / "missing.txt"), fs::filesystem_error);
  EXPECT_THROW(platform::apply_file_attributes(dir / "missing.txt", read), fs::filesystem_error);
}

TEST(SamePathComponent, ComparesWithoutCase) {
  // The trailing space in "data " counts: the names are compared as given, not by what Windows
  // would open for them.
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"Data", "data", true},
      {"C:", "c:", true},
      {"ÄRGER.TXT", "ärger.txt", true},
      {"ΩMEGA", "ωmega", true},
      {"数据 😀", "数据 😀", true},
      {"", "", true},
      {"data", "data ", false},
      {"STRASSE", "straße", false},  // one letter to one letter only
      {"a.txt", "a.tx", false},
      {"😀", "😁", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::same_path_component(path_from_utf8(c.a), path_from_utf8(c.b)), c.same)
        << c.a << " / " << c.b;
  }
}

}  // namespace
}  // namespace tessivo
