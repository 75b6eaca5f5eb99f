// The read-ahead that shares a job's reading with a helper thread: results in order, bounds on
// how far it runs ahead, errors kept with their target, and jobs that still report exactly as
// a sequential job would, also when stopped while files are being read ahead.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "engine/export_placement.h"
#include "engine/path_terms.h"
#include "engine/read_ahead.h"
#include "engine/run_job.h"
#include "engine/scan_job.h"
#include "engine/target_selection.h"
#include "job_run.h"
#include "support/docx_builder.h"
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
using testing::TempDir;
using testing::write_file;

TEST(ReadAhead, HandsOutEveryResultInOrderAndComputesEachOnce) {
  struct Case {
    std::size_t count;
    std::size_t window;
    std::size_t byte_budget;
  };
  const Case cases[] = {{0, 4, 0},      {1, 4, 0},      {100, 1, 0}, {100, 8, 0},
                        {100, 1000, 0}, {100, 8, 3000}, {100, 0, 0}};
  for (const Case& c : cases) {
    const std::string label = "count " + std::to_string(c.count) + ", window " +
                              std::to_string(c.window) + ", budget " +
                              std::to_string(c.byte_budget);
    std::vector<std::atomic<int>> calls(c.count);
    std::atomic<std::size_t> taken{0};
    std::atomic<std::size_t> farthest_ahead{0};
    std::atomic<std::size_t> started{0};
    std::atomic<std::size_t> most_started_untaken{0};
    {
      ReadAhead<std::string> ahead(
          c.count,
          [&](std::size_t index) {
            ++calls[index];
            const std::size_t untaken = ++started - taken;
            most_started_untaken = std::max<std::size_t>(most_started_untaken, untaken);
            farthest_ahead = std::max<std::size_t>(farthest_ahead, index - taken);
            return std::string(1000, static_cast<char>('a' + index % 26)) + std::to_string(index);
          },
          c.window, c.byte_budget, [](const std::string& s) { return s.size(); });
      for (std::size_t index = 0; index < c.count; ++index) {
        const std::string result = ahead.take(index);
        EXPECT_EQ(result.substr(1000), std::to_string(index)) << label;
        ++taken;
      }
    }
    for (std::size_t index = 0; index < c.count; ++index) {
      EXPECT_EQ(calls[index], 1) << label << ", target " << index;
    }
    // `taken` is counted after take() returns, so the bound is one wider than the window.
    EXPECT_LE(farthest_ahead, std::max<std::size_t>(c.window, 1)) << label;
    if (c.byte_budget != 0) {
      // Three results of about 1000 bytes fill the budget; each thread may have one more going.
      EXPECT_LE(most_started_untaken, 3u + 3u) << label;
    }
  }
}

TEST(ReadAhead, AnErrorBelongsToItsOwnTarget) {
  ReadAhead<int> ahead(
      6,
      [](std::size_t index) {
        if (index == 2 || index == 5) throw std::runtime_error("bad " + std::to_string(index));
        return static_cast<int>(index) * 10;
      },
      4);
  EXPECT_EQ(ahead.take(0), 0);
  EXPECT_EQ(ahead.take(1), 10);
  try {
    ahead.take(2);
    ADD_FAILURE() << "target 2 must throw";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "bad 2");
  }
  EXPECT_EQ(ahead.take(3), 30);
  EXPECT_EQ(ahead.take(4), 40);
  EXPECT_THROW(ahead.take(5), std::runtime_error);
}

TEST(ReadAhead, NoWorkRunsOnceItIsGone) {
  std::atomic<std::size_t> calls{0};
  {
    ReadAhead<std::size_t> ahead(
        10000,
        [&](std::size_t index) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          ++calls;
          return index;
        },
        8);
    EXPECT_EQ(ahead.take(0), 0u);
    EXPECT_EQ(ahead.take(1), 1u);
  }
  const std::size_t at_end = calls;
  EXPECT_LE(at_end, 2u + 8u + 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(calls, at_end);
}

