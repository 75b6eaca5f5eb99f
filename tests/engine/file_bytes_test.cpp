// Whole-file reads with their attributes and the size limit, and the write that puts a new file
// in place through a temporary file.
#include "engine/file_bytes.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/temp_dir.h"

namespace tessivo {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The names in `folder` that a replacing write left behind.
std::vector<std::string> leftovers(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".tessivo-")) names.push_back(name);
  }
  return names;
}

TEST(ReadWholeFile, ReadsBytesAndAttributesOrSaysWhy) {
  TempDir dir;
  write_file(dir / "a.txt", "content");
  ASSERT_EQ(::chmod((dir / "a.txt").c_str(), 0640), 0);
  FileContent content;
  ASSERT_EQ(read_whole_file(dir / "a.txt", 100, content), ReadResult::ok);
  EXPECT_EQ(content.bytes, "content");
  EXPECT_EQ(content.attributes.mode, 0640u);

  // A file of exactly the limit is read; one byte more is too large, and is not read at all
  // (the sparse file below would take a gigabyte to read).
  EXPECT_EQ(read_whole_file(dir / "a.txt", 7, content), ReadResult::ok);
  EXPECT_EQ(read_whole_file(dir / "a.txt", 6, content), ReadResult::too_large);
  write_file(dir / "huge.txt", "");
  fs::resize_file(dir / "huge.txt", FILE_SIZE_LIMIT + 1);
  FileContent huge;
  EXPECT_EQ(read_whole_file(dir / "huge.txt", FILE_SIZE_LIMIT, huge), ReadResult::too_large);
  EXPECT_TRUE(huge.bytes.empty());

  ASSERT_EQ(::mkfifo((dir / "fifo.txt").c_str(), 0600), 0);
  fs::create_directory(dir / "folder.txt");
  for (const char* name : {"missing.txt", "fifo.txt", "folder.txt"}) {
    EXPECT_EQ(read_whole_file(dir / name, 100, content), ReadResult::unreadable) << name;
  }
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

TEST(ReplaceFile, PutsANewFileInPlaceAndNeverWritesThroughALink) {
  TempDir dir;
  write_file(dir / "other.txt", "someone else's");
  platform::FileAttributes attributes;
  attributes.mode = 0604;
  attributes.access_time[0] = 1'000'000'000;
  attributes.modify_time[0] = 1'100'000'000;

  struct Case {
    const char* name;
    void (*make)(const TempDir& dir, const fs::path& place);
  };
  const Case cases[] = {
      {"a new file", [](const TempDir&, const fs::path&) {}},
      {"over a file", [](const TempDir&, const fs::path& place) { write_file(place, "old"); }},
      {"over a symbolic link",
       [](const TempDir& temp, const fs::path& place) { fs::create_symlink(temp / "other.txt", place); }},
      {"over a hard link",
       [](const TempDir& temp, const fs::path& place) { fs::create_hard_link(temp / "other.txt", place); }},
      {"over a read-only file",
       [](const TempDir&, const fs::path& place) {
         write_file(place, "old");
         fs::permissions(place, fs::perms::owner_read);
       }},
  };
  for (const Case& c : cases) {
    const fs::path place = dir / "out" / c.name;
    fs::create_directories(place.parent_path());
    c.make(dir, place);
    for (const bool keep_modify_time : {true, false}) {
      replace_file(place, "new bytes", attributes, keep_modify_time);
      EXPECT_FALSE(fs::is_symlink(place)) << c.name;
      // Looked at before reading, which may move the access time.
      struct stat info {};
      ASSERT_EQ(::stat(place.c_str(), &info), 0);
      EXPECT_EQ(read_file(place), "new bytes") << c.name;
      EXPECT_EQ(info.st_mode & 07777, 0604u) << c.name;
      EXPECT_EQ(info.st_nlink, 1u) << c.name;
      EXPECT_EQ(info.st_atim.tv_sec, 1'000'000'000) << c.name;
      if (keep_modify_time) {
        EXPECT_EQ(info.st_mtim.tv_sec, 1'100'000'000) << c.name;
      } else {
        EXPECT_GT(info.st_mtim.tv_sec, 1'100'000'000) << c.name;
      }
    }
    EXPECT_EQ(read_file(dir / "other.txt"), "someone else's") << c.name;
  }
  EXPECT_TRUE(leftovers(dir / "out").empty());
}

TEST(ReplaceFile, AKilledWriteLeavesTheOldFileOrTheNewOneWhole) {
  TempDir dir;
  const fs::path place = dir / "a.txt";
  const std::string old_bytes = "the old copy";
  const std::string new_bytes(std::size_t{64} << 20, 'n');
  write_file(place, old_bytes);
  // Kills spread over the write: written in place, the file would be cut short.
  for (int delay_ms = 1; delay_ms <= 61; delay_ms += 4) {
    write_file(place, old_bytes);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      replace_file(place, new_bytes, {0644, {0, 0}, {0, 0}}, false);
      ::_exit(0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    const std::string now = read_file(place);
    EXPECT_TRUE(now == old_bytes || now == new_bytes)
        << "killed after " << delay_ms << " ms: " << now.size() << " bytes";
  }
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
  if (::geteuid() != 0) {
    fs::permissions(dir / "out", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_THROW(replace_file(dir / "out/a.txt", "new", {}, false), fs::filesystem_error);
    fs::permissions(dir / "out", fs::perms::owner_all);
    EXPECT_EQ(read_file(dir / "out/a.txt"), "old");
  }
}

}  // namespace
}  // namespace tessivo
