// The read-ahead that shares a job's reading with a helper thread: results in order, bounds on
// how far it runs ahead, errors kept with their target, and jobs that still report exactly as
// a sequential job would, also when stopped while files are being read ahead.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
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
using testing::JobBody;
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
    std::size_t helpers;
  };
  const Case cases[] = {{0, 4, 0, 1},      {1, 4, 0, 1},      {100, 1, 0, 1},   {100, 8, 0, 1},
                        {100, 1000, 0, 1}, {100, 8, 3000, 1}, {100, 0, 0, 1},   {0, 4, 0, 3},
                        {1, 4, 0, 3},      {100, 1, 0, 3},    {100, 8, 0, 3},   {100, 1000, 0, 3},
                        {100, 8, 3000, 3}, {100, 8, 0, 0},    {100, 8, 3000, 0}};
  for (const Case& c : cases) {
    const std::string label =
        "count " + std::to_string(c.count) + ", window " + std::to_string(c.window) + ", budget " +
        std::to_string(c.byte_budget) + ", helpers " + std::to_string(c.helpers);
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
          c.window, c.byte_budget, [](const std::string& s) { return s.size(); }, nullptr,
          c.helpers);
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
      // Three results of about 1000 bytes fill the budget; each thread may have one more going,
      // and the one being taken counts too.
      EXPECT_LE(most_started_untaken, 3u + (c.helpers + 1) + 1) << label;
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
  for (const std::size_t helpers : {1u, 3u}) {
    std::atomic<std::size_t> calls{0};
    {
      ReadAhead<std::size_t> ahead(
          10000,
          [&](std::size_t index) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++calls;
            return index;
          },
          8, 0, nullptr, nullptr, helpers);
      EXPECT_EQ(ahead.take(0), 0u);
      EXPECT_EQ(ahead.take(1), 1u);
    }
    const std::size_t at_end = calls;
    EXPECT_LE(at_end, 2u + 8u + helpers) << helpers << " helpers";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(calls, at_end) << helpers << " helpers";
  }
}

TEST(ReadAhead, ACostlyTargetIsWorkedOnAlone) {
  // Every thread's work in progress counts against the budget, however many helpers there are.
  for (const std::size_t helpers : {1u, 3u}) {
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
          [&](std::size_t index) { return costs[index]; }, helpers);
      for (std::size_t i = 0; i < costs.size(); ++i) {
        // The caller is done with the previous result when it takes the next.
        if (i > 0) {
          std::lock_guard lock(mutex);
          in_use -= costs[i - 1];
        }
        EXPECT_EQ(ahead.take(i), i);
      }
    }
    EXPECT_EQ(company_of_costly, (std::vector<std::size_t>{0, 0})) << helpers << " helpers";
    EXPECT_EQ(most_in_use, 500u) << helpers << " helpers";
  }
}

TEST(ReadAhead, HelpersWorkAtOnce) {
  // Each of the first three targets waits until all three have begun: only three threads
  // working at the same time get past it in time.
  std::atomic<int> begun{0};
  std::atomic<int> met{0};
  ReadAhead<std::size_t> ahead(
      8,
      [&](std::size_t index) {
        if (index < 3) {
          ++begun;
          const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
          while (begun < 3 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
          if (begun >= 3) ++met;
        }
        return index;
      },
      8, 0, nullptr, nullptr, 3);
  for (std::size_t index = 0; index < 8; ++index) EXPECT_EQ(ahead.take(index), index);
  EXPECT_EQ(met, 3);
}

TEST(ReadAhead, TargetsAddedWhileListedAreWorkedOnAtOnce) {
  for (const std::size_t helpers : {0u, 1u, 3u}) {
    const std::string label = std::to_string(helpers) + " helpers";
    std::vector<std::atomic<int>> calls(50);
    ReadAhead<std::size_t> ahead(
        ReadAhead<std::size_t>::open(),
        [&](std::size_t index) {
          ++calls[index];
          return index * 2;
        },
        8, 0, nullptr, nullptr, helpers);
    ahead.add(1);
    if (helpers > 0) {
      // A helper starts on the first target before the list is complete.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (calls[0] == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      EXPECT_EQ(calls[0], 1) << label;
    }
    EXPECT_EQ(ahead.take(0), 0u) << label;
    for (std::size_t added = 1; added < calls.size(); added += 7) {
      ahead.add(std::min<std::size_t>(7, calls.size() - added));
    }
    ahead.close();
    for (std::size_t index = 1; index < calls.size(); ++index) {
      EXPECT_EQ(ahead.take(index), index * 2) << label;
    }
    for (std::size_t index = 0; index < calls.size(); ++index) {
      EXPECT_EQ(calls[index], 1) << label << ", target " << index;
    }
  }
}

TEST(ReadAhead, AListThatNeverEndsStillLetsItGo) {
  // A job whose walk failed destroys the read-ahead without closing it; the helpers end.
  for (const std::size_t helpers : {0u, 1u, 3u}) {
    ReadAhead<std::size_t> ahead(
        ReadAhead<std::size_t>::open(), [](std::size_t index) { return index; }, 8, 0, nullptr,
        nullptr, helpers);
    ahead.add(3);
    EXPECT_EQ(ahead.take(0), 0u);
  }
}

// ---- The jobs over trees larger than the read-ahead window ----------------------------------

// Makes the jobs started while it lives use `helpers` helper threads for their read-ahead.
class JobHelpers {
 public:
  explicit JobHelpers(int helpers) { job_read_ahead_helpers = helpers; }
  JobHelpers(const JobHelpers&) = delete;
  JobHelpers& operator=(const JobHelpers&) = delete;
  ~JobHelpers() { job_read_ahead_helpers = -1; }
};

// The helper counts every job test runs with: none (all work on the job thread), the one a
// two-core machine gets, and several.
constexpr int HELPER_COUNTS[] = {0, 1, 3};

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

  for (const int helpers : HELPER_COUNTS) {
    const JobHelpers using_helpers(helpers);
    const JobRun scan = run_job(&_scan_worker, settings);
    EXPECT_EQ(scan.lines(), expected) << helpers << " helpers";
    EXPECT_EQ(scan.summary.checked, 450u) << helpers << " helpers";
    EXPECT_EQ(scan.summary.results.size(), hits) << helpers << " helpers";
    EXPECT_FALSE(scan.summary.stopped) << helpers << " helpers";
  }
}

