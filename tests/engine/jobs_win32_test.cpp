// The scan and run jobs on Windows: CR LF written into changed copies, paths past 260
// characters, file names outside the ANSI code page, dropped files on two drives, and one
// folder spelled in two cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "engine/codecs.h"
#include "engine/docx_text.h"
#include "engine/export_placement.h"
#include "engine/job_checks.h"
#include "engine/path_terms.h"
#include "engine/run_job.h"
#include "engine/scan_job.h"
#include "file_info_win32.h"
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
using testing::sorted;
using testing::TempDir;
using testing::write_file;

// The names in `folder`, sorted.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  // Lists one level only, folders included, so a subfolder shows up by its own name and a stray
  // temporary file would show up too.
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(path_to_utf8(entry.path().filename()));
  }
  // directory_iterator promises no order, so the names are sorted before they are compared with a
  // fixed list.
  return sorted(std::move(names));
}

// Each case names one source file, one operation and the exact bytes expected in the copy. In
// mixed.txt the run "\n\r\n\r" counts as three breaks (LF, CR LF, CR), so three CR LF pairs come
// out. In add_start.txt the byte-order mark stays first and the added text goes behind it.
TEST(RunJobOnWindows, ChangedTextIsWrittenWithCrLfAndTheBackupKeepsTheSourceBytes) {
  // Encoded from the literal so that the file on disk holds GBK bytes; the expected copy is
  // encoded the same way, which also checks that the job writes the file back in its own encoding.
  const std::string gbk_source = encode_strict("旧公司名称：旧公司\n联系电话：旧号码\n", "gbk");
  const struct {
    const char* name;
    std::string source;
    const char* operation;
    const char* find;
    const char* text;  // the replacement or the added text
    std::string copy;
  } cases[] = {
      {"lf.txt", "old 1\nold 2\n", "replace", "old", "new", "new 1\r\nnew 2\r\n"},
      {"crlf.txt", "old 1\r\nold 2\r\n", "replace", "old", "new", "new 1\r\nnew 2\r\n"},
      {"cr.txt", "old 1\rold 2", "replace", "old", "new", "new 1\r\nnew 2"},
      {"mixed.txt", "old\n\r\n\rold", "replace", "old", "new", "new\r\n\r\n\r\nnew"},
      {"gbk.txt", gbk_source, "replace", "旧", "新",
       encode_strict("新公司名称：新公司\r\n联系电话：新号码\r\n", "gbk")},
      {"add_end.txt", "old\n", "add_end", "", "\nline\n", "old\r\n\r\nline\r\n"},
      {"add_start.txt", "\xEF\xBB\xBFold\n", "add_start", "", "first\n",
       "\xEF\xBB\xBF"
       "first\r\nold\r\n"},
  };
  for (const auto& c : cases) {
    // A fresh folder for each case, so no copy or backup of an earlier case can satisfy the
    // checks.
    TempDir dir;
    write_file(dir / "src" / c.name, c.source);
    JobSettings settings = settings_for(dir / "src", dir / "out");
    settings.operation = c.operation;
    settings.find_text = c.find;
    // The one text column fills both replace_text and add_text; the operation decides which of
    // them counts.
    settings.replace_text = c.text;
    settings.add_text = c.text;
    settings.backup = true;
    const JobRun run = checked_run(settings, dir / "src");
    // ASSERT leaves the whole test, so a failure here also ends the cases after it; the EXPECTs
    // below let the loop go on.
    ASSERT_EQ(run.summary.results.size(), 1u) << c.name;
    EXPECT_EQ(read_file(dir / "out" / c.name), c.copy) << c.name;
    EXPECT_EQ(read_file(dir / "out" / (std::string(c.name) + ".bak")), c.source) << c.name;
  }
}

TEST(RunJobOnWindows, AFileThatCannotTakeTheReplacementLeavesNoCopy) {
  // The replacement cannot be stored in ASCII: neither a copy with the source's LF line breaks
  // nor a backup is left to pass for a processed file.
  TempDir dir;
  write_file(dir / "src/a.txt", "old\nline\n");
  JobSettings settings = settings_for(dir / "src", dir / "out");
  settings.operation = "replace";
  settings.find_text = "old";
  settings.replace_text = "新";
  const JobRun run = checked_run(settings, dir / "src");
  // A file that fails adds no entry to the results.
  EXPECT_TRUE(run.summary.results.empty());
  EXPECT_FALSE(fs::exists(dir / "out/a.txt"));
  EXPECT_FALSE(fs::exists(dir / "out/a.txt.bak"));
}

