// The jobs over sources that are not plain files, or that change under them: FIFOs, sockets,
// device links, folder loops, sources that vanish or change between the scan and the run, a
// root that disappears while it is listed, and read-only sources run by an ordinary user.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "engine/export_placement.h"
#include "engine/file_bytes.h"
#include "engine/path_terms.h"
#include "engine/run_job.h"
#include "engine/scan_job.h"
#include "engine/source_work.h"
#include "engine/target_selection.h"
#include "job_run.h"
#include "support/temp_dir.h"

namespace tessivo {
namespace {

namespace fs = std::filesystem;
using testing::checked_run;
using testing::docx_with;
using testing::JobRun;
using testing::read_file;
using testing::run_job;
using testing::settings_for;
using testing::snapshot;
using testing::sorted;
using testing::TempDir;
using testing::write_file;

// A listening-free UNIX socket bound at `path`; the descriptor is closed, the socket file stays.
void make_socket(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.native().size(), sizeof(address.sun_path)) << path;
  std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
  const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  ::close(fd);
  ASSERT_EQ(bound, 0) << path;
}

// A folder holding a source with a hit beside everything that is no regular file under a
// target's name: FIFOs, a socket, links to devices, a folder named like a text file, a link
// back up the tree, and a link to a file outside the folder.
struct HostileTree {
  TempDir dir;
  fs::path src = dir / "src";
  std::vector<fs::path> specials;  // what is no regular file, in the order dropped

  HostileTree() {
    write_file(src / "a.txt", "hit");
    write_file(src / "d.txt/inner.txt", "hit");  // a folder named like a text file
    write_file(src / "loop/x.txt", "hit");
    fs::create_directory_symlink("..", src / "loop/b");  // loop/b/loop/b/... if it were entered
    write_file(dir / "outside.txt", "hit outside");
    fs::create_symlink(dir / "outside.txt", src / "outside.txt");
    EXPECT_EQ(::mkfifo((src / "fifo.txt").c_str(), 0600), 0);
    specials.push_back(src / "fifo.txt");
    if (HAS_DOCX) {
      EXPECT_EQ(::mkfifo((src / "fifo.docx").c_str(), 0600), 0);
      specials.push_back(src / "fifo.docx");
    }
    make_socket(src / "s.txt");
    specials.push_back(src / "s.txt");
    for (const char* device : {"/dev/null", "/dev/zero", "/dev/urandom"}) {
      const fs::path link = src / (fs::path(device).filename().string() + ".txt");
      fs::create_symlink(device, link);
      specials.push_back(link);
    }
  }

