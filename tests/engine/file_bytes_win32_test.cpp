// Whole-file reads and replacing writes on Windows: times to the 100 nanoseconds, the read-only
// attribute read with the bytes and given to the new file, and a read-only file or a hard link
// standing where the new file goes.
#include <gtest/gtest.h>

#include "engine/file_bytes.h"
#include "file_info_win32.h"
#include "support/temp_dir.h"

namespace tessivo {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::win32_file_info;
using testing::write_file;

// Times in 100-nanosecond ticks. The last digits are not zero, so rounding to microseconds or
// coarser would show, and the two values differ, so swapping them would too.
constexpr std::int64_t ACCESS_TICKS = 132'593'799'671'234'567;
constexpr std::int64_t WRITE_TICKS = 131'907'734'457'654'321;

TEST(ReadWholeFile, ReadsTheReadOnlyAttributeAndTheTimes) {
  TempDir dir;
  write_file(dir / "a.txt", "content");
  // Set after the content is written, because writing would give the file a new modification time.
  ASSERT_TRUE(testing::set_file_times(dir / "a.txt", ACCESS_TICKS, WRITE_TICKS));
  ASSERT_TRUE(testing::set_read_only(dir / "a.txt", true));
  FileContent content;
  ASSERT_EQ(read_whole_file(dir / "a.txt", 100, content), ReadResult::ok);
  EXPECT_EQ(content.bytes, "content");
  // Equality, not a bit test: other attributes that Windows sets, such as the archive flag on new
  // files, must not come through in mode.
  EXPECT_EQ(content.attributes.mode, std::uint32_t{FILE_ATTRIBUTE_READONLY});
  EXPECT_EQ(content.attributes.access_time[0], ACCESS_TICKS);
  EXPECT_EQ(content.attributes.modify_time[0], WRITE_TICKS);

  write_file(dir / "b.txt", "content");
  ASSERT_EQ(read_whole_file(dir / "b.txt", 100, content), ReadResult::ok);
  // The same object is reused, so this also shows that the read-only flag and mode of the first
  // file do not linger.
  EXPECT_EQ(content.attributes.mode, 0u);
}

TEST(ReplaceFile, PutsANewFileInPlaceWithItsAttributesAndNeverWritesThroughALink) {
  TempDir dir;
  write_file(dir / "other.txt", "someone else's");
  // The lambdas below capture nothing, so they fit a plain function pointer and receive the
  // temporary folder as an argument.
  struct Case {
    const char* name;
    void (*make)(const TempDir& dir, const fs::path& place);
  };
  const Case cases[] = {
      {"a new file", [](const TempDir&, const fs::path&) {}},
      {"over a file", [](const TempDir&, const fs::path& place) { write_file(place, "old"); }},
      {"over a hard link",
       [](const TempDir& temp, const fs::path& place) {
         fs::create_hard_link(temp / "other.txt", place);
       }},
      {"over a read-only file",
       [](const TempDir&, const fs::path& place) {
         write_file(place, "old");
         // ASSERT_TRUE leaves just this lambda: a failure is recorded, but the loop still goes on
         // to the write.
         ASSERT_TRUE(testing::set_read_only(place, true));
       }},
  };
  for (const Case& c : cases) {
    for (const bool read_only : {false, true}) {
      platform::FileAttributes attributes;
      attributes.mode = read_only ? FILE_ATTRIBUTE_READONLY : 0;
      attributes.access_time[0] = ACCESS_TICKS;
      attributes.modify_time[0] = WRITE_TICKS;
      for (const bool keep_modify_time : {true, false}) {
        // The label is also the file name, as in "over a hard link, read-only, times kept". Each
        // combination so gets a place of its own, and make never meets a file from an earlier one.
        const std::string label = std::string(c.name) + (read_only ? ", read-only" : "") +
                                  (keep_modify_time ? ", times kept" : "");
        const fs::path place = dir / "out" / label;
        fs::create_directories(place.parent_path());
        c.make(dir, place);
        replace_file(place, "new bytes", attributes, keep_modify_time);
        // Looked at before reading, which may move the access time.
        const auto info = win32_file_info(place);
        ASSERT_TRUE(info.has_value()) << label;
        EXPECT_EQ(read_file(place), "new bytes") << label;
        EXPECT_EQ(info->read_only(), read_only) << label;
        // other.txt is the second name in the hard link case. A count of 1 shows that the place
        // holds a separate new file rather than the shared one.
        EXPECT_EQ(info->links, 1u) << label;
        EXPECT_EQ(info->access_time, ACCESS_TICKS) << label;
        if (keep_modify_time) {
          EXPECT_EQ(info->write_time, WRITE_TICKS) << label;
        } else {
          // The given write time is long past, so a file stamped when it was written is later; the
          // access time is expected to be carried over either way.
          EXPECT_GT(info->write_time, WRITE_TICKS) << label;
        }
        // A second write over what the first left, read-only or not.
        replace_file(place, "newer bytes", attributes, keep_modify_time);
        EXPECT_EQ(read_file(place), "newer bytes") << label;
      }
    }
    // Checked after the four combinations of a case, since the hard link case ties a new name to
    // this file in each of them.
    EXPECT_EQ(read_file(dir / "other.txt"), "someone else's") << c.name;
  }
  // The temporary files share this prefix and are made in the folder of the place, so an empty
  // list means that every write cleaned up after itself.
  EXPECT_TRUE(testing::names_starting_with(dir / "out", ".tessivo-").empty());
}

}  // namespace
}  // namespace tessivo