TEST(ReadAhead, ACostlyTargetIsWorkedOnAlone) {
  // Costs by target; the budget is 100. What is in use at any moment: the work in progress,
  // the results held ahead (weighing their cost) and the last one taken.
  const std::vector<std::size_t> costs = {10, 30, 500, 10, 10, 400, 60, 50, 10, 10};
  std::mutex mutex;
  std::size_t in_use = 0;
  std::size_t most_in_use = 0;
  std::vector<std::size_t> company_of_costly;  // what else was in use when a costly one began
  {
    ReadAhead<std::size_t> ahead(
        costs.size(),
        [&](std::size_t index) {
          {
            std::lock_guard lock(mutex);
            if (costs[index] > 100) company_of_costly.push_back(in_use);
            in_use += costs[index];
            most_in_use = std::max(most_in_use, in_use);
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          return index;
        },
        8, 100, [&](const std::size_t& index) { return costs[index]; },
        [&](std::size_t index) { return costs[index]; });
    for (std::size_t i = 0; i < costs.size(); ++i) {
      // The caller is done with the previous result when it takes the next.
      if (i > 0) {
        std::lock_guard lock(mutex);
        in_use -= costs[i - 1];
      }
      EXPECT_EQ(ahead.take(i), i);
    }
  }
  EXPECT_EQ(company_of_costly, (std::vector<std::size_t>{0, 0}));
  EXPECT_EQ(most_in_use, 500u);
}

// ---- The jobs over trees larger than the read-ahead window ----------------------------------

// A job over `root` that replaces "旧公司" by "新公司", exporting to `out`.
JobSettings company_settings(const fs::path& root, const fs::path& out) {
  JobSettings settings = testing::settings_for(root, out);
  settings.find_text = "旧公司";
  settings.replace_text = "新公司";
  return settings;
}

// A tree of `count` files in nested folders: UTF-8, GBK and BOM texts, good and broken DOCX,
// some holding the keyword, some large enough to take a while.
void make_mixed_tree(const fs::path& root, int count) {
  for (int i = 0; i < count; ++i) {
    const fs::path folder = root / numbered("d", i % 3) / numbered("e", i % 2);
    const std::string name = numbered("f", i);
    const bool hit = i % 3 == 0;
    const std::string filler(i % 50 == 0 ? 300000 : 40, 'x');
    switch (i % 6) {
      case 0:
      case 1:
        write_file(folder / (name + ".txt"), filler + (hit ? "旧公司 旧公司\n" : "无\n"));
        break;
      case 2:  // GBK: "旧公司" and "中文"
        write_file(folder / (name + ".md"),
                   filler + (hit ? "\xBE\xC9\xB9\xAB\xCB\xBE\r\n" : "\xD6\xD0\xCE\xC4\r\n"));
        break;
      case 3:
        write_file(folder / (name + ".csv"), "\xEF\xBB\xBF" + filler + (hit ? "旧公司" : "新"));
        break;
      case 4:
        write_file(folder / (name + ".docx"), docx_with(hit ? "旧公司名称" : "别的"));
        break;
      default:
        write_file(folder / (name + ".docx"), "not a zip");
        break;
    }
  }
}

TEST(JobsWithReadAhead, ScanReportsExactlyAsASequentialScan) {
  if (!HAS_DOCX) GTEST_SKIP() << "needs the DOCX component";
  TempDir dir;
  const fs::path root = dir / "src";
  make_mixed_tree(root, 450);
  const JobSettings settings = company_settings(root, dir / "out");

  // The expected messages, one target after the other on this thread.
  std::vector<std::string> expected;
  std::size_t checked = 0;
  std::size_t hits = 0;
  for (const fs::path& target : _resolve_targets(settings, StopFlag())) {
    ++checked;
    const FileHits found = _scan_hits(target, settings.find_text);
    if (!found.count) {
      expected.push_back("log 跳过（无法读取）：" + display_path(target));
      continue;
    }
    if (*found.count > 0) {
      ++hits;
      expected.push_back("log 命中：" + display_path(target) + "（" + std::to_string(*found.count) +
                         " 处）");
    }
    if (checked % 200 == 0) {
      expected.push_back("status 正在扫描... 已检查 " + std::to_string(checked) + " 个目标文件");
    }
  }
  ASSERT_EQ(checked, 450u);
  ASSERT_GT(hits, 100u);

  const JobRun scan = run_job(&_scan_worker, settings);
  EXPECT_EQ(scan.lines(), expected);
  EXPECT_EQ(scan.summary.checked, 450u);
  EXPECT_EQ(scan.summary.results.size(), hits);
  EXPECT_FALSE(scan.summary.stopped);
}

TEST(JobsWithReadAhead, RunWritesWhatTheScanFoundInTheSameOrder) {
  TempDir dir;
  const fs::path root = dir / "src";
  make_mixed_tree(root, 300);
  const JobSettings settings = company_settings(root, dir / "out");

  const JobRun scan = run_job(&_scan_worker, settings);
  const JobRun run = checked_run(settings, root);
  ASSERT_EQ(scan.summary.results.size(), run.summary.results.size());
  std::vector<std::string> run_order;
  for (const std::string& line : run.lines()) {
    if (line.starts_with("log 已处理：")) run_order.push_back(line);
  }
  ASSERT_EQ(run_order.size(), scan.summary.results.size());
  for (std::size_t i = 0; i < run_order.size(); ++i) {
    const ScanItem& found = scan.summary.results[i];
    const ScanItem& written = run.summary.results[i];
    EXPECT_EQ(run_order[i], "log 已处理：" + display_path(found.path) + "（已导出）");
    EXPECT_EQ(written.path,
              _get_output_target_path(found.path, root, path_to_utf8(settings.output_dir), {}));
    EXPECT_EQ(written.hits, found.hits) << display_path(found.path);
    EXPECT_EQ(written.encoding, found.encoding) << display_path(found.path);
    EXPECT_EQ(read_file(written.path).find("旧公司"), std::string::npos);
  }
}

// Stops each job once `after` hits have been seen, while later files are being read ahead, and
// checks that it ended as a sequential job stopped between two files would.
TEST(JobsWithReadAhead, AStopWhileReadingAheadEndsCleanly) {
  struct Case {
    const char* name;
    void (*body)(const JobSettings&, const StopFlag&, MessageQueue&);
    std::string_view done;
    std::size_t after;
  };
  const Case cases[] = {{"scan", &_scan_worker, MSG_SCAN_DONE, 3},
                        {"scan", &_scan_worker, MSG_SCAN_DONE, 250},
                        {"run", &_run_worker, MSG_RUN_DONE, 3},
                        {"run", &_run_worker, MSG_RUN_DONE, 250}};
  for (const Case& c : cases) {
    const std::string label = std::string(c.name) + " stopped after " + std::to_string(c.after);
    TempDir dir;
    const fs::path root = dir / "src";
    // Every target is a hit, so every checked target leaves exactly one log line and one row.
    for (int i = 0; i < 600; ++i) {
      write_file(root / numbered("d", i % 4) / numbered("f", i, ".txt"),
                 std::string(i % 40 == 0 ? 200000 : 20000, 'x') + "旧公司");
    }
    const JobSettings settings = company_settings(root, dir / "out");
    const std::vector<fs::path> targets = _resolve_targets(settings, StopFlag());

    const JobRun stopped = testing::run_stopped_after(c.body, settings, c.after);
    const std::vector<WorkerMessage>& messages = stopped.messages;
    ASSERT_FALSE(messages.empty()) << label;
    ASSERT_EQ(messages.back().kind, c.done) << label;
    const JobSummary& summary = stopped.summary;
    EXPECT_TRUE(summary.stopped) << label;
    EXPECT_GE(summary.checked, c.after) << label;
    EXPECT_LT(summary.checked, targets.size()) << label;
    ASSERT_EQ(summary.results.size(), summary.checked) << label;
    std::size_t log_lines = 0;
    std::size_t statuses = 0;
    for (std::size_t i = 0; i + 1 < messages.size(); ++i) {
      EXPECT_NE(messages[i].kind, c.done) << label << ": the summary must be the last message";
      log_lines += messages[i].kind == MSG_LOG;
      statuses += messages[i].kind == MSG_STATUS;
    }
    EXPECT_EQ(log_lines, summary.checked) << label;
    EXPECT_EQ(statuses, summary.checked / 200) << label;

    // The checked targets are the first ones of the walk; a run wrote exactly their copies and
    // backups, a scan nothing.
    std::set<fs::path> written;
    for (std::size_t i = 0; i < summary.checked; ++i) {
      const fs::path expected =
          c.body == &_scan_worker
              ? targets[i]
              : _get_output_target_path(targets[i], root, path_to_utf8(settings.output_dir), {});
      EXPECT_EQ(summary.results[i].path, expected) << label << ", row " << i;
      if (c.body == &_run_worker) {
        written.insert(expected);
        written.insert(backup_path_for(expected));
      }
    }
    std::set<fs::path> on_disk;
    if (fs::exists(dir / "out")) {
      for (const auto& entry : fs::recursive_directory_iterator(dir / "out")) {
        if (entry.is_regular_file()) on_disk.insert(entry.path());
      }
    }
    EXPECT_EQ(on_disk, written) << label;
  }
}

}  // namespace
}  // namespace tessivo