  JobSettings settings() const {
    JobSettings settings = settings_for(src, dir / "out");
    settings.find_text = "hit";
    settings.replace_text = "changed";
    settings.operation = "replace";
    settings.backup = true;
    return settings;
  }
};

// In a folder, the walk lists regular files only (links followed): a FIFO, a socket or a
// device is never a target and is passed by without a line, as a folder named d.txt is. Links
// to folders are never entered, so a loop is walked once; a link to a file outside the folder
// is read as the file.
TEST(SpecialFiles, TheWalkListsOnlyRegularFilesAndNeverEntersALoop) {
  HostileTree tree;
  const JobSettings settings = tree.settings();
  const std::string src = display_path(tree.src);
  const JobRun scan = run_job(&_scan_worker, settings);
  EXPECT_EQ(
      sorted(scan.texts(MSG_LOG)),
      sorted({"命中：" + src + "/a.txt（1 处）", "命中：" + src + "/d.txt/inner.txt（1 处）",
              "命中：" + src + "/loop/x.txt（1 处）", "命中：" + src + "/outside.txt（1 处）"}));
  EXPECT_EQ(scan.summary.checked, 4u);

  const JobRun run = checked_run(settings, tree.src);
  EXPECT_EQ(run.summary.results.size(), 4u);
  EXPECT_EQ(read_file(tree.dir / "out/outside.txt"), "changed outside");
  EXPECT_EQ(read_file(tree.dir / "out/outside.txt.bak"), "hit outside");
  EXPECT_EQ(read_file(tree.dir / "outside.txt"), "hit outside");
  EXPECT_FALSE(fs::is_symlink(tree.dir / "out/outside.txt"));
  EXPECT_EQ(read_file(tree.dir / "out/d.txt/inner.txt"), "changed");
  EXPECT_FALSE(fs::exists(tree.dir / "out/loop/b"));
  for (const fs::path& special : tree.specials) {
    EXPECT_FALSE(fs::exists(tree.dir / "out" / special.filename())) << special;
  }
}

// Dropped, each is named in the log with why it was passed by, in scan and run alike, and
// nothing is written for it; the job goes on with the files after it.
TEST(SpecialFiles, DroppedOnesAreNamedAsNoRegularFile) {
  HostileTree tree;
  JobSettings settings = tree.settings();
  settings.dropped_file_paths = tree.specials;
  settings.dropped_file_paths.push_back(tree.src / "a.txt");
  std::vector<std::string> skipped;
  for (const fs::path& special : tree.specials) {
    skipped.push_back("跳过（不是普通文件）：" + display_path(special));
  }

  std::vector<std::string> expected = skipped;
  expected.push_back("命中：" + display_path(tree.src / "a.txt") + "（1 处）");
  EXPECT_EQ(run_job(&_scan_worker, settings).texts(MSG_LOG), expected);

  expected.back() = "已处理：" + display_path(tree.src / "a.txt") + "（已导出）";
  const JobRun run = checked_run(settings, tree.src);
  EXPECT_EQ(run.texts(MSG_LOG), expected);
  EXPECT_EQ(sorted(testing::names_starting_with(tree.dir / "out", "")),
            (std::vector<std::string>{"a.txt", "a.txt.bak"}));
}

// A source that turns into something else between the listing and the read: the read never
// blocks on a FIFO or runs on along a device, and says why it gave up.
TEST(SpecialFiles, ASourceThatBecameOneAfterTheListingIsNamed) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo.txt").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo.docx").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir / "zero.txt");
  fs::create_symlink("/dev/urandom", dir / "random.docx");
  fs::create_directories(dir / "folder.txt");
  const struct {
    const char* name;
    std::string_view reason;
  } cases[] = {
      {"fifo.txt", NOT_REGULAR_REASON},   {"fifo.docx", NOT_REGULAR_REASON},
      {"zero.txt", NOT_REGULAR_REASON},   {"random.docx", NOT_REGULAR_REASON},
      {"folder.txt", NOT_REGULAR_REASON}, {"gone.txt", MISSING_REASON},
      {"gone.docx", MISSING_REASON},
  };
  JobSettings settings = settings_for(dir.path(), dir / "out");
  settings.operation = "replace";
  settings.find_text = "hit";
  const KeywordMatcher matcher("hit", MatchOptions());
  for (const auto& c : cases) {
    const FileHits hits = _scan_hits(dir / c.name, matcher, DocxParts::body);
    EXPECT_FALSE(hits.count) << c.name;
    EXPECT_EQ(hits.reason, c.reason) << c.name;
    const SourceRead read = work_out_source(dir / c.name, settings, matcher);
    EXPECT_EQ(read.state, SourceRead::State::unreadable) << c.name;
    EXPECT_EQ(read.reason, c.reason) << c.name;
  }
}

