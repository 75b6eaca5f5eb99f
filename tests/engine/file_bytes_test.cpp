// Whole-file reads and the size limit, the content fingerprint, and the write that puts a new
// file in place through a temporary file. What differs by platform (attributes, links, a killed
// writer) is in file_bytes_posix_test.cpp and file_bytes_win32_test.cpp.
#include "engine/file_bytes.h"

#include <gtest/gtest.h>

#include "engine/stop_point.h"
#include "support/temp_dir.h"

namespace tessivo {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The names in `folder` that a replacing write left behind.
std::vector<std::string> leftovers(const fs::path& folder) {
  return testing::names_starting_with(folder, ".tessivo-");
}

TEST(ReadWholeFile, ReadsBytesOrSaysWhy) {
  TempDir dir;
  write_file(dir / "a.txt", "content");
  FileContent content;
  ASSERT_EQ(read_whole_file(dir / "a.txt", 100, content), ReadResult::ok);
  EXPECT_EQ(content.bytes, "content");

  // A file of exactly the limit is read; one byte more is too large, and is not read at all
  // (the sparse file below would take a gigabyte to read).
  EXPECT_EQ(read_whole_file(dir / "a.txt", 7, content), ReadResult::ok);
  EXPECT_EQ(read_whole_file(dir / "a.txt", 6, content), ReadResult::too_large);
  write_file(dir / "huge.txt", "");
  fs::resize_file(dir / "huge.txt", FILE_SIZE_LIMIT + 1);
  FileContent huge;
  EXPECT_EQ(read_whole_file(dir / "huge.txt", FILE_SIZE_LIMIT, huge), ReadResult::too_large);
  EXPECT_TRUE(huge.bytes.empty());

  fs::create_directory(dir / "folder.txt");
  for (const char* name : {"missing.txt", "folder.txt"}) {
    EXPECT_EQ(read_whole_file(dir / name, 100, content), ReadResult::unreadable) << name;
  }
}

TEST(ReadWholeFile, AStopIsHonouredBetweenSlicesOfALargeFile) {
  TempDir dir;
  write_file(dir / "small.txt", "small");
  write_file(dir / "large.txt", std::string(2 * STOP_CHECK_BYTES + 1, 'x'));
  StopFlag stop;
  stop.set();
  const StopScope scope(stop);
  FileContent content;
  // A file read in one slice is read whole; a larger one gives way after its first slice.
  EXPECT_EQ(read_whole_file(dir / "small.txt", FILE_SIZE_LIMIT, content), ReadResult::ok);
  EXPECT_EQ(content.bytes, "small");
  EXPECT_THROW(read_whole_file(dir / "large.txt", FILE_SIZE_LIMIT, content), JobStopped);
  EXPECT_THROW(read_file_bytes(dir / "large.txt"), JobStopped);
}

TEST(ContentHasher, DoesNotDependOnHowTheContentIsSplit) {
  std::string content;
  for (int i = 0; content.size() < 300000; ++i) content += std::to_string(i * 7919) + "\n";
  const std::uint64_t whole = content_hash(content);
  for (const std::size_t piece : {1u, 1000u, 65535u, 65536u, 65537u, 200000u}) {
    ContentHasher hasher;
    for (std::size_t at = 0; at < content.size(); at += piece) {
      hasher.add(std::string_view(content).substr(at, piece));
    }
    EXPECT_EQ(hasher.value(), whole) << "pieces of " << piece;
  }
  // One byte changed, one byte more or less: another value.
  std::string changed = content;
  changed[123456] ^= 1;
  EXPECT_NE(content_hash(changed), whole);
  EXPECT_NE(content_hash(content + '\0'), whole);
  EXPECT_NE(content_hash(std::string_view(content).substr(1)), whole);
}

TEST(ReplaceFile, AFailureLeavesThePlaceAsItWasAndNoTemporaryFile) {
  TempDir dir;
  write_file(dir / "out/a.txt", "old");
  // A folder standing at the place cannot be replaced by a file.
  fs::create_directories(dir / "out/folder");
  write_file(dir / "out/folder/inside.txt", "kept");
  EXPECT_THROW(replace_file(dir / "out/folder", "new", {}, false), fs::filesystem_error);
  EXPECT_EQ(read_file(dir / "out/folder/inside.txt"), "kept");
  // A place whose folder is missing.
  EXPECT_THROW(replace_file(dir / "missing/a.txt", "new", {}, false), fs::filesystem_error);
  EXPECT_EQ(read_file(dir / "out/a.txt"), "old");
  EXPECT_TRUE(leftovers(dir / "out").empty());
}

}  // namespace
}  // namespace tessivo
