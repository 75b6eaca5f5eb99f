// The jobs on POSIX: a link that leads the export folder into the sources, a link standing
// where a copy goes, names that are bytes but not UTF-8, and folders too deep to be listed.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "engine/export_placement.h"
#include "engine/path_terms.h"
#include "engine/run_job.h"
#include "engine/target_selection.h"
#include "job_run.h"
#include "support/deep_folder_posix.h"
#include "support/temp_dir.h"

namespace tessivo {
namespace {

namespace fs = std::filesystem;
using testing::checked_run;
using testing::JobRun;
using testing::read_file;
using testing::run_job;
using testing::settings_for;
using testing::TempDir;
using testing::write_file;

TEST(RunJob, AnExportFolderLinkedIntoTheSourcesIsNeverWritten) {
  testing::expect_export_inside_sources_refused("a link to a folder inside the root", "elsewhere",
                                                "src/docs");
}

// The hard links of the same case are in the shared job tests.
TEST(RunJob, SymbolicLinksInTheExportFolderAreReplacedNotWrittenThrough) {
  TempDir dir;
  write_file(dir / "src/b.txt", "hit");
  write_file(dir / "elsewhere.txt", "not a target");
  fs::create_directories(dir / "out");
  fs::create_symlink(dir / "elsewhere.txt", dir / "out/b.txt");
  JobSettings settings = settings_for(dir / "src", dir / "out");
  settings.operation = "replace";
  settings.find_text = "hit";
  settings.replace_text = "changed";
  settings.backup = true;
  const JobRun run = checked_run(settings, dir / "src");
  EXPECT_EQ(run.summary.results.size(), 1u);
  EXPECT_EQ(read_file(dir / "elsewhere.txt"), "not a target");
  EXPECT_FALSE(fs::is_symlink(dir / "out/b.txt"));
  EXPECT_EQ(read_file(dir / "out/b.txt"), "changed");
  EXPECT_TRUE(testing::names_starting_with(dir / "out", ".tessivo-").empty());
}

// Names made on other systems are bytes that are not UTF-8: café in UTF-8 and in Latin-1 are
// two files, as is 中文 in GBK. Each is scanned and exported under its exact bytes, and the
// log tells them apart.
TEST(Jobs, NamesThatAreNotUtf8KeepTheirBytes) {
  const std::string names[] = {"caf\xC3\xA9.txt", "caf\xE9.txt", "\xD6\xD0\xCE\xC4.txt"};
  TempDir dir;
  // ASCII contents, so every build reads them whatever its decoders.
  for (const std::string& name : names) write_file(dir / "src" / name, "hit in file");
  JobSettings settings = settings_for(dir / "src", dir / "out");
  settings.find_text = "hit";
  const JobRun scan = run_job(&_scan_worker, settings);
  std::set<std::string> found;
  for (const ScanItem& item : scan.summary.results) found.insert(item.path.filename().native());
  EXPECT_EQ(found, std::set<std::string>(std::begin(names), std::end(names)));
  const std::vector<std::string> logged = scan.texts(MSG_LOG);
  for (const char* shown : {"caf\xC3\xA9.txt", "caf\\xE9.txt", "\\xD6\\xD0\\xCE\\xC4.txt"}) {
    EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                            [&](const std::string& line) {
                              return line == "命中：" + path_to_utf8(dir / "src") + "/" + shown +
                                                 "（1 处）";
                            }),
              1)
        << shown;
  }

  settings.operation = "replace";
  settings.replace_text = "changed";
  settings.backup = false;
  const JobRun run = checked_run(settings, dir / "src");
  EXPECT_EQ(run.summary.results.size(), 3u);
  for (const std::string& name : names) {
    EXPECT_EQ(read_file(dir / "out" / name), "changed in file") << path_display_text(name);
  }
  std::set<std::string> exported;
  for (const auto& entry : fs::directory_iterator(dir / "out")) {
    exported.insert(entry.path().filename().native());
  }
  EXPECT_EQ(exported, std::set<std::string>(std::begin(names), std::end(names)));
}

// Each folder the walk cannot list gets its line where the walk met it, between the lines of
// the files found before and after it, in the scan and in the run alike.
TEST(Jobs, FoldersThatCannotBeListedAreLoggedWhereTheWalkMetThem) {
  TempDir dir;
  const fs::path src = dir / "src";
  write_file(src / "a.txt", "hit");
  // Two such folders in sibling trees: whichever sibling is entered first, its folder's line
  // comes between two files' lines, and the other's comes last.
  for (const char* sibling : {"p", "q"}) {
    write_file(src / sibling / "in.txt", "hit");
    testing::make_folder_past_path_max(src / sibling, std::string(200, 'd'), "lost.txt", "hit");
  }
  JobSettings settings = settings_for(src, dir / "out");
  settings.find_text = "hit";
  settings.replace_text = "new";
  settings.backup = false;
  const struct {
    const char* name;
    testing::JobBody body;
    std::string file_line_end;
    std::string file_line_head;
  } cases[] = {
      {"scan", &_scan_worker, "（1 处）", "命中："},
      {"run", &_run_worker, "（已导出）", "已处理："},
  };
  for (const auto& c : cases) {
    std::vector<std::string> expected;
    _iter_target_files(
        settings, StopFlag(),
        [&](const fs::path& file) {
          expected.push_back(c.file_line_head + display_path(file) + c.file_line_end);
        },
        [&](const fs::path& folder) {
          expected.push_back("跳过（无法读取文件夹）：" + display_path(folder));
        });
    ASSERT_EQ(expected.size(), 5u) << c.name;
    // The root's file, then each sibling's file and its folder.
    EXPECT_TRUE(expected[2].starts_with("跳过（") && expected[4].starts_with("跳过（")) << c.name;
    const JobRun run = run_job(c.body, settings);
    EXPECT_EQ(run.texts(MSG_LOG), expected) << c.name;
    EXPECT_EQ(run.summary.checked, 3u) << c.name;
    EXPECT_FALSE(run.summary.stopped) << c.name;
  }
}

}  // namespace
}  // namespace tessivo
