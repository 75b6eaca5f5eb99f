// The run job against an export side that fails it: a full or read-only file system, a folder
// it may not write, a file where a folder goes, links where copies go, and a kill mid-run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/export_placement.h"
#include "engine/form_checks.h"
#include "engine/path_terms.h"
#include "engine/run_job.h"
#include "job_run.h"
#include "support/temp_dir.h"

namespace tessivo {
namespace {

namespace fs = std::filesystem;
using testing::checked_run;
using testing::JobRun;
using testing::numbered;
using testing::read_file;
using testing::settings_for;
using testing::TempDir;
using testing::write_file;

// A tmpfs mounted on a folder for one test and detached afterwards. Mounting needs root (or
// CAP_SYS_ADMIN); `mounted()` is false where it is not allowed.
class TmpfsMount {
 public:
  TmpfsMount(const fs::path& folder, const char* options) : folder_(folder) {
    fs::create_directories(folder);
    mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options) == 0;
  }
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;
  ~TmpfsMount() {
    // A failed detach leaves a mount behind but must not hide the test's own result.
    if (mounted_) static_cast<void>(::umount2(folder_.c_str(), MNT_DETACH));
  }
  bool mounted() const { return mounted_; }
  bool remount_read_only() {
    return ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  fs::path folder_;
  bool mounted_ = false;
};

// Every name below `folder`, dot files and folders included, relative and with '/'.
std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.push_back(testing::generic_text(entry.path().lexically_relative(folder)));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string failed(const fs::path& source, std::string_view reason, const fs::path& place) {
  return "处理失败：" + display_path(source) + " -> " + std::string(reason) + "：" +
         display_path(place);
}

JobSettings replace_hit(const fs::path& src, const fs::path& out, bool backup) {
  JobSettings settings = settings_for(src, out);
  settings.operation = "replace";
  settings.find_text = "hit";
  settings.replace_text = "changed";
  settings.backup = backup;
  return settings;
}

TEST(RunJob, AFullExportFileSystemFailsTheFilesThatDoNotFitAndExportsTheRest) {
  struct Case {
    const char* name;
    bool backup;
    std::vector<std::string> failing;  // the places that did not fit, below the export folder
    std::vector<std::string> listed;   // what the export folder holds afterwards
  };
  const Case cases[] = {
      {"without backups", false, {"big.txt"}, {"a.txt", "mid.txt", "sub", "sub/c.txt"}},
      // Its 150 KB backup fits, and then the copy does not: the complete backup stays.
      {"with backups",
       true,
       {"big.txt.bak", "mid.txt"},
       {"a.txt", "a.txt.bak", "mid.txt.bak", "sub", "sub/c.txt", "sub/c.txt.bak"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path src = dir / "src";
    const fs::path out = dir / "out";
    write_file(src / "a.txt", "a hit");
    write_file(src / "big.txt", "hit " + std::string(std::size_t{300} << 10, 'x'));
    write_file(src / "mid.txt", "hit " + std::string(std::size_t{150} << 10, 'x'));
    write_file(src / "sub/c.txt", "c hit");
    const TmpfsMount mount(out, "size=256k,mode=0755");
    if (!mount.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";

    const JobRun run = checked_run(replace_hit(src, out, c.backup), src);
    std::vector<std::string> logs = run.texts(MSG_LOG);
    std::sort(logs.begin(), logs.end());
    for (const std::string& place : c.failing) {
      const std::string line =
          failed(src / place.substr(0, place.find(".txt") + 4), "磁盘空间不足", out / place);
      EXPECT_NE(std::find(logs.begin(), logs.end(), line), logs.end())
          << c.name << ": missing " << line;
    }
    EXPECT_EQ(logs.size(), 4u) << c.name;
    EXPECT_EQ(run.summary.checked, 4u) << c.name;
    EXPECT_EQ(run.summary.results.size(), 4 - c.failing.size()) << c.name;
    EXPECT_EQ(listing(out), c.listed) << c.name;
    EXPECT_EQ(read_file(out / "a.txt"), "a changed") << c.name;
    EXPECT_EQ(read_file(out / "sub/c.txt"), "c changed") << c.name;
    if (c.backup) {
      EXPECT_EQ(read_file(out / "mid.txt.bak"), read_file(src / "mid.txt")) << c.name;
    }
  }
}

// Runs the job in a child that has given up root, and returns the log lines it posted, or
// nothing when the child could not drop its privileges.
std::optional<std::vector<std::string>> logs_as_nobody(const JobSettings& settings) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    MessageQueue queue;
    _run_worker(settings, StopFlag(), queue);
    std::string text;
    for (const WorkerMessage& m : queue.drain()) {
      if (m.kind == MSG_LOG) text += std::get<std::string>(m.payload) + "\n";
    }
    const bool sent =
        ::write(pipe_ends[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::_exit(sent ? 0 : 4);
  }
  ::close(pipe_ends[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t got = 0; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipe_ends[0]);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  std::vector<std::string> lines;
  for (std::size_t start = 0, end = 0; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST(RunJob, AnExportFolderThatCannotBeWrittenFailsEachFileByName) {
  TempDir dir;
  const fs::path src = dir / "src";
  const fs::path out = dir / "out";
  write_file(src / "a.txt", "hit");
  write_file(src / "sub/b.txt", "hit");

  {
    // A folder the user may not write: root ignores permission bits, so the run drops root,
    // still able to read the sources whatever the umask.
    for (const fs::path& folder : {dir.path(), src, src / "sub"}) {
      fs::permissions(folder, fs::perms(0755));
    }
    for (const fs::path& file : {src / "a.txt", src / "sub/b.txt"}) {
      fs::permissions(file, fs::perms(0644));
    }
    fs::create_directories(out);
    fs::permissions(out, fs::perms(0555));
    if (::geteuid() != 0 && ::access(out.c_str(), W_OK) == 0) {
      GTEST_SKIP() << "cannot make a folder this user may not write";
    }
    const auto sources = testing::snapshot(src);
    const std::optional<std::vector<std::string>> logs =
        ::geteuid() == 0 ? logs_as_nobody(replace_hit(src, out, true))
                         : checked_run(replace_hit(src, out, true), src).texts(MSG_LOG);
    ASSERT_TRUE(logs) << "cannot run the job as an unprivileged user";
    EXPECT_EQ(testing::snapshot(src), sources);
    EXPECT_EQ(*logs, (std::vector<std::string>{
                         failed(src / "a.txt", "权限不足", out / "a.txt.bak"),
                         failed(src / "sub/b.txt", "权限不足", out / "sub"),
                     }));
    EXPECT_TRUE(listing(out).empty());
    // The folder exists, so the window's check before the run lets it through: each file
    // fails on its own line instead.
    EXPECT_EQ(_make_export_folder(out), std::nullopt);
    fs::permissions(out, fs::perms(0755));
    fs::remove_all(out);
  }
  {
    // A file standing where the export tree needs a folder, and a folder where a copy goes.
    write_file(out / "sub", "the user's own");
    fs::create_directories(out / "a.txt");
    const JobRun run = checked_run(replace_hit(src, out, true), src);
    std::vector<std::string> logs = run.texts(MSG_LOG);
    std::sort(logs.begin(), logs.end());
    EXPECT_EQ(logs, (std::vector<std::string>{
                        failed(src / "a.txt", "是文件夹", out / "a.txt"),
                        failed(src / "sub/b.txt", "不是文件夹", out / "sub"),
                    }));
    EXPECT_EQ(read_file(out / "sub"), "the user's own");
    EXPECT_EQ(listing(out), (std::vector<std::string>{"a.txt", "a.txt.bak", "sub"}));
    fs::remove_all(out);
  }
  {
    // A read-only file system.
    TmpfsMount mount(out, "size=1m");
    if (!mount.mounted() || !mount.remount_read_only()) GTEST_SKIP() << "cannot mount here";
    const JobRun run = checked_run(replace_hit(src, out, true), src);
    std::vector<std::string> logs = run.texts(MSG_LOG);
    std::sort(logs.begin(), logs.end());
    EXPECT_EQ(logs, (std::vector<std::string>{
                        failed(src / "a.txt", "只读文件系统", out / "a.txt.bak"),
                        failed(src / "sub/b.txt", "只读文件系统", out / "sub"),
                    }));
    EXPECT_TRUE(listing(out).empty());
    EXPECT_EQ(_make_export_folder(out), std::nullopt);
    EXPECT_EQ(_make_export_folder(out / "new"),
              "无法创建导出目录：" + display_path(out / "new") + "\n\n原因：只读文件系统");
  }
}

TEST(RunJob, LinksWhereCopiesGoAreReplacedAndNeverWrittenThrough) {
  struct Case {
    const char* name;
    const char* link;  // below the export folder
    const char* to;    // below the test folder
  };
  const Case cases[] = {
      {"the copy's place, to its own source", "a.txt", "src/a.txt"},
      {"the backup's place, to its own source", "a.txt.bak", "src/a.txt"},
      {"the copy's place, to another source", "a.txt", "src/b.txt"},
      {"the backup's place, to another source", "a.txt.bak", "src/b.txt"},
      {"the copy's place, outside the tree", "a.txt", "elsewhere.txt"},
      {"the backup's place, outside the tree", "a.txt.bak", "elsewhere.txt"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir / "src/a.txt", "a hit");
    write_file(dir / "src/b.txt", "b hit");
    write_file(dir / "elsewhere.txt", "not a target");
    fs::create_directories(dir / "out");
    fs::create_symlink(dir / c.to, dir / "out" / c.link);
    const JobRun run = checked_run(replace_hit(dir / "src", dir / "out", true), dir / "src");
    EXPECT_EQ(run.summary.results.size(), 2u) << c.name;
    for (const std::string& line : run.texts(MSG_LOG)) {
      EXPECT_TRUE(line.starts_with("已处理：")) << c.name << ": " << line;
    }
    EXPECT_EQ(read_file(dir / "elsewhere.txt"), "not a target") << c.name;
    EXPECT_EQ(listing(dir / "out"),
              (std::vector<std::string>{"a.txt", "a.txt.bak", "b.txt", "b.txt.bak"}))
        << c.name;
    for (const char* name : {"a.txt", "a.txt.bak", "b.txt", "b.txt.bak"}) {
      EXPECT_FALSE(fs::is_symlink(dir / "out" / name)) << c.name << ": " << name;
    }
    EXPECT_EQ(read_file(dir / "out/a.txt"), "a changed") << c.name;
    EXPECT_EQ(read_file(dir / "out/a.txt.bak"), "a hit") << c.name;
  }
}

// A link among the sources is one of the run's targets; the export place that is that link
// itself (through a linked export folder) is refused, not replaced.
TEST(RunJob, ASourceThatIsALinkIsNeverReplacedThroughALinkedExportFolder) {
  TempDir dir;
  write_file(dir / "real.txt", "hit");
  fs::create_directories(dir / "src");
  fs::create_symlink(dir / "real.txt", dir / "src/a.txt");
  fs::create_directory_symlink(dir / "src", dir / "out");
  JobSettings settings = replace_hit(dir / "src", dir / "out", false);
  settings.dropped_file_paths = {dir / "src/a.txt"};
  const JobRun run = checked_run(settings, dir / "src");
  EXPECT_EQ(run.texts(MSG_LOG),
            std::vector<std::string>{"处理失败：" + display_path(dir / "src/a.txt") +
                                     " -> 导出位置是本次处理的源文件，为保护源文件已跳过：" +
                                     display_path(dir / "out/a.txt")});
  EXPECT_TRUE(run.summary.results.empty());
  EXPECT_TRUE(fs::is_symlink(dir / "src/a.txt"));
  EXPECT_EQ(read_file(dir / "real.txt"), "hit");
  EXPECT_EQ(listing(dir / "src"), std::vector<std::string>{"a.txt"});
}

TEST(RunJob, AKilledRunLeavesOnlyCompleteCopiesAndUntouchedSources) {
  TempDir dir;
  const fs::path src = dir / "src";
  const fs::path out = dir / "out";
  std::map<std::string, std::string> expected;  // relative name -> the complete copy
  for (int i = 0; i < 3000; ++i) {
    const std::string name = numbered("f", i, ".txt");
    const std::string body(static_cast<std::size_t>(200 + i % 700), 'x');
    write_file(src / name, "hit " + body);
    expected[name] = "changed " + body;
  }
  // Large files among the small ones keep a write under way much of the time.
  for (int i = 0; i < 8; ++i) {
    const std::string name = numbered("big", i, ".txt");
    const std::string body(std::size_t{4} << 20, static_cast<char>('a' + i));
    write_file(src / name, "hit " + body);
    expected[name] = "changed " + body;
  }
  const auto sources = testing::snapshot(src);
  const JobSettings settings = replace_hit(src, out, false);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    MessageQueue queue;
    _run_worker(settings, StopFlag(), queue);
    ::_exit(0);
  }
  // Once a few hundred copies are out, kill as soon as a write is seen under way (or soon
  // after, when none is caught), long before the run can end.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  std::chrono::steady_clock::time_point enough{};
  std::size_t seen = 0;
  bool writing = false;
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code error;
    seen = 0;
    writing = false;
    for (fs::directory_iterator it(out, error), end; !error && it != end; it.increment(error)) {
      ++seen;
      writing = writing || testing::utf8_text(it->path().filename()).starts_with(".tessivo-");
    }
    if (seen >= 300 && enough == std::chrono::steady_clock::time_point{}) {
      enough = std::chrono::steady_clock::now();
    }
    if (seen >= 300 &&
        (writing || std::chrono::steady_clock::now() - enough > std::chrono::milliseconds(200))) {
      break;
    }
  }
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_GE(seen, 300u) << "the copies did not come out in time";
  EXPECT_EQ(testing::snapshot(src), sources);

  std::size_t copies = 0;
  for (const auto& entry : fs::directory_iterator(out)) {
    const std::string name = testing::utf8_text(entry.path().filename());
    if (name.starts_with(".tessivo-")) continue;  // an unfinished write under a name of its own
    ++copies;
    ASSERT_TRUE(expected.count(name) == 1) << name;
    EXPECT_TRUE(read_file(entry.path()) == expected[name]) << "incomplete copy: " << name;
  }
  EXPECT_GT(copies, 0u);

  // A later run finishes the export over what the killed one left.
  const JobRun again = checked_run(settings, src);
  EXPECT_EQ(again.summary.results.size(), expected.size());
  for (const auto& [name, bytes] : expected) {
    EXPECT_TRUE(read_file(out / name) == bytes) << name;
  }
}

}  // namespace
}  // namespace tessivo