// Between the scan and a run of the rows it found, each source that changed gets its line: a
// deleted one, one that no longer holds the keyword, one whose hits changed (exported whole as
// it now is, from the one read of it).
TEST(ChangedSources, EachChangeBetweenScanAndRunIsLogged) {
  TempDir dir;
  const fs::path src = dir / "src";
  for (const char* name : {"deleted.txt", "emptied.txt", "cut.txt", "grown.txt", "same.txt"}) {
    write_file(src / name, "hit and hit");
  }
  JobSettings settings = settings_for(src, dir / "out");
  settings.find_text = "hit";
  settings.replace_text = "new";
  settings.operation = "replace";
  settings.backup = true;
  const JobRun scan = run_job(&_scan_worker, settings);
  ASSERT_EQ(scan.summary.results.size(), 5u);
  std::vector<fs::path> rows;
  for (const ScanItem& item : scan.summary.results) rows.push_back(item.path);
  std::sort(rows.begin(), rows.end());

  fs::remove(src / "deleted.txt");
  fs::resize_file(src / "emptied.txt", 0);
  fs::resize_file(src / "cut.txt", 3);
  write_file(src / "grown.txt", "hit and hit and hit");
  settings.chosen_targets = rows;
  const JobRun run = checked_run(settings, src);
  const auto line = [&](const char* head, const char* name) {
    return head + display_path(src / name) +
           (std::string_view(head) == "已处理：" ? "（已导出）" : "");
  };
  EXPECT_EQ(run.texts(MSG_LOG),
            (std::vector<std::string>{
                line("跳过（文件不存在）：", "deleted.txt"), line("已处理：", "cut.txt"),
                line("跳过（已无命中）：", "emptied.txt"), line("已处理：", "grown.txt"),
                line("已处理：", "same.txt")}));
  std::vector<std::string> rows_written;
  for (const ScanItem& item : run.summary.results) {
    rows_written.push_back(path_to_utf8(item.path.filename()) + " " + hits_text(item));
  }
  EXPECT_EQ(sorted(rows_written), sorted({"cut.txt 1", "grown.txt 3", "same.txt 2"}));
  EXPECT_EQ(read_file(dir / "out/cut.txt"), "new");
  EXPECT_EQ(read_file(dir / "out/cut.txt.bak"), "hit");
  EXPECT_EQ(read_file(dir / "out/grown.txt"), "new and new and new");
  EXPECT_FALSE(fs::exists(dir / "out/deleted.txt"));
  EXPECT_FALSE(fs::exists(dir / "out/emptied.txt"));

  // Dropped files that are gone by the run are named too.
  settings.chosen_targets.reset();
  settings.dropped_file_paths = {src / "deleted.txt", src / "same.txt"};
  EXPECT_EQ(checked_run(settings, src).texts(MSG_LOG),
            (std::vector<std::string>{line("跳过（文件不存在）：", "deleted.txt"),
                                      line("已处理：", "same.txt")}));
}

// A large source is not held while the run works on it; its backup is copied from the file
// again. A file that changed in any way since the read gets neither a backup nor a copy.
TEST(ChangedSources, ALargeSourceChangedDuringTheRunLeavesNothing) {
  const std::string as_read = "as read, and long enough";
  const struct {
    const char* name;
    void (*change)(const fs::path&);
  } cases[] = {
      {"truncated", [](const fs::path& p) { fs::resize_file(p, 4); }},
      {"grown", [](const fs::path& p) { write_file(p, "as read, and long enough, and more"); }},
      {"edited", [](const fs::path& p) { write_file(p, "AS read, and long enough"); }},
      {"deleted", [](const fs::path& p) { fs::remove(p); }},
      {"now a FIFO",
       [](const fs::path& p) {
         fs::remove(p);
         ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
       }},
      {"now a device link",
       [](const fs::path& p) {
         fs::remove(p);
         fs::create_symlink("/dev/zero", p);
       }},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_file(dir / "proj/a.txt", as_read);
    FileContent read;
    ASSERT_EQ(read_whole_file(dir / "proj/a.txt", FILE_SIZE_LIMIT, read), ReadResult::ok);
    release_bytes(read);
    c.change(dir / "proj/a.txt");
    try {
      _write_output_file(dir / "proj/a.txt", dir / "proj", true, display_path(dir / "out"), {},
                         read, "changed", true);
      ADD_FAILURE() << c.name << ": a changed source must be refused";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), CHANGED_SINCE_READ) << c.name;
    }
    EXPECT_TRUE(testing::names_starting_with(dir / "out", "").empty()) << c.name;
  }
}

// The root going away while it is listed ends the walk, and the scan still ends with its
// summary.
TEST(VanishingRoot, TheWalkEndsAndTheScanPostsItsSummary) {
  TempDir dir;
  for (const char* name : {"a.txt", "b.txt", "sub/c.txt", "sub/deeper/d.txt"}) {
    write_file(dir / "root" / name, "hit");
  }
  JobSettings settings = settings_for(dir / "root", dir / "out");
  settings.find_text = "hit";
  std::vector<fs::path> emitted;
  _iter_target_files(settings, StopFlag(), [&](const fs::path& path) {
    if (emitted.empty()) fs::remove_all(dir / "root");
    emitted.push_back(path);
  });
  EXPECT_FALSE(emitted.empty());
  EXPECT_LE(emitted.size(), 2u) << "nothing below a removed root can be listed";

  const JobRun scan = run_job(&_scan_worker, settings);
  EXPECT_EQ(scan.summary.checked, 0u);
  EXPECT_FALSE(scan.summary.stopped);
}

