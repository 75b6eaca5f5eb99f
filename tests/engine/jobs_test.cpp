// The scan and run jobs over small mixed trees: their messages, summaries and exported copies,
// and the invariant that no source ever changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "docx_pieces.h"
#include "engine/codecs.h"
#include "engine/docx_text.h"
#include "engine/export_placement.h"
#include "engine/file_bytes.h"
#include "engine/keyword_match.h"
#include "engine/path_terms.h"
#include "engine/platform.h"
#include "engine/run_job.h"
#include "engine/scan_job.h"
#include "job_run.h"
#include "support/temp_dir.h"

namespace tessivo {
namespace {

namespace fs = std::filesystem;
using testing::checked_run;
using testing::docx_with;
using testing::JobRun;
using testing::numbered;
using testing::read_file;
using testing::run_job;
using testing::settings_for;
using testing::snapshot;
using testing::sorted;
using testing::TempDir;
using testing::write_file;

// Of 450 targets, only the 200th and the 400th can trigger a status. The first run puts an
// unreadable document at the 200th place, so a single status remains; the second run puts a
// readable file there and expects both. The list of dropped files fixes the order, so the place of
// each target is known.
TEST(ScanJob, StatusEveryTwoHundredCheckedTargets) {
  if (!HAS_DOCX) GTEST_SKIP() << "needs the DOCX component";
  TempDir dir;
  JobSettings settings = settings_for(dir.path());
  for (int i = 0; i < 450; ++i) {
    const fs::path file = dir / numbered("f", i, ".txt");
    // The 200th target cannot be read, so no status is posted for it.
    write_file(file, i == 199 ? std::string() : "nothing here");
    // For i = 199 two files exist in the folder, the empty f199.txt and the broken f199.docx, but
    // only the document is listed. The text file waits for the second run.
    settings.dropped_file_paths.push_back(i == 199 ? dir / "f199.docx" : file);
  }
  write_file(dir / "f199.docx", "not a zip");
  settings.find_text = "关键词";
  const JobRun run = run_job(&_scan_worker, settings);
  EXPECT_EQ(run.texts(MSG_STATUS), std::vector<std::string>{"正在扫描... 已检查 400 个目标文件"});
  EXPECT_EQ(run.texts(MSG_LOG),
            std::vector<std::string>{"跳过（无法读取）：" + display_path(dir / "f199.docx")});
  // An unreadable target still counts as checked: 449 text files and the broken document make 450.
  // The count therefore passes 200 even though no status says so.
  EXPECT_EQ(run.summary.checked, 450u);
  EXPECT_TRUE(run.summary.results.empty());
  EXPECT_FALSE(run.summary.stopped);

  // Index 199 is the 200th entry. The empty text file has no hits but can be read, which is enough
  // for the status at 200 to appear.
  settings.dropped_file_paths[199] = dir / "f199.txt";
  EXPECT_EQ(run_job(&_scan_worker, settings).texts(MSG_STATUS),
            (std::vector<std::string>{"正在扫描... 已检查 200 个目标文件",
                                      "正在扫描... 已检查 400 个目标文件"}));
}

// The order of rows and log lines follows the dropped list, so the lists are compared unsorted.
// Text and document hits share one result list, and c.md, which has no hit, adds to the checked
// count without getting a row or a line.
TEST(ScanJob, CountsTextAndDocxTogetherInOrder) {
  if (!HAS_DOCX) GTEST_SKIP() << "needs the DOCX component";
  TempDir dir;
  write_file(dir / "a.txt", "旧公司 and 旧公司");
  write_file(dir / "b.docx", docx_with("旧公司名称"));
  write_file(dir / "c.md", "none");
  JobSettings settings = settings_for(dir.path());
  settings.dropped_file_paths = {dir / "a.txt", dir / "b.docx", dir / "c.md"};
  settings.find_text = "旧公司";
  const JobRun run = run_job(&_scan_worker, settings);
  // A row reads as path, encoding or "docx", hit count and status. "旧公司 and 旧公司" gives 2 for a.txt
  // and the single paragraph gives 1 for b.docx.
  EXPECT_EQ(run.rows(),
            (std::vector<std::string>{display_path(dir / "a.txt") + " UTF-8 2 待处理",
                                      display_path(dir / "b.docx") + " docx 1 待处理"}));
  EXPECT_EQ(run.texts(MSG_LOG),
            (std::vector<std::string>{"命中：" + display_path(dir / "a.txt") + "（2 处）",
                                      "命中：" + display_path(dir / "b.docx") + "（1 处）"}));
  EXPECT_EQ(run.summary.checked, 3u);
  EXPECT_EQ(run.summary.results[1].file_type, "docx");
}

// The flag is set before the worker starts, and a.txt holds a hit, so any work done in spite of
// the flag would show up as a checked file, a result or an extra message.
TEST(ScanJob, AStopBeforeTheWalkChecksNothing) {
  TempDir dir;
  write_file(dir / "a.txt", "x");
  JobSettings settings = settings_for(dir.path());
  settings.find_text = "x";
  StopFlag stop;
  stop.set();
  const JobRun run = run_job(&_scan_worker, settings, stop);
  EXPECT_EQ(run.summary.checked, 0u);
  EXPECT_TRUE(run.summary.results.empty());
  EXPECT_TRUE(run.summary.stopped);
  // A stopped job still posts exactly one message, and its summary is marked as stopped. A second
  // message would mean that the job logged or reported something after the stop.
  EXPECT_EQ(run.messages.size(), 1u);
}

// The stop arrives from outside while the scan is under way, so the exact number of files checked
// is not fixed. The test relies only on bounds: fewer than all 2000 files, and one result for each
// file that was checked.
TEST(ScanJob, AStopTakesEffectBeforeTheNextFile) {
  TempDir dir;
  JobSettings settings = settings_for(dir.path());
  for (int i = 0; i < 2000; ++i) {
    // The files are tiny, so there have to be many of them: with a short list the scan could
    // finish before the stop is noticed, and the check that fewer than all were seen would fail.
    write_file(dir / numbered("f", i, ".txt"), "x");
  }
  settings.find_text = "x";
  // Stop once some hits have come in.
  const JobSummary summary = testing::run_stopped_after(&_scan_worker, settings, 5).summary;
  EXPECT_TRUE(summary.stopped);
  EXPECT_LT(summary.checked, 2000u);
  EXPECT_EQ(summary.results.size(), summary.checked);  // every file checked is a hit
}

// Covers the whole path of a replace over a folder: walk, count, export, backup and log. No export
// folder is given, so the copies go to a sibling of the root that carries its name with "_处理结果"
// added.
TEST(RunJob, ReplaceExportsOnlyTheFilesWithHits) {
  TempDir dir;
  const fs::path root = dir / "proj";
  for (int i = 0; i < 100; ++i) {
    // The remainders by 3 put the hits in different folders: 7 goes to d1, 47 to d2 and 87 to d0.
    // The export therefore has to recreate three subfolders rather than one.
    const bool hit = i % 40 == 7;  // 7, 47 and 87
    write_file(root / numbered("d", i % 3) / numbered("f", i, ".txt"),
               hit ? "old old\n" : "nothing\n");
  }
  JobSettings settings = settings_for(root);
  settings.operation = "replace";
  settings.find_text = "old";
  settings.replace_text = "new";  // the files are ASCII, which cannot take other characters
  const JobRun run = checked_run(settings, root);
  ASSERT_EQ(run.summary.results.size(), 3u);
  EXPECT_EQ(run.summary.checked, 100u);
  const fs::path out = dir / "proj_处理结果";
  EXPECT_EQ(snapshot(out).size(), 6u);  // three copies and three backups
  for (const ScanItem& item : run.summary.results) {
    EXPECT_EQ(item.status, "已导出");
    EXPECT_EQ(hits_text(item), "2");
    // After a run the item's path is that of the exported copy, not of the source; the backup's
    // path is derived from it as well.
    EXPECT_TRUE(relative_to(item.path, out).has_value()) << item.path;
    // The copy is written with the platform's line breaks; the backup is the source's bytes.
    EXPECT_EQ(read_file(item.path), "new new" + std::string(platform::line_separator()));
    EXPECT_EQ(read_file(backup_path_for(item.path)), "old old\n");
  }
  // One "已处理" line per exported copy, in the walk's order, and nothing for the other 97.
  std::vector<std::string> expected;
  for (const int i : {7, 47, 87}) {
    expected.push_back("已处理：" +
                       display_path(root / numbered("d", i % 3) / numbered("f", i, ".txt")) +
                       "（已导出）");
  }
  // The walk may visit d0, d1 and d2 in any order, so both lists are sorted before they are
  // compared. What is fixed is the set of lines, not their sequence.
  std::vector<std::string> logs = run.texts(MSG_LOG);
  std::sort(logs.begin(), logs.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(logs, expected);
}

// A chosen list narrows the run and also sets its order: sub/e.txt comes before a.txt although a
// walk would not be bound to give it first. b.txt and sub/d.txt hold the keyword too, so a copy of
// either would show that the choice was ignored.
TEST(RunJob, ChosenTargetsAreTheOnlyOnesProcessedInTheirOrder) {
  TempDir dir;
  const fs::path root = dir / "proj";
  for (const char* name : {"a.txt", "b.txt", "c.txt", "sub/d.txt", "sub/e.txt"}) {
    write_file(root / name, "old\n");
  }
  write_file(root / "quiet.txt", "nothing\n");
  JobSettings settings = settings_for(root);
  settings.operation = "replace";
  settings.find_text = "old";
  settings.replace_text = "new";
  // Without backups the export folder holds nothing but the copies, so its snapshot can be
  // compared with the three expected paths directly.
  settings.backup = false;
  // A file without hits is checked but not exported; one outside the root is no target at all.
  write_file(dir / "elsewhere.txt", "old\n");
  settings.chosen_targets =
      std::vector<fs::path>{root / "sub/e.txt", root / "quiet.txt", root / "a.txt",
                            dir / "elsewhere.txt", root / "c.txt"};
  const JobRun run = checked_run(settings, root);
  // The four are sub/e.txt, quiet.txt, a.txt and c.txt. The file outside the root is not counted
  // even though it was chosen and holds the keyword.
  EXPECT_EQ(run.summary.checked, 4u);
  const fs::path out = dir / "proj_处理结果";
  std::vector<std::string> rows;
  // The rows are put together by hand without the encoding, so that only the place, the count and
  // the status are compared.
  for (const ScanItem& item : run.summary.results) {
    rows.push_back(display_path(item.path) + " " + hits_text(item) + " " + item.status);
  }
  // Each copy lands where a run over every target puts it.
  EXPECT_EQ(rows, (std::vector<std::string>{display_path(out / "sub/e.txt") + " 1 已导出",
                                            display_path(out / "a.txt") + " 1 已导出",
                                            display_path(out / "c.txt") + " 1 已导出"}));
  std::vector<std::string> written;
  for (const auto& [path, bytes] : snapshot(out)) {
    written.push_back(display_path(path_from_utf8(path)));
  }
  // The snapshot's order need not match the chosen order, so both sides are sorted here; the order
  // of processing was already checked through the rows.
  EXPECT_EQ(sorted(written), sorted({display_path(out / "a.txt"), display_path(out / "c.txt"),
                                     display_path(out / "sub/e.txt")}));
  EXPECT_FALSE(fs::exists(dir / "elsewhere_处理结果"));
}

// Each chosen row the run does not process gets a line saying why, before the files it does.
TEST(RunJob, EveryChosenRowLeftOutIsLoggedWithItsReason) {
  TempDir dir;
  const fs::path root = dir / "proj";
  // b.txt and gone.txt are listed as targets further down but are never created. For b.txt the
  // expected reason is still that it is out of scope, so scope is judged before existence.
  for (const char* name : {"a.txt", "notes.md", "k_b.txt"}) write_file(root / name, "old\n");
  // A folder whose name looks like a text file passes both the type and the name filter, so the
  // only thing left to turn it away is that it is not a regular file.
  fs::create_directories(root / "now_a_folder.txt");
  write_file(dir / "earlier/c.txt", "old\n");
  JobSettings settings = settings_for(root);
  settings.operation = "replace";
  settings.find_text = "old";
  settings.replace_text = "new";
  settings.backup = false;
  settings.allowed_exts = _allowed_exts("TXT");
  // b.txt is a name the filters turn away; notes.md a type no longer chosen.
  settings.filters = {"a", "k_", "gone"};
  settings.chosen_targets =
      std::vector<fs::path>{root / "a.txt",   dir / "earlier/c.txt",     root / "notes.md",
                            root / "b.txt",   root / "now_a_folder.txt", root / "k_b.txt",
                            root / "gone.txt"};
  const JobRun run = checked_run(settings, root);
  const auto line = [](std::string_view reason, const fs::path& path) {
    return "跳过（" + std::string(reason) + "）：" + display_path(path);
  };
  // The skip lines come first, in the chosen order, and the processed files follow. gone.txt
  // stands after k_b.txt in the chosen list, yet its line comes before k_b.txt's, which shows that
  // all rows are sorted out before the first file is processed.
  EXPECT_EQ(run.texts(MSG_LOG), (std::vector<std::string>{
                                    line("不在当前处理范围内", dir / "earlier/c.txt"),
                                    line("不在当前处理范围内", root / "notes.md"),
                                    line("不在当前处理范围内", root / "b.txt"),
                                    line("不是普通文件", root / "now_a_folder.txt"),
                                    line("文件不存在", root / "gone.txt"),
                                    "已处理：" + display_path(root / "a.txt") + "（已导出）",
                                    "已处理：" + display_path(root / "k_b.txt") + "（已导出）",
                                }));
  // Only a.txt and k_b.txt are counted; the five rows left out do not enter the checked total.
  EXPECT_EQ(run.summary.checked, 2u);
}

// A delete needs no replacement text: cutting "-cut-" out of "keep-cut-keep" leaves "keepkeep".
// The second run meets an existing copy with other content and must replace it from the source,
// not add to it or leave it.
TEST(RunJob, DeleteIsAnEmptyReplaceAndExportingTwiceOverwrites) {
  TempDir dir;
  write_file(dir / "src/a.txt", "keep-cut-keep");
  JobSettings settings = settings_for(dir / "src", dir / "out");
  settings.operation = "delete";
  settings.find_text = "-cut-";
  settings.backup = false;
  JobRun run = checked_run(settings, dir / "src");
  ASSERT_EQ(run.summary.results.size(), 1u);
  EXPECT_EQ(read_file(dir / "out/a.txt"), "keepkeep");
  EXPECT_FALSE(fs::exists(dir / "out/a.txt.bak"));

  write_file(dir / "out/a.txt", "stale");
  run = checked_run(settings, dir / "src");
  EXPECT_EQ(read_file(dir / "out/a.txt"), "keepkeep");
}

// Adding text does not depend on a keyword, so every readable file is exported. The broken
// document sits among good ones to show that its failure neither stops the others nor leaves a
// half-made copy behind.
TEST(RunJob, AddOperations) {
  if (!HAS_DOCX) GTEST_SKIP() << "needs the DOCX component";
  TempDir dir;
  const fs::path src = dir / "src";
  write_file(src / "plain.txt", "正文 body");
  write_file(src / "bom.txt",
             "\xEF\xBB\xBF"
             "中文内容，足够长的一段文字用于检测编码。");
  write_file(src / "doc.docx", docx_with("正文"));
  write_file(src / "broken.docx", "not a zip");
  const struct {
    const char* operation;
    // The two expected contents are full bytes, not decoded text, so a byte-order mark that was
    // lost, doubled or moved would make the comparison fail.
    std::string add;
    std::string plain;
    std::string bom;
  } cases[] = {
      {"add_end", "", "正文 body",
       "\xEF\xBB\xBF"
       "中文内容，足够长的一段文字用于检测编码。"},
      {"add_end", "尾", "正文 body尾",
       "\xEF\xBB\xBF"
       "中文内容，足够长的一段文字用于检测编码。尾"},
      // The added text goes after the byte-order mark, which stays first.
      {"add_start", "头", "头正文 body", "\xEF\xBB\xBF头中文内容，足够长的一段文字用于检测编码。"},
  };
  // All cases write to the same export folder, so from the second one on each run also has to
  // replace the copies of the run before. The sources stay as they were, which is why 头 and 尾
  // never appear together.
  for (const auto& c : cases) {
    JobSettings settings = settings_for(src, dir / "out");
    settings.operation = c.operation;
    settings.add_text = c.add;
    const JobRun run = checked_run(settings, src);
    EXPECT_EQ(read_file(dir / "out/plain.txt"), c.plain) << c.operation << c.add;
    EXPECT_EQ(read_file(dir / "out/bom.txt"), c.bom) << c.operation << c.add;
    EXPECT_EQ(run.summary.results.size(), 3u);
    // An addition counts as one hit for each file, even in the first case, where the added text is
    // empty and the copy equals its source.
    for (const ScanItem& item : run.summary.results) EXPECT_EQ(hits_text(item), "1");
    // The document that cannot be opened leaves one line and no copy that would look done.
    EXPECT_FALSE(fs::exists(dir / "out/broken.docx"));
    EXPECT_FALSE(fs::exists(dir / "out/broken.docx.bak"));
    // The walk decides the order of the lines, and the good files have lines of their own, so the
    // failure line is counted rather than looked up at a fixed place. Exactly one is allowed: a
    // second would mean the same failure was reported twice.
    const auto logs = run.texts(MSG_LOG);
    EXPECT_EQ(
        std::count(logs.begin(), logs.end(),
                   "写入失败：" + display_path(src / "broken.docx") + " -> 不是有效的 DOCX 文档"),
        1);
  }
}

// The keyword occurs twice in one paragraph, and the row must show 2, the number of hits and not
// of paragraphs changed.
TEST(RunJob, DocxReplaceKeepsTheDocumentAndCountsHits) {
  if (!HAS_DOCX) GTEST_SKIP() << "needs the DOCX component";
  TempDir dir;
  write_file(dir / "src/a.docx", docx_with("旧公司与旧公司"));
  write_file(dir / "src/none.docx", docx_with("无关"));
  JobSettings settings = settings_for(dir / "src", dir / "out");
  settings.operation = "replace";
  settings.find_text = "旧公司";
  settings.replace_text = "新公司";
  const JobRun run = checked_run(settings, dir / "src");
  EXPECT_EQ(run.rows(),
            std::vector<std::string>{display_path(dir / "out/a.docx") + " docx 2 已导出"});
  EXPECT_FALSE(fs::exists(dir / "out/none.docx"));  // no hit: no copy
}

// With the DOCX box ticked, scan and run also see headers and text boxes. A text box whose two
// copies differ is left alone, and the file's log line says so; a file whose only hits stand in
// such a box gets no copy.
TEST(RunJob, DocxPartsBeyondTheBodyWhenAsked) {
  if (!HAS_DOCX) GTEST_SKIP() << "needs the DOCX component";
  using testing::para;
  using testing::text_box;
  using testing::text_para;
  TempDir dir;
  const fs::path src = dir / "src";
  testing::StorySection agree;
  // The text box is stored as two copies of the same content. Where they agree they count as one
  // hit, so this document has three in all: body, box and header.
  agree.body =
      text_para("正文 旧公司") + para(text_box(text_para("框 旧公司"), text_para("框 旧公司")));
  agree.header = text_para("页眉 旧公司");
  write_file(src / "agree.docx", testing::make_story_docx({agree}));
  testing::StorySection differ;
  // Here the two copies disagree: only the first holds the keyword. The scan still counts it,
  // giving 2, while the run changes the body alone and reports 1.
  differ.body = text_para("正文 旧公司") + para(text_box(text_para("旧公司"), text_para("别的")));
  write_file(src / "differ.docx", testing::make_story_docx({differ}));
  testing::StorySection only_box;
  only_box.body = para(text_box(text_para("旧公司"), text_para("别的")));
  write_file(src / "only_box.docx", testing::make_story_docx({only_box}));

  const auto out = [&](const char* name) { return display_path(dir / "out" / name); };
  const auto in = [&](const char* name) { return display_path(src / name); };
  const struct {
    // Each case gives the setting and what the scan and the run should then report. With false
    // only the body is looked at, so only_box.docx appears in no row and no log line.
    bool all_parts;
    std::vector<std::string> scan_rows;
    std::vector<std::string> run_rows;
    std::vector<std::string> run_logs;
  } cases[] = {
      {false,
       {in("agree.docx") + " docx 1 待处理", in("differ.docx") + " docx 1 待处理"},
       {out("agree.docx") + " docx 1 已导出", out("differ.docx") + " docx 1 已导出"},
       {"已处理：" + in("agree.docx") + "（已导出）",
        "已处理：" + in("differ.docx") + "（已导出）"}},
      {true,
       {in("agree.docx") + " docx 3 待处理", in("differ.docx") + " docx 2 待处理",
        in("only_box.docx") + " docx 1 待处理"},
       {out("agree.docx") + " docx 3 已导出", out("differ.docx") + " docx 1 已导出"},
       {"已处理：" + in("agree.docx") + "（已导出）",
        "已处理：" + in("differ.docx") + "（已导出；文本框的两份内容不一致，未修改其中的文字）",
        "写入失败：" + in("only_box.docx") + " -> 文本框的两份内容不一致，未修改其中的文字"}},
  };
  for (const auto& c : cases) {
    // The export folder is emptied between cases. Otherwise a copy left by the first case could
    // pass for one written by the second, or hide that one is missing.
    fs::remove_all(dir / "out");
    JobSettings settings = settings_for(src, dir / "out");
    settings.docx_all_parts = c.all_parts;
    settings.find_text = "旧公司";
    settings.replace_text = "新公司";
    // Only the actual rows are sorted, so the expected rows in the table have to be written in
    // sorted order already: agree, differ, only_box. The log lines are sorted on both sides and
    // may stand in any order.
    EXPECT_EQ(sorted(run_job(&_scan_worker, settings).rows()), c.scan_rows) << c.all_parts;
    const JobRun run = checked_run(settings, src);
    EXPECT_EQ(sorted(run.rows()), c.run_rows) << c.all_parts;
    EXPECT_EQ(sorted(run.texts(MSG_LOG)), sorted(c.run_logs)) << c.all_parts;
    EXPECT_FALSE(fs::exists(dir / "out/only_box.docx")) << c.all_parts;
    // The copy is read back with all its parts, even when the run was limited to the body. That
    // makes the untouched 旧公司 in the box and the header visible, where a body-only reading would
    // leave them out.
    const std::optional<std::string> text =
        docx_text_from_bytes(read_file(dir / "out/agree.docx"), DocxParts::all);
    // The paragraph anchoring the text box is empty.
    EXPECT_EQ(text, std::string(c.all_parts ? "正文 新公司\n\n框 新公司\n页眉 新公司"
                                            : "正文 新公司\n\n框 旧公司\n页眉 旧公司"))
        << c.all_parts;
  }
}

// The first file fails and the second must still be exported. The failure comes from the
// replacement and not from the reading: an ASCII file has no bytes for 目, the first character of
// the new text, whereas the UTF-8 file can hold it.
TEST(RunJob, PerFileFailuresAreLoggedAndTheJobGoesOn) {
  if (!HAS_CHARDET) GTEST_SKIP() << "needs the encoding detector";
  TempDir dir;
  write_file(dir / "src/ascii.txt", "plain ascii text with the word target in it");
  write_file(dir / "src/utf8.txt", "target 中文");
  JobSettings settings = settings_for(dir / "src", dir / "out");
  settings.operation = "replace";
  settings.find_text = "target";
  settings.replace_text = "目标";
  // Naming the files fixes their order, so the failure is sure to come before the success and the
  // log can be compared unsorted.
  settings.dropped_file_paths = {dir / "src/ascii.txt", dir / "src/utf8.txt"};
  const JobRun run = checked_run(settings, dir / "src");
  EXPECT_EQ(
      run.texts(MSG_LOG),
      (std::vector<std::string>{"处理失败：" + display_path(dir / "src/ascii.txt") +
                                    " -> 编码 ASCII 无法表示字符“目”（U+76EE）",
                                "已处理：" + display_path(dir / "src/utf8.txt") + "（已导出）"}));
  EXPECT_EQ(run.summary.results.size(), 1u);
  // The file whose new text cannot be encoded gets neither a copy nor a backup.
  EXPECT_FALSE(fs::exists(dir / "out/ascii.txt"));
  EXPECT_FALSE(fs::exists(dir / "out/ascii.txt.bak"));
  EXPECT_TRUE(fs::exists(dir / "out/utf8.txt.bak"));
}

// A copy that cannot be placed fails with the system's reason in Chinese and the place named,
// never with the library's English text.
TEST(RunJob, AnExportFolderThatIsAFileFailsWithAChineseReason) {
  TempDir dir;
  write_file(dir / "src/a.txt", "hit");
  write_file(dir / "out", "a file where the export folder should be");
  // The path given as the export folder exists but is a regular file, so no folder can be made
  // there. The failure is reported for the source file being handled, and the line ends with the
  // place that is in the way.
  JobSettings settings = settings_for(dir / "src", dir / "out");
  settings.operation = "replace";
  settings.find_text = "hit";
  settings.replace_text = "changed";
  const JobRun run = checked_run(settings, dir / "src");
  EXPECT_EQ(run.texts(MSG_LOG),
            std::vector<std::string>{"处理失败：" + display_path(dir / "src/a.txt") +
                                     " -> 不是文件夹：" + display_path(dir / "out")});
  EXPECT_TRUE(run.summary.results.empty());
}

// A DOCX operation that fails leaves one line that says why, and neither a copy nor a backup.
TEST(RunJob, AFailedDocxOperationLogsItsReason) {
  if (!HAS_DOCX) GTEST_SKIP() << "needs the DOCX component";
  // Each case is one way for a document to fail, with the reason expected in the log. The first
  // four fail because of the package itself; the last two have a sound document and fail because
  // XML 1.0 does not allow most control characters in text.
  const struct {
    const char* what;
    std::string package;
    std::string operation;
    std::string text;  // the replacement or the added text
    std::string reason;
  } cases[] = {
      {"not a zip", "not a zip", "add_start", "x", "不是有效的 DOCX 文档"},
      {"main part encrypted", testing::make_encrypted_docx("hit"), "add_end", "x", "文档已加密"},
      {"main part damaged", testing::make_damaged_docx("hit"), "add_start", "x", "文档已损坏"},
      {"main part twice", testing::make_twin_main_part_docx("hit", "other"), "add_end", "x",
       "文档中有重名的部件，无法确定应读取哪一个"},
      {"replacement XML cannot hold", docx_with("hit"), "replace", "a\x01b",
       "新文本含有 XML 文档不允许的字符"},
      {"added text XML cannot hold", docx_with("hit"), "add_end", "\x0C",
       "新文本含有 XML 文档不允许的字符"},
  };
  for (const auto& c : cases) {
    // Every case gets a folder of its own, so that a copy or backup found at the end can only come
    // from that case.
    TempDir dir;
    write_file(dir / "src/a.docx", c.package);
    JobSettings settings = settings_for(dir / "src", dir / "out");
    settings.operation = c.operation;
    settings.find_text = "hit";
    // The same text is set as the replacement and as the addition; the operation decides which one
    // is used. This lets one table cover both kinds.
    settings.replace_text = c.text;
    settings.add_text = c.text;
    const JobRun run = checked_run(settings, dir / "src");
    EXPECT_EQ(run.texts(MSG_LOG),
              std::vector<std::string>{"写入失败：" + display_path(dir / "src/a.docx") + " -> " +
                                       c.reason})
        << c.what;
    EXPECT_TRUE(run.summary.results.empty()) << c.what;
    EXPECT_FALSE(fs::exists(dir / "out/a.docx")) << c.what;
    EXPECT_FALSE(fs::exists(dir / "out/a.docx.bak")) << c.what;
  }
}

// With the export folder equal to the root, the place for each copy is the source itself. Both
// files must be refused one by one, the document in the subfolder as well as the text file, and
// the line names the source and then the refused place, which here are the same path.
TEST(RunJob, AnExportFolderEqualToTheRootNeverTouchesASource) {
  if (!HAS_DOCX) GTEST_SKIP() << "needs the DOCX component";
  TempDir dir;
  write_file(dir / "src/a.txt", "hit");
  write_file(dir / "src/sub/b.docx", docx_with("hit"));
  JobSettings settings = settings_for(dir / "src", dir / "src");
  settings.operation = "replace";
  settings.find_text = "hit";
  settings.replace_text = "changed";
  const JobRun run = checked_run(settings, dir / "src");
  EXPECT_TRUE(run.summary.results.empty());
  const std::string refused = " -> 导出位置是本次处理的源文件，为保护源文件已跳过：";
  std::vector<std::string> logs = run.texts(MSG_LOG);
  std::sort(logs.begin(), logs.end());
  EXPECT_EQ(logs, (std::vector<std::string>{"处理失败：" + display_path(dir / "src/a.txt") +
                                                refused + display_path(dir / "src/a.txt"),
                                            "处理失败：" + display_path(dir / "src/sub/b.docx") +
                                                refused + display_path(dir / "src/sub/b.docx")}));
  // The backup would have had a free name beside the source, but once the copy is refused no
  // backup is written either, so the source folder gains no files.
  EXPECT_FALSE(fs::exists(dir / "src/a.txt.bak"));
}

TEST(RunJob, AnExportFolderInsideTheSourcesIsNeverWritten) {
  testing::expect_export_inside_sources_refused("inside the root", "src/keep", nullptr);
}

TEST(RunJob, AnExportFolderMirroringTheSourcesNeverWritesOverATarget) {
  // Dropped files are not guarded by folder, only by identity: a copy place that is one of
  // the run's own targets is refused.
  TempDir dir;
  const fs::path src = dir / "src";
  write_file(src / "a.txt", "hit");
  write_file(src / "out/a.txt", "hit too");
  // Places are worked out from the path below src. a.txt would go to src/out/a.txt, which is the
  // second target, and that target goes to src/out/out/a.txt, which is free. One file is refused
  // and the other exported.
  JobSettings settings = settings_for(src, src / "out");
  settings.dropped_file_paths = {src / "a.txt", src / "out/a.txt"};
  settings.operation = "replace";
  settings.find_text = "hit";
  settings.replace_text = "hit again";
  const JobRun run = checked_run(settings, src);
  const auto logs = run.texts(MSG_LOG);
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[0], "处理失败：" + display_path(src / "a.txt") +
                         " -> 导出位置是本次处理的源文件，为保护源文件已跳过：" +
                         display_path(src / "out/a.txt"));
  EXPECT_EQ(logs[1], "已处理：" + display_path(src / "out/a.txt") + "（已导出）");
  // "hit too" with "hit" replaced once by "hit again" gives "hit again too". Had the first file's
  // copy been written over this source, the text would be "hit again" alone.
  EXPECT_EQ(read_file(src / "out/out/a.txt"), "hit again too");
}

// Two names in the export folder share their content with elsewhere.txt. Opening either name and
// writing into it would change that file too, so the run has to put a new file under the name and
// leave the old content to its other link.
TEST(RunJob, HardLinksInTheExportFolderAreReplacedNotWrittenThrough) {
  TempDir dir;
  write_file(dir / "src/a.txt", "hit");
  write_file(dir / "elsewhere.txt", "not a target");
  fs::create_directories(dir / "out");
  fs::create_hard_link(dir / "elsewhere.txt", dir / "out/a.txt.bak");
  fs::create_hard_link(dir / "elsewhere.txt", dir / "out/a.txt");
  JobSettings settings = settings_for(dir / "src", dir / "out");
  settings.operation = "replace";
  settings.find_text = "hit";
  settings.replace_text = "changed";
  settings.backup = true;
  const JobRun run = checked_run(settings, dir / "src");
  EXPECT_EQ(run.summary.results.size(), 1u);
  EXPECT_EQ(read_file(dir / "elsewhere.txt"), "not a target");
  EXPECT_EQ(read_file(dir / "out/a.txt"), "changed");
  EXPECT_EQ(read_file(dir / "out/a.txt.bak"), "hit");
  // No entry whose name starts with ".tessivo-" may be left in the export folder once the copy and
  // the backup are in place.
  EXPECT_TRUE(testing::names_starting_with(dir / "out", ".tessivo-").empty());
}

// A scan may read such a file with some characters lost and still give a useful count. A run may
// not, because writing the text back would lose the undecodable bytes for good, so it refuses the
// file for every operation tried here.
TEST(Jobs, TextThatOnlyDecodesWithLossIsCountedButNeverWritten) {
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t hits;
  };
  // Both files hold bytes that are not valid UTF-8. In the first they stand between ordinary
  // lines, and the hit after them must still be counted, giving 2. In the second the bad byte
  // comes after 5000 good ones, so a check of just the first 4096 bytes would miss it.
  const Case cases[] = {
      {"utf8_log_with_a_gbk_line.log",
       "日志：开始 hit\n" + std::string("\xBE\xC9\xB9\xAB\xCB\xBE hit\n") + "结束。\n", 2},
      {"latin1_accent_after_4k.csv", std::string(5000, 'x') + "\nRen\xE9,hit\n", 1},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path file = dir / ("src/" + std::string(c.name));
    write_file(file, c.bytes);
    JobSettings settings = settings_for(dir / "src", dir / "out");
    settings.find_text = "hit";
    const JobRun scan = run_job(&_scan_worker, settings);
    // The row carries the count but says that the file cannot be decoded without loss in place of
    // 待处理, so the scan already announces what the run will do.
    EXPECT_EQ(scan.rows(), std::vector<std::string>{display_path(file) + " utf-8 " +
                                                    std::to_string(c.hits) + " 无法无损解码"})
        << c.name;
    EXPECT_EQ(scan.texts(MSG_LOG), std::vector<std::string>{"命中：" + display_path(file) + "（" +
                                                            std::to_string(c.hits) +
                                                            " 处，无法无损解码，执行时将跳过）"})
        << c.name;

    // A replace depends on hits and an addition does not, so the two could reach the refusal by
    // different ways. Both must end with the same line.
    for (const char* operation : {"replace", "add_end"}) {
      settings.operation = operation;
      settings.replace_text = "changed";
      settings.add_text = "added";
      settings.backup = true;
      const JobRun run = checked_run(settings, dir / "src");
      EXPECT_TRUE(run.summary.results.empty()) << c.name;
      EXPECT_EQ(run.texts(MSG_LOG), std::vector<std::string>{"处理失败：" + display_path(file) +
                                                             " -> 无法无损解码，已跳过"})
          << c.name << " " << operation;
      // Not even the export folder is created when nothing can be written to it.
      EXPECT_FALSE(fs::exists(dir / "out")) << c.name << " " << operation;
    }
  }
}

// One byte over the limit is the smallest size that must be turned away. The scan and the run each
// word it in their own way, and both go on to the small file.
TEST(Jobs, FilesOverTheSizeLimitAreSkippedUnread) {
  TempDir dir;
  const fs::path huge = dir / "src/huge.txt";
  write_file(huge, "");
  fs::resize_file(huge, FILE_SIZE_LIMIT + 1);  // sparse: takes no room on disk
  write_file(dir / "src/small.txt", "hit");
  JobSettings settings = settings_for(dir / "src", dir / "out");
  settings.find_text = "hit";
  // The walk gives the two files in the folder's own order.
  const JobRun scan = run_job(&_scan_worker, settings);
  EXPECT_EQ(sorted(scan.texts(MSG_LOG)),
            (std::vector<std::string>{"命中：" + display_path(dir / "src/small.txt") + "（1 处）",
                                      "文件过大，已跳过：" + display_path(huge)}));
  // The large file is all zero bytes and has no hit, so a replace would have no reason to export
  // it. An addition applies to every readable file, which leaves the size as what keeps it out.
  settings.operation = "add_start";
  settings.add_text = "x";
  const JobRun run = run_job(&_run_worker, settings);
  EXPECT_EQ(
      sorted(run.texts(MSG_LOG)),
      (std::vector<std::string>{"处理失败：" + display_path(huge) + " -> 文件过大，已跳过",
                                "已处理：" + display_path(dir / "src/small.txt") + "（已导出）"}));
  EXPECT_FALSE(fs::exists(dir / "out/huge.txt"));
}

TEST(RunJob, ALargeSourceIsBackedUpFromTheFileAsItWasRead) {
  if (!HAS_CHARDET) GTEST_SKIP() << "needs the encoding detector";
  // Sources above a few megabytes are not held while they are changed; their backups and
  // unchanged copies are read again and checked.
  TempDir dir;
  // 20 << 20 is 20,971,520 bytes, far above a few megabytes, so both files take the path for large
  // sources.
  const std::string large(std::size_t{20} << 20, 'x');
  // The single 中 at the end keeps this file from being plain ASCII, so it can take 新. Without it
  // the file would fail just as b.txt does.
  write_file(dir / "src/a.txt", large + "hit 中");
  write_file(dir / "src/b.txt", large + "hit");  // ASCII: cannot take the Chinese replacement
  JobSettings settings = settings_for(dir / "src", dir / "out");
  settings.operation = "replace";
  settings.find_text = "hit";
  settings.replace_text = "新";
  settings.backup = true;
  settings.dropped_file_paths = {dir / "src/a.txt", dir / "src/b.txt"};
  const JobRun run = checked_run(settings, dir / "src");
  EXPECT_EQ(run.texts(MSG_LOG),
            (std::vector<std::string>{"已处理：" + display_path(dir / "src/a.txt") + "（已导出）",
                                      "处理失败：" + display_path(dir / "src/b.txt") +
                                          " -> 编码 ASCII 无法表示字符“新”（U+65B0）"}));
  // The contents are compared inside EXPECT_TRUE because EXPECT_EQ would print both strings of
  // more than 20 MB when they differ. The same form is used further down for other long or binary
  // contents.
  EXPECT_TRUE(read_file(dir / "out/a.txt") == large + "新 中");
  EXPECT_TRUE(read_file(dir / "out/a.txt.bak") == large + "hit 中");
  // A large file whose new text cannot be encoded leaves nothing either.
  EXPECT_FALSE(fs::exists(dir / "out/b.txt"));
  EXPECT_FALSE(fs::exists(dir / "out/b.txt.bak"));
}

// A replace has to count hits before it writes, so a broken document is found while reading and
// gets the scan's skip line. An addition to the same kind of file is logged as a failed write with
// a reason instead.
TEST(RunJob, AnUnreadableDocxIsLoggedAsTheScanLogsIt) {
  if (!HAS_DOCX) GTEST_SKIP() << "needs the DOCX component";
  TempDir dir;
  write_file(dir / "src/broken.docx", "not a zip");
  JobSettings settings = settings_for(dir / "src", dir / "out");
  settings.find_text = "hit";
  settings.operation = "replace";
  settings.replace_text = "changed";
  const std::vector<std::string> expected{"跳过（无法读取）：" +
                                          display_path(dir / "src/broken.docx")};
  EXPECT_EQ(run_job(&_scan_worker, settings).texts(MSG_LOG), expected);
  EXPECT_EQ(checked_run(settings, dir / "src").texts(MSG_LOG), expected);
  EXPECT_FALSE(fs::exists(dir / "out"));
}

// A DOCX whose entries could be read under one name is unreadable to the scan and to the run,
// whichever of its two main parts holds the keyword; a good one beside it is still changed.
TEST(Jobs, ADocxWithTwoMainPartsIsUnreadable) {
  if (!HAS_DOCX) GTEST_SKIP() << "needs the DOCX component";
  TempDir dir;
  write_file(dir / "src/a.docx", docx_with("hit"));
  // The two documents differ only in which of the twin parts holds the keyword. Reading just the
  // first part, or just the last, would find a hit in one of them, so both orders are needed to
  // show that neither part is preferred.
  write_file(dir / "src/b.docx", testing::make_twin_main_part_docx("hit", "other"));
  write_file(dir / "src/c.docx", testing::make_twin_main_part_docx("other", "hit"));
  JobSettings settings = settings_for(dir / "src", dir / "out");
  settings.find_text = "hit";
  settings.operation = "replace";
  settings.replace_text = "changed";
  const JobRun scan = run_job(&_scan_worker, settings);
  const std::vector<std::string> skipped{"跳过（无法读取）：" + display_path(dir / "src/b.docx"),
                                         "跳过（无法读取）：" + display_path(dir / "src/c.docx")};
  EXPECT_EQ(scan.rows(),
            std::vector<std::string>{display_path(dir / "src/a.docx") + " docx 1 待处理"});
  // The walk gives the three files in no fixed order, so the lines are sorted on both sides. The
  // two skip lines are kept in a list of their own because the run must repeat them word for word.
  EXPECT_EQ(
      sorted(scan.texts(MSG_LOG)),
      sorted({"命中：" + display_path(dir / "src/a.docx") + "（1 处）", skipped[0], skipped[1]}));
  const JobRun run = checked_run(settings, dir / "src");
  EXPECT_EQ(sorted(run.texts(MSG_LOG)),
            sorted({"已处理：" + display_path(dir / "src/a.docx") + "（已导出）", skipped[0],
                    skipped[1]}));
  EXPECT_EQ(run.summary.results.size(), 1u);
  EXPECT_TRUE(fs::exists(dir / "out/a.docx"));
  EXPECT_FALSE(fs::exists(dir / "out/b.docx"));
  EXPECT_FALSE(fs::exists(dir / "out/c.docx"));
}

// UTF-16 and UTF-32 files, marked or not, are counted, shown under their form's name, and
// exported in the same form and byte order with the same mark; added text goes after the mark.
TEST(Jobs, Utf16And32FilesKeepTheirFormAndMark) {
  // The text already uses the platform's line separator, so the conversion of line breaks on
  // export changes nothing and the keyword is the only difference to expect. The emoji lies
  // outside the basic plane and needs a surrogate pair in UTF-16.
  const std::string nl(platform::line_separator());
  const std::string text = "旧公司 report" + nl + "联系 旧公司 😀" + nl;
  const std::string replaced = "新公司 report" + nl + "联系 新公司 😀" + nl;
  for (const char* form : {"UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-32BE"}) {
    for (const bool marked : {false, true}) {
      const std::string label = std::string(form) + (marked ? " marked" : "");
      // U+FEFF encoded in the form itself gives the mark in the right width and byte order, for
      // example FF FE for UTF-16LE and FE FF for UTF-16BE. Unmarked files get an empty string, so
      // the comparisons below serve both cases.
      const std::string mark = marked ? encode_strict("\uFEFF", form) : "";
      TempDir dir;
      const fs::path file = dir / "src/a.txt";
      write_file(file, mark + encode_strict(text, form));
      JobSettings settings = settings_for(dir / "src", dir / "out");
      settings.find_text = "旧公司";
      EXPECT_EQ(run_job(&_scan_worker, settings).rows(),
                std::vector<std::string>{display_path(file) + " " + form + " 2 待处理"})
          << label;

      settings.operation = "replace";
      settings.replace_text = "新公司";
      JobRun run = checked_run(settings, dir / "src");
      EXPECT_EQ(run.rows(), std::vector<std::string>{display_path(dir / "out/a.txt") + " " + form +
                                                     " 2 已导出"})
          << label;
      EXPECT_TRUE(read_file(dir / "out/a.txt") == mark + encode_strict(replaced, form)) << label;

      settings.operation = "add_start";
      settings.add_text = "头";
      run = checked_run(settings, dir / "src");
      EXPECT_EQ(run.summary.results.size(), 1u) << label;
      // The addition starts from the unchanged source, not from the copy of the replace before it,
      // so the expected text still says 旧公司. The mark is put in front separately: 头 belongs after
      // it.
      const std::string added = encode_strict("头" + text, form);
      EXPECT_TRUE(read_file(dir / "out/a.txt") == mark + added) << label;
    }
  }
}

// Zero bytes are text only in UTF-16 and UTF-32: any other file holding one is not read, by
// the scan or the run, and no copy of it is written.
TEST(Jobs, FilesWithZeroBytesThatAreNotWideTextAreUnreadable) {
  const struct {
    const char* name;
    // Bytes with zeros inside need an explicit length, since a string built from a bare literal
    // ends at the first zero: "hit\0hit\n" is 3 + 1 + 3 + 1 = 8 bytes. The case with 5000 x's puts
    // its zero past the first 4096 bytes.
    std::string bytes;
  } cases[] = {
      {"binary.txt", std::string(4096, '\0') + "\x81 hit \x81 "},
      // Not "nul.log": Windows takes every "nul.*" for its null device.
      {"zero.log", std::string("hit\0hit\n", 8)},
      {"zero_after_4k.csv", std::string(5000, 'x') + ",hit" + std::string(1, '\0')},
      {"elf.ini", std::string("\x7F"
                              "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0 hit",
                              20)},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path file = dir / "src" / c.name;
    write_file(file, c.bytes);
    JobSettings settings = settings_for(dir / "src", dir / "out");
    settings.find_text = "hit";
    // One line serves for the scan and for both operations. Each file contains "hit", so a reader
    // that let the zeros through would give a hit line or an export instead.
    const std::vector<std::string> expected{"跳过（无法读取）：" + display_path(file)};
    const JobRun scan = run_job(&_scan_worker, settings);
    EXPECT_EQ(scan.texts(MSG_LOG), expected) << c.name;
    EXPECT_TRUE(scan.summary.results.empty()) << c.name;
    for (const char* operation : {"replace", "add_end"}) {
      settings.operation = operation;
      settings.replace_text = "changed";
      settings.add_text = "added";
      const JobRun run = checked_run(settings, dir / "src");
      EXPECT_EQ(run.texts(MSG_LOG), expected) << c.name << " " << operation;
      EXPECT_FALSE(fs::exists(dir / "out")) << c.name << " " << operation;
    }
  }
}

// A regex hit that costs more than half a file's time limit but less than all of it: the scan
// finds it, and the run, which finds and replaces in one pass within the same limit, exports it.
TEST(RunJob, ARegexHitThatTakesMostOfTheTimeLimitIsExported) {
  MatchOptions options;
  options.regex = true;
  // "(a+)+$" backtracks exponentially on a run of a's followed by a 'b'; each a doubles the
  // cost. The one hit is "hit" after them.
  const KeywordMatcher matcher("(a+)+$|hit", options);
  // Tells whether the given number of counts over a text exceeds the time limit. All counts share
  // one session and so one time budget, while each call opens a new session and starts afresh.
  // With two counts it measures whether a text costs more than half the limit.
  const auto times_out = [&matcher](const std::string& text, int counts) {
    KeywordMatcher::Session session = matcher.session();
    try {
      for (int i = 0; i < counts; ++i) session.count(text);
    } catch (const MatchTimedOut&) {
      return true;
    }
    return false;
  };
  // Builds one line for each run, its a's closed by a 'b' so that the first alternative fails
  // there, and a last line "hit". For {3, 2} the text is "aaab\naab\nhit\n".
  const auto runs_of = [](const std::vector<int>& runs) {
    std::string text;
    for (const int run : runs) text += std::string(static_cast<std::size_t>(run), 'a') + "b\n";
    return text + "hit\n";
  };
  // The longest run of a's that one count gets through, then shorter ones added while one count
  // still gets through, until two counts (what the run did before) cannot.
  int longest = 8;
  while (longest < 40 && !times_out(runs_of({longest + 1}), 1)) ++longest;
  ASSERT_LT(longest, 40) << "no run of a's reaches the time limit";
  std::vector<int> runs{longest};
  // If the first run took 0.45 of the limit, the next shorter one would add about half as much,
  // 0.225. Two counts at 0.675 each then exceed the limit, and the loop ends. A run that makes
  // even a single count time out is taken off again and a shorter one is tried.
  for (int run = longest - 1; run > 0 && !times_out(runs_of(runs), 2); --run) {
    runs.push_back(run);
    if (times_out(runs_of(runs), 1)) runs.pop_back();
  }
  const std::string heavy = runs_of(runs);
  // Both bounds are measured again on the final text, since timings vary from one call to the
  // next. If either does not hold, the text proves nothing about the run, and the test ends here.
  ASSERT_TRUE(times_out(heavy, 2)) << "no text between half the limit and all of it";
  ASSERT_FALSE(times_out(heavy, 1));

  TempDir dir;
  write_file(dir / "src" / "heavy.txt", heavy);
  JobSettings settings = settings_for(dir / "src", dir / "out");
  settings.find_text = "(a+)+$|hit";
  // The job has to get the same options as the matcher used for the measurements; without the
  // regex option the pattern would be searched for as plain text.
  settings.match = options;
  const JobRun scan = run_job(&_scan_worker, settings);
  ASSERT_EQ(scan.summary.results.size(), 1u);
  EXPECT_EQ(hits_text(scan.summary.results[0]), "1");
  settings.operation = "replace";
  settings.replace_text = "new";
  settings.backup = false;
  const JobRun run = checked_run(settings, dir / "src");
  ASSERT_EQ(run.summary.results.size(), 1u) << testing::sorted(run.texts(MSG_LOG)).front();
  EXPECT_EQ(run.summary.results[0].status, "已导出");
  // The text ends in "hit\n", which is 4 characters, so cutting those and adding "new\n" gives the
  // expected copy. The lines of a's contain no match and stay as they are.
  std::string expected = heavy.substr(0, heavy.size() - 4) + "new\n";
  if (platform::line_separator() != "\n") {
    // After the insertion the '\r' stands at at and the '\n' at at + 1, so the search goes on from
    // at + 2. A smaller step would find the same '\n' again and never end.
    for (std::size_t at = 0; (at = expected.find('\n', at)) != std::string::npos; at += 2) {
      expected.insert(at, 1, '\r');
    }
  }
  EXPECT_TRUE(read_file(dir / "out" / "heavy.txt") == expected);
}

// A GBK file, which the detector names GB18030, takes no character that GBK lacks: the run
// fails it with the encoding's reason and writes neither a copy nor a backup.
TEST(RunJob, AGbkFileTakesNoCharacterGbkLacks) {
  TempDir dir;
  const fs::path file = dir / "src" / "gbk.txt";
  write_file(
      file,
      encode_strict(
          "这是一个用国标编码保存的中文文件，里面有关键词旧公司名称，还有一些别的文字。\n", "gbk"));
  JobSettings settings = settings_for(dir / "src", dir / "out");
  settings.operation = "replace";
  settings.find_text = "旧公司名称";
  // GB18030 can represent ✓, so writing by the detector's name would succeed and leave a file that
  // programs expecting GBK cannot read. The characters before ✓ all exist in GBK, so the reason
  // must name ✓ and no other.
  settings.replace_text = "新名称 ✓";
  settings.backup = true;
  const JobRun run = checked_run(settings, dir / "src");
  EXPECT_TRUE(run.summary.results.empty());
  const std::vector<std::string> logs = run.texts(MSG_LOG);
  ASSERT_EQ(logs.size(), 1u);
  // The message names the encoding GBK with or without the detector; only the spelling differs, in
  // capitals when the detector is there.
  const std::string reason =
      HAS_CHARDET ? "编码 GBK 无法表示字符“✓”（U+2713）" : "编码 gbk 无法表示字符“✓”（U+2713）";
  EXPECT_NE(logs[0].find(reason), std::string::npos) << logs[0];
  EXPECT_FALSE(fs::exists(dir / "out")) << "neither a copy nor a backup";

  // GBK text goes in, in GBK, and every other byte stays.
  settings.replace_text = "新名称";
  // The same settings with a replacement that GBK can hold now succeed, so the earlier failure was
  // due to the one character and not to the file.
  const JobRun written = checked_run(settings, dir / "src");
  ASSERT_EQ(written.summary.results.size(), 1u);
  // The result shows the detector's name, GB18030, although the copy below is compared with text
  // encoded as GBK. The name shown and the set of characters accepted are separate things.
  if (HAS_CHARDET) {
    EXPECT_EQ(written.summary.results[0].encoding, "GB18030");
  }
  EXPECT_TRUE(
      read_file(dir / "out" / "gbk.txt") ==
      encode_strict("这是一个用国标编码保存的中文文件，里面有关键词新名称，还有一些别的文字。" +
                        std::string(platform::line_separator()),
                    "gbk"));
}

// With keep_line_breaks each line break of the copy is the source's own; without it they all
// become the platform's separator.
TEST(RunJob, KeepLineBreaksKeepsEachLineBreakOfTheCopy) {
  TempDir dir;
  // The source mixes all three kinds of line break, with a lone '\r' just before the second hit.
  // Each must be told apart from the others for the copy to keep them.
  write_file(dir / "src" / "mixed.txt", "one hit\r\ntwo\nthree\rhit\r\n");
  for (const bool keep : {false, true}) {
    JobSettings settings = settings_for(dir / "src", dir / "out");
    settings.operation = "replace";
    settings.find_text = "hit";
    // The replacement brings in a line break that the source does not have. When breaks are kept,
    // it comes out as "\r\n", the kind that this file uses first and most often, even for the hit
    // that follows a lone '\r'.
    settings.replace_text = "new\nline";
    settings.backup = false;
    settings.keep_line_breaks = keep;
    const JobRun run = checked_run(settings, dir / "src");
    ASSERT_EQ(run.summary.results.size(), 1u) << keep;
    std::string expected = keep ? "one new\r\nline\r\ntwo\nthree\rnew\r\nline\r\n"
                                : "one new\nline\ntwo\nthree\nnew\nline\n";
    // The expected text without keeping is written with '\n' and widened here where the platform's
    // separator is longer. With keeping, the text must stay as it is on every platform, so it is
    // left out of this step.
    if (!keep && platform::line_separator() != "\n") {
      for (std::size_t at = 0; (at = expected.find('\n', at)) != std::string::npos; at += 2) {
        expected.insert(at, 1, '\r');
      }
    }
    EXPECT_EQ(read_file(dir / "out" / "mixed.txt"), expected) << keep;
  }
}

}  // namespace
}  // namespace tessivo