// Read-only copies of an earlier run are replaced; a folder standing where a copy goes, or a
// file where a folder goes, fails that file with a Chinese reason naming the place and leaves
// no temporary file behind.
TEST(RunJobOnWindows, TheExportSideInTheWayIsReplacedOrFailsThatFileByName) {
  TempDir dir;
  // Each source meets a different obstacle: a.txt finds read-only files at its copy and backup,
  // b.txt finds a folder under its name, and c.txt needs a folder where the file "sub" stands.
  write_file(dir / "src/a.txt", "a hit");
  write_file(dir / "src/b.txt", "b hit");
  write_file(dir / "src/sub/c.txt", "c hit");
  write_file(dir / "out/a.txt", "an earlier copy");
  write_file(dir / "out/a.txt.bak", "an earlier backup");
  // Asserted because without the read-only attribute the replacement of a.txt would succeed
  // without testing anything special.
  ASSERT_TRUE(testing::set_read_only(dir / "out/a.txt", true));
  ASSERT_TRUE(testing::set_read_only(dir / "out/a.txt.bak", true));
  fs::create_directories(dir / "out/b.txt");
  write_file(dir / "out/sub", "the user's own");
  JobSettings settings = settings_for(dir / "src", dir / "out");
  settings.operation = "replace";
  settings.find_text = "hit";
  settings.replace_text = "changed";
  settings.backup = true;
  const JobRun run = checked_run(settings, dir / "src");
  // Both sides are sorted, so the test does not depend on the order in which the files are
  // reported. The two failures do not keep a.txt from being exported.
  EXPECT_EQ(sorted(run.texts(MSG_LOG)),
            sorted({"已处理：" + display_path(dir / "src/a.txt") + "（已导出）",
                    "处理失败：" + display_path(dir / "src/b.txt") + " -> 权限不足：" +
                        display_path(dir / "out/b.txt"),
                    "处理失败：" + display_path(dir / "src/sub/c.txt") + " -> 不是文件夹：" +
                        display_path(dir / "out/sub")}));
  EXPECT_EQ(read_file(dir / "out/a.txt"), "a changed");
  // The earlier backup gives way to the bytes of the current source.
  EXPECT_EQ(read_file(dir / "out/a.txt.bak"), "a hit");
  EXPECT_EQ(read_file(dir / "out/sub"), "the user's own");
  EXPECT_TRUE(fs::is_directory(dir / "out/b.txt"));
  // The full list would reveal a leftover temporary file. b.txt.bak is in it although the copy of
  // b.txt failed, so a backup can exist without its copy.
  EXPECT_EQ(names_in(dir / "out"),
            (std::vector<std::string>{"a.txt", "a.txt.bak", "b.txt", "b.txt.bak", "sub"}));
}

// A folder under `dir` whose path is longer than 260 characters.
fs::path long_folder(const TempDir& dir) {
  // Only builds the path; nothing is created on disk. Each name has 60 letters plus "_长路径", 64
  // UTF-16 units, and a separator makes it 65, so at most five rounds (letters a to e) pass 300.
  // The length is split over several names because Windows also limits a single name to 255 units.
  fs::path folder = dir.path();
  for (int i = 0; folder.native().size() <= 300; ++i) {
    folder /= path_from_utf8(std::string(60, static_cast<char>('a' + i)) + "_长路径");
  }
  return folder;
}

