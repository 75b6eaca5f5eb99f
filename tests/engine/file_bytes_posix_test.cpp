// Whole-file reads and replacing writes on POSIX: permission bits, FIFOs, symbolic links, a
// writer killed part-way and a folder without write permission.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "engine/file_bytes.h"
#include "support/temp_dir.h"

namespace tessivo {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The names in `folder` that a replacing write left behind.
std::vector<std::string> leftovers(const fs::path& folder) {
  // The prefix marks the temporary files of a replacing write, so a name found here means that one
  // was not renamed into place or removed.
  return testing::names_starting_with(folder, ".tessivo-");
}

TEST(ReadWholeFile, ReadsPermissionBitsAndRefusesAFifo) {
  TempDir dir;
  write_file(dir / "a.txt", "content");
  ASSERT_EQ(::chmod((dir / "a.txt").c_str(), 0640), 0);
  FileContent content;
  ASSERT_EQ(read_whole_file(dir / "a.txt", 100, content), ReadResult::ok);
  EXPECT_EQ(content.bytes, "content");
  // Just the permission bits are expected, without the file type bits that stat reports in the
  // same field.
  EXPECT_EQ(content.attributes.mode, 0640u);

  // The open must not wait for a writer.
  ASSERT_EQ(::mkfifo((dir / "fifo.txt").c_str(), 0600), 0);
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here, so
  // a blocking open would hang the test.
  EXPECT_EQ(read_whole_file(dir / "fifo.txt", 100, content), ReadResult::unreadable);
}

TEST(ReplaceFile, PutsANewFileInPlaceAndNeverWritesThroughALink) {
  TempDir dir;
  write_file(dir / "other.txt", "someone else's");
  platform::FileAttributes attributes;
  // An uncommon mode, so that a file left with usual creation permissions such as 0644 or 0600
  // would fail the check.
  attributes.mode = 0604;
  // Element 0 holds the seconds, compared with tv_sec below.
  attributes.access_time[0] = 1'000'000'000;
  attributes.modify_time[0] = 1'100'000'000;

  // Each case prepares what stands at the place before the write. The lambdas capture nothing, so
  // they convert to plain function pointers and get the folder as an argument.
  struct Case {
    const char* name;
    void (*make)(const TempDir& dir, const fs::path& place);
  };
  const Case cases[] = {
      {"a new file", [](const TempDir&, const fs::path&) {}},
      {"over a file", [](const TempDir&, const fs::path& place) { write_file(place, "old"); }},
      {"over a symbolic link",
       [](const TempDir& temp, const fs::path& place) {
         fs::create_symlink(temp / "other.txt", place);
       }},
      {"over a hard link",
       [](const TempDir& temp, const fs::path& place) {
         fs::create_hard_link(temp / "other.txt", place);
       }},
      {"over a read-only file",
       [](const TempDir&, const fs::path& place) {
         write_file(place, "old");
         // A rename needs write permission on the folder, not on the file it replaces, so this
         // file must not stop the write.
         fs::permissions(place, fs::perms::owner_read);
       }},
  };
  for (const Case& c : cases) {
    const fs::path place = dir / "out" / c.name;
    fs::create_directories(place.parent_path());
    c.make(dir, place);
    // The case is prepared once, so the second round writes over the file that the first one put
    // there.
    for (const bool keep_modify_time : {true, false}) {
      replace_file(place, "new bytes", attributes, keep_modify_time);
      EXPECT_FALSE(fs::is_symlink(place)) << c.name;
      // Looked at before reading, which may move the access time.
      struct stat info {};
      ASSERT_EQ(::stat(place.c_str(), &info), 0);
      EXPECT_EQ(read_file(place), "new bytes") << c.name;
      EXPECT_EQ(info.st_mode & 07777, 0604u) << c.name;
      // A new file has one name. Writing into the existing hard link instead would leave the count
      // at 2 and change other.txt.
      EXPECT_EQ(info.st_nlink, 1u) << c.name;
      EXPECT_EQ(info.st_atim.tv_sec, 1'000'000'000) << c.name;
      if (keep_modify_time) {
        EXPECT_EQ(info.st_mtim.tv_sec, 1'100'000'000) << c.name;
      } else {
        // The given time lies far in the past, so a file stamped at the time of writing is later.
        // The access time, by contrast, is carried over in both rounds.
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
  // 64 MiB, so that the write lasts long enough for some of the kills to land inside it.
  const std::string new_bytes(std::size_t{64} << 20, 'n');
  write_file(place, old_bytes);
  // Kills spread over the write: written in place, the file would be cut short.
  for (int delay_ms = 1; delay_ms <= 61; delay_ms += 4) {
    // An earlier round may have finished and left the new bytes, so the old ones are put back
    // before each fork.
    write_file(place, old_bytes);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Runs in the child, which must leave through _exit: returning would carry on with the test
      // program a second time.
      replace_file(place, new_bytes, {0644, {0, 0}, {0, 0}}, false);
      ::_exit(0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    ::kill(child, SIGKILL);
    // Waiting for the child ensures that it has ended before the file is read. If it finished
    // before the signal, the new content is found whole, which the check allows.
    int status = 0;
    ::waitpid(child, &status, 0);
    const std::string now = read_file(place);
    EXPECT_TRUE(now == old_bytes || now == new_bytes)
        << "killed after " << delay_ms << " ms: " << now.size() << " bytes";
  }
}

TEST(ReplaceFile, AFolderWithoutWritePermissionLeavesThePlaceAsItWas) {
  // Permission bits do not hold root back, so the write would succeed and the expected exception
  // would not come.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  TempDir dir;
  write_file(dir / "out/a.txt", "old");
  // The folder can still be listed and entered, but no entry can be created or renamed in it, so
  // the temporary file cannot be made there.
  fs::permissions(dir / "out", fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_THROW(replace_file(dir / "out/a.txt", "new", {}, false), fs::filesystem_error);
  // Entries cannot be deleted from a folder without write permission, so it is restored before the
  // temporary folder is cleaned up.
  fs::permissions(dir / "out", fs::perms::owner_all);
  EXPECT_EQ(read_file(dir / "out/a.txt"), "old");
  EXPECT_TRUE(leftovers(dir / "out").empty());
}

}  // namespace
}  // namespace tessivo