// A read-only source (0444, 0400) run by an ordinary user: the copy and the backup hold their
// content and keep the mode, as the new file is written whole before its mode is set. Root can
// write anything, so the run goes to a child that has given up root.
TEST(ReadOnlySourcesDeathTest, AreExportedWithTheirModeByAnOrdinaryUser) {
  TempDir dir;
  write_file(dir / "src/shared.txt", "hit shared");
  write_file(dir / "src/private.txt", "hit private");
  ASSERT_EQ(::chmod((dir / "src/shared.txt").c_str(), 0444), 0);
  ASSERT_EQ(::chmod((dir / "src/private.txt").c_str(), 0400), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    // The user the child becomes owns the tree, as a user owns their own files.
    for (const fs::path& path :
         {dir.path(), dir / "src", dir / "src/shared.txt", dir / "src/private.txt"}) {
      ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0) << path;
    }
  }
  JobSettings settings = settings_for(dir / "src", dir / "out");
  settings.find_text = "hit";
  settings.replace_text = "changed";
  settings.operation = "replace";
  settings.backup = true;
  const auto before = snapshot(dir / "src");
  EXPECT_EXIT(
      {
        if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::_Exit(3);
        if (::geteuid() == 0) std::_Exit(4);
        // Twice: the second run replaces read-only copies the first one left.
        for (int pass = 0; pass < 2; ++pass) {
          MessageQueue queue;
          _run_worker(settings, StopFlag(), queue);
          std::size_t exported = 0;
          for (const WorkerMessage& message : queue.drain()) {
            if (const auto* summary = std::get_if<JobSummary>(&message.payload)) {
              exported = summary->results.size();
            }
          }
          if (exported != 2) std::_Exit(10 + pass);
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(snapshot(dir / "src"), before);
  const struct {
    const char* name;
    const char* copy;
    const char* backup;
    mode_t mode;
  } cases[] = {
      {"shared.txt", "changed shared", "hit shared", 0444},
      {"private.txt", "changed private", "hit private", 0400},
  };
  for (const auto& c : cases) {
    const fs::path copy = dir / "out" / c.name;
    const fs::path backup = backup_path_for(copy);
    EXPECT_EQ(read_file(copy), c.copy) << c.name;
    EXPECT_EQ(read_file(backup), c.backup) << c.name;
    for (const fs::path& written : {copy, backup}) {
      struct stat info {};
      ASSERT_EQ(::stat(written.c_str(), &info), 0) << written;
      EXPECT_EQ(info.st_mode & 07777, c.mode) << written;
    }
  }
  EXPECT_TRUE(testing::names_starting_with(dir / "out", ".tessivo-").empty());
}

// A keyword holding NUL is taken as it stands: it never matches text that lacks it, and
// nothing fails for it; a NUL in a replacement is written into a text file as any character.
TEST(OddKeywords, NulInAKeywordOrReplacementNeverBreaksAJob) {
  TempDir dir;
  write_file(dir / "src/a.txt", "hit");
  if (HAS_DOCX) write_file(dir / "src/b.docx", docx_with("hit"));
  JobSettings settings = settings_for(dir / "src", dir / "out");
  settings.find_text = std::string("h\0it", 4);
  settings.operation = "replace";
  settings.replace_text = "x";
  EXPECT_TRUE(run_job(&_scan_worker, settings).texts(MSG_LOG).empty());
  EXPECT_TRUE(checked_run(settings, dir / "src").texts(MSG_LOG).empty());

  settings.find_text = "hit";
  settings.replace_text = std::string("x\0y", 3);
  settings.dropped_file_paths = {dir / "src/a.txt"};
  const JobRun run = checked_run(settings, dir / "src");
  EXPECT_EQ(run.summary.results.size(), 1u);
  EXPECT_EQ(read_file(dir / "out/a.txt"), std::string("x\0y", 3));
}

}  // namespace
}  // namespace tessivo