TEST(JobsOnWindows, FilesPast260CharactersAreReadChangedAndExported) {
  TempDir dir;
  const fs::path root = long_folder(dir);
  write_file(root / "a.txt", "old 旧\n");
  write_file(root / "sub/b.docx", docx_with("old 旧"));
  // Shows that the test helpers themselves can write and read past 260 characters, so a later
  // failure points at the jobs.
  ASSERT_EQ(read_file(root / "a.txt"), "old 旧\n");
  JobSettings settings = settings_for(root);  // the default export folder, beside the root
  // Files named one by one need no folder walk, which could not open this root.
  settings.dropped_file_paths = {root / "a.txt", root / "sub/b.docx"};
  settings.find_text = "old";
  settings.replace_text = "new";
  settings.operation = "replace";
  settings.backup = true;

  const JobRun scan = run_job(&_scan_worker, settings);
  EXPECT_EQ(scan.rows(),
            (std::vector<std::string>{display_path(root / "a.txt") + " UTF-8 1 待处理",
                                      display_path(root / "sub/b.docx") + " docx 1 待处理"}));

  // The folder cannot be listed (see below), so the sources are checked by name.
  const std::string docx = read_file(root / "sub/b.docx");
  const JobRun run = run_job(&_run_worker, settings);
  EXPECT_EQ(read_file(root / "a.txt"), "old 旧\n");
  // The bytes in docx were read before the run, so this shows that the run left the source
  // document alone.
  EXPECT_EQ(read_file(root / "sub/b.docx"), docx);
  const fs::path out = settings.output_dir;
  EXPECT_GT(display_path(out / "a.txt").size(), 260u);
  EXPECT_EQ(run.rows(),
            (std::vector<std::string>{display_path(out / "a.txt") + " UTF-8 1 已导出",
                                      display_path(out / "sub/b.docx") + " docx 1 已导出"}));
  EXPECT_EQ(read_file(out / "a.txt"), "new 旧\r\n");
  EXPECT_EQ(read_file(out / "a.txt.bak"), "old 旧\n");
  // The text is compared instead of the bytes, since a docx is a zip archive whose bytes may
  // differ for the same content.
  EXPECT_EQ(_docx_get_text(out / "sub/b.docx"), "new 旧");
  EXPECT_EQ(read_file(out / "sub/b.docx.bak"), docx);
}

TEST(JobsOnWindows, AFolderPast260CharactersIsWalked) {
  // GTEST_SKIP returns from the test, so the lines below are compiled but do not run.
  GTEST_SKIP() << "std::filesystem::directory_iterator opens folders through mingw-w64's "
                  "_wopendir, which builds the full path in a MAX_PATH buffer and cannot open a "
                  "folder past 260 characters (on Windows as under Wine), so the folder walk "
                  "finds nothing there; the walk needs FindFirstFileExW over \\\\?\\ paths";
  TempDir dir;
  const fs::path root = long_folder(dir);
  write_file(root / "a.txt", "old");
  // No dropped files are set here, so the scan has to find a.txt by walking the root.
  JobSettings settings = settings_for(root);
  settings.find_text = "old";
  EXPECT_EQ(run_job(&_scan_worker, settings).rows(),
            std::vector<std::string>{display_path(root / "a.txt") + " ASCII 1 待处理"});
}

TEST(JobsOnWindows, NamesWithChineseAndEmojiAreScannedChangedAndExported) {
  TempDir dir;
  const fs::path src = dir / "源文件 😀";
  const auto in_src = [&](std::string_view name) { return src / path_from_utf8(name); };
  write_file(in_src("报告 😀.txt"), "旧公司\n");
  write_file(in_src("文档 🎉.docx"), docx_with("旧公司"));
  // Has neither an emoji in its name nor the keyword in its text; it must be neither checked nor
  // exported.
  write_file(in_src("其他.txt"), "无\n");
  JobSettings settings = settings_for(src, dir / "导出 😀");
  settings.find_text = "旧公司";
  settings.replace_text = "新公司";
  settings.operation = "replace";
  settings.backup = true;
  // One matching filter is enough, as each emoji occurs in only one file name. The source folder's
  // own name contains 😀 as well, yet 其他.txt is left out, so the filter looks at the file name and
  // not at the whole path.
  settings.filters = {"😀", "🎉"};
  settings.mode = "contains";

  const JobRun scan = run_job(&_scan_worker, settings);
  EXPECT_EQ(scan.summary.checked, 2u);  // the filter passes the two names with an emoji
  EXPECT_EQ(sorted(scan.texts(MSG_LOG)),
            sorted({"命中：" + display_path(in_src("报告 😀.txt")) + "（1 处）",
                    "命中：" + display_path(in_src("文档 🎉.docx")) + "（1 处）"}));

  const JobRun run = checked_run(settings, src);
  EXPECT_EQ(run.summary.results.size(), 2u);
  EXPECT_EQ(names_in(dir / "导出 😀"),
            sorted({"报告 😀.txt", "报告 😀.txt.bak", "文档 🎉.docx", "文档 🎉.docx.bak"}));
  EXPECT_EQ(read_file(dir / "导出 😀/报告 😀.txt"), "新公司\r\n");
  EXPECT_EQ(_docx_get_text(dir / "导出 😀/文档 🎉.docx"), "新公司");
  EXPECT_EQ(read_file(dir / "导出 😀/文档 🎉.docx.bak"), read_file(in_src("文档 🎉.docx")));
}