TEST(JobsWithReadAhead, RunReportsAndWritesTheSameWithAnyNumberOfHelpers) {
  TempDir dir;
  const fs::path root = dir / "src";
  make_mixed_tree(root, 300);
  std::vector<std::string> first_lines;
  std::vector<std::string> first_rows;
  std::map<std::string, std::string> first_copies;
  for (const int helpers : HELPER_COUNTS) {
    const JobHelpers using_helpers(helpers);
    const fs::path out = dir / numbered("out", helpers);
    JobSettings settings = company_settings(root, out);
    settings.backup = true;
    const JobRun run = checked_run(settings, root);
    std::map<std::string, std::string> copies;
    for (const auto& [path, bytes] : testing::snapshot(out)) {
      copies[path_to_utf8(fs::path(path).lexically_relative(out))] = bytes;
    }
    std::vector<std::string> rows;
    for (const ScanItem& item : run.summary.results) {
      rows.push_back(path_to_utf8(item.path.lexically_relative(out)) + " " + item.encoding + " " +
                     std::to_string(item.hits.value_or(0)));
    }
    if (helpers == HELPER_COUNTS[0]) {
      ASSERT_GT(rows.size(), 50u);
      first_lines = run.lines();
      first_rows = rows;
      first_copies = copies;
      continue;
    }
    EXPECT_EQ(run.lines(), first_lines) << helpers << " helpers";
    EXPECT_EQ(rows, first_rows) << helpers << " helpers";
    EXPECT_EQ(copies, first_copies) << helpers << " helpers";
  }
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
  for (const int helpers : {1, 3})
    for (const Case& c : cases) {
      const JobHelpers using_helpers(helpers);
      const std::string label = std::string(c.name) + " stopped after " + std::to_string(c.after) +
                                ", " + std::to_string(helpers) + " helpers";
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

// A tree of `count` texts in four folders, every one a hit, so that every checked target
// leaves exactly one log line.
std::vector<fs::path> make_hit_tree(const fs::path& root, int count) {
  for (int i = 0; i < count; ++i) {
    write_file(root / numbered("d", i % 4) / numbered("f", i, ".txt"),
               std::string(i % 40 == 0 ? 100000 : 5000, 'x') + "旧公司");
  }
  return _resolve_targets(testing::settings_for(root), StopFlag());
}

// The files under `folder`, none when it does not exist.
std::set<fs::path> files_under(const fs::path& folder) {
  std::set<fs::path> files;
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files.insert(entry.path());
  }
  return files;
}

// Stops each job at moments from before it starts (the walk then ends at its first entry, as a
// stop during the listing does) to well into the reading, and checks that what it posted and
// wrote is the beginning of what the same job posts and writes when it is not stopped: nothing
// at all when the stop came while the targets were still being listed.
TEST(JobsWithReadAhead, AStopAtAnyMomentEndsWithTheBeginningOfTheFullReport) {
  TempDir dir;
  const fs::path root = dir / "src";
  const std::vector<fs::path> targets = make_hit_tree(root, 600);
  const std::chrono::microseconds delays[] = {
      std::chrono::microseconds(-1), std::chrono::microseconds(0), std::chrono::microseconds(300),
      std::chrono::microseconds(3000), std::chrono::microseconds(20000)};
  int folder = 0;
  for (const JobBody body : {&_scan_worker, &_run_worker}) {
    const char* name = body == &_scan_worker ? "scan" : "run";
    const JobRun full = run_job(body, company_settings(root, dir / numbered("full", folder++)));
    ASSERT_EQ(full.summary.checked, targets.size()) << name;
    const std::vector<std::string> full_lines = full.lines();
    for (const int helpers : HELPER_COUNTS) {
      for (const std::chrono::microseconds delay : delays) {
        const JobHelpers using_helpers(helpers);
        const std::string label = std::string(name) + " stopped after " +
                                  std::to_string(delay.count()) + " us, " +
                                  std::to_string(helpers) + " helpers";
        const fs::path out = dir / numbered("out", folder++);
        const JobSettings settings = company_settings(root, out);
        MessageQueue queue;
        StopFlag stop;
        if (delay.count() < 0) stop.set();
        std::thread job([&] { body(settings, stop, queue); });
        if (delay.count() >= 0) {
          std::this_thread::sleep_for(delay);
          stop.set();
        }
        job.join();
        const JobRun stopped = testing::finished(body, queue.drain());
        const JobSummary& summary = stopped.summary;
        const std::vector<std::string> lines = stopped.lines();
        ASSERT_LE(lines.size(), full_lines.size()) << label;
        EXPECT_TRUE(std::equal(lines.begin(), lines.end(), full_lines.begin())) << label;
        EXPECT_TRUE(summary.stopped || lines == full_lines) << label;
        std::size_t log_lines = 0;
        for (const std::string& line : lines) log_lines += line.starts_with("log ");
        EXPECT_EQ(log_lines, summary.checked) << label;
        ASSERT_EQ(summary.results.size(), summary.checked) << label;
        std::set<fs::path> written;
        for (std::size_t i = 0; i < summary.checked; ++i) {
          const fs::path expected =
              body == &_scan_worker
                  ? targets[i]
                  : _get_output_target_path(targets[i], root, path_to_utf8(out), {});
          EXPECT_EQ(summary.results[i].path, expected) << label << ", row " << i;
          if (body == &_run_worker) {
            written.insert(expected);
            written.insert(backup_path_for(expected));
          }
        }
        EXPECT_EQ(files_under(out), written) << label;
        if (delay.count() < 0) {
          EXPECT_EQ(summary.checked, 0u) << label;
        }
      }
    }
  }
}

// Deletes files while the jobs run: every target still gets its one line, in walk order, and
// one that vanished is either counted from what was read before it went or passed over.
TEST(JobsWithReadAhead, FilesVanishingDuringAJobAreReportedInOrder) {
  for (const int helpers : HELPER_COUNTS) {
    for (const JobBody body : {&_scan_worker, &_run_worker}) {
      const JobHelpers using_helpers(helpers);
      const std::string label = std::string(body == &_scan_worker ? "scan" : "run") + ", " +
                                std::to_string(helpers) + " helpers";
      TempDir dir;
      const fs::path root = dir / "src";
      const std::vector<fs::path> targets = make_hit_tree(root, 600);
      const fs::path out = dir / "out";
      JobSettings settings = company_settings(root, out);
      MessageQueue queue;
      StopFlag stop;
      std::set<fs::path> deleted;
      std::thread job([&] { body(settings, stop, queue); });
      for (std::size_t i = targets.size(); i-- > 0;) {
        if (i % 3 != 0) continue;
        std::error_code error;
        fs::remove(targets[i], error);
        deleted.insert(targets[i]);
      }
      job.join();
      const JobRun run = testing::finished(body, queue.drain());
      EXPECT_FALSE(run.summary.stopped) << label;

      // Which target each log line names, and whether it was found or passed over.
      std::size_t next = 0;  // targets before this one are reported or were never listed
      std::size_t log_lines = 0;
      std::set<fs::path> exported;
      for (const std::string& line : run.lines()) {
        if (!line.starts_with("log ")) continue;
        ++log_lines;
        std::size_t at = next;
        while (at < targets.size() && line.find(display_path(targets[at])) == std::string::npos) {
          ++at;
        }
        ASSERT_LT(at, targets.size()) << label << ": " << line;
        for (std::size_t skipped = next; skipped < at; ++skipped) {
          EXPECT_EQ(deleted.count(targets[skipped]), 1u)
              << label
              << ": only a deleted file may be left out: " << display_path(targets[skipped]);
        }
        const bool found = line.starts_with("log 命中：") || line.starts_with("log 已处理：");
        EXPECT_TRUE(found || deleted.count(targets[at]) != 0) << label << ": " << line;
        if (line.starts_with("log 已处理：")) {
          exported.insert(_get_output_target_path(targets[at], root, path_to_utf8(out), {}));
        }
        next = at + 1;
      }
      for (std::size_t kept = next; kept < targets.size(); ++kept) {
        EXPECT_EQ(deleted.count(targets[kept]), 1u) << label << ": " << display_path(targets[kept]);
      }
      EXPECT_EQ(log_lines, run.summary.checked) << label;
      std::set<fs::path> written;
      for (const fs::path& copy : exported) {
        written.insert(copy);
        written.insert(backup_path_for(copy));
      }
      if (body == &_run_worker) {
        EXPECT_EQ(files_under(out), written) << label;
      }
    }
  }
}

}  // namespace
}  // namespace tessivo