TEST(JobsOnWindows, DroppedFilesOnTwoDrivesShareNoFolder) {
  const std::optional<fs::path> other_tmp = testing::tmp_on_another_drive();
  if (!other_tmp) GTEST_SKIP() << "no second fixed drive with a tmp folder";
  TempDir here;
  TempDir there(*other_tmp);
  // The rest of the test rests on this: paths on two drives have different roots and so no common
  // folder.
  ASSERT_FALSE(common_path({here.path(), there.path()}).has_value());
  write_file(here / "src/a.txt", "old");
  write_file(here / "src/sub/c.txt", "old");
  write_file(there / "b.txt", "old");
  JobSettings settings = settings_for(here / "src");
  // The file from the other drive stands in the middle, and the rows expected below follow this
  // order.
  settings.dropped_file_paths = {here / "src/a.txt", there / "b.txt", here / "src/sub/c.txt"};
  // No common folder: the default export folder goes into the root, which is a folder.
  const std::string out =
      _default_output_dir(display_path(here / "src"), settings.dropped_file_paths);
  EXPECT_EQ(out, display_path(here / "src/拖入文件_处理结果"));
  settings.output_dir = path_from_utf8(out);
  // The export folder lies inside the root here and is still accepted; none of the dropped files
  // is in it.
  EXPECT_FALSE(
      export_folder_conflict(settings.root_dir, settings.output_dir, settings.dropped_file_paths)
          .has_value());
  settings.operation = "replace";
  settings.find_text = "old";
  settings.replace_text = "new";

  const JobRun run = checked_run(settings, here / "src");
  // Files under the root keep their path relative to it, as in sub/c.txt; b.txt lies outside the
  // root and goes to the top of the export folder.
  EXPECT_EQ(run.rows(), (std::vector<std::string>{
                            display_path(settings.output_dir / "a.txt") + " ASCII 1 已导出",
                            display_path(settings.output_dir / "b.txt") + " ASCII 1 已导出",
                            display_path(settings.output_dir / "sub/c.txt") + " ASCII 1 已导出"}));
  EXPECT_EQ(read_file(settings.output_dir / "b.txt"), "new");
  EXPECT_EQ(read_file(there / "b.txt"), "old");
}

TEST(JobsOnWindows, DroppedFilesSpelledInTwoCasesShareTheirFolder) {
  TempDir dir;
  write_file(dir / "Data/a.txt", "old");
  write_file(dir / "Data/Sub/b.txt", "old");
  JobSettings settings = settings_for(dir / "Data");
  // The second path names the existing Data/Sub/b.txt, because Windows ignores case in file names
  // by default. A comparison that minded case would take Data and DATA for two folders.
  settings.dropped_file_paths = {dir / "Data/a.txt", dir / "DATA/sub/B.TXT"};
  const std::string out =
      _default_output_dir(display_path(dir / "Data"), settings.dropped_file_paths);
  EXPECT_EQ(out, display_path(dir / "Data/拖入文件_处理结果"));
  settings.output_dir = path_from_utf8(out);
  settings.operation = "replace";
  settings.find_text = "old";
  settings.replace_text = "new";
  const JobRun run = checked_run(settings, dir / "Data");
  // Below the export folder the row keeps the spelling the file was dropped with, sub/B.TXT, not
  // the one on disk.
  EXPECT_EQ(run.rows(),
            (std::vector<std::string>{
                display_path(dir / "Data/拖入文件_处理结果/a.txt") + " ASCII 1 已导出",
                display_path(dir / "Data/拖入文件_处理结果/sub/B.TXT") + " ASCII 1 已导出"}));
  // Read back in the other spelling, which reaches the same file.
  EXPECT_EQ(read_file(dir / "Data/拖入文件_处理结果/Sub/b.txt"), "new");
}

}  // namespace
}  // namespace tessivo
