// Running the scan and run jobs to their end in a test: what they posted, their summary, and
// the check that no source changed. Shared by the job tests of every platform.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "engine/export_placement.h"
#include "engine/path_terms.h"
#include "engine/run_job.h"
#include "engine/scan_job.h"
#include "support/docx_builder.h"
#include "support/temp_dir.h"

namespace tessivo::testing {

// Every regular file under `root` with its bytes.
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files[path_to_utf8(entry.path())] = read_file(entry.path());
  }
  return files;
}

// A DOCX package with one paragraph holding `text`.
inline std::string docx_with(std::string_view text) {
  return make_docx_body("<w:p><w:r><w:t xml:space=\"preserve\">" + std::string(text) +
                        "</w:t></w:r></w:p>");
}

// `lines` in sorted order, for comparing what jobs post where their order is not the point.
inline std::vector<std::string> sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

// What one job posted, its summary last.
struct JobRun {
  std::vector<WorkerMessage> messages;
  JobSummary summary;

  std::vector<std::string> texts(std::string_view kind) const {
    std::vector<std::string> out;
    for (const WorkerMessage& m : messages) {
      if (m.kind == kind) out.push_back(std::get<std::string>(m.payload));
    }
    return out;
  }
  // Every message but the summary as "kind text", in order.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const WorkerMessage& m : messages) {
      if (const auto* text = std::get_if<std::string>(&m.payload))
        out.push_back(m.kind + " " + *text);
    }
    return out;
  }
  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    for (const ScanItem& item : summary.results) {
      out.push_back(display_path(item.path) + " " + item.encoding + " " + hits_text(item) + " " +
                    item.status);
    }
    return out;
  }
};

using JobBody = void (*)(const JobSettings&, const StopFlag&, MessageQueue&);

// `messages` with the summary taken out, checking that it comes last and only once.
inline JobRun finished(JobBody body, std::vector<WorkerMessage> messages) {
  JobRun run;
  run.messages = std::move(messages);
  EXPECT_FALSE(run.messages.empty());
  if (run.messages.empty()) return run;
  const std::string_view done = body == &_scan_worker ? MSG_SCAN_DONE : MSG_RUN_DONE;
  EXPECT_EQ(run.messages.back().kind, done);
  for (std::size_t i = 0; i + 1 < run.messages.size(); ++i) {
    EXPECT_NE(run.messages[i].kind, done) << "the summary must be the last message";
  }
  run.summary = std::get<JobSummary>(run.messages.back().payload);
  return run;
}

// Runs a job body to its end on this thread and collects what it posted, checking that the
// summary comes last and only once.
inline JobRun run_job(JobBody body, const JobSettings& settings,
                      const StopFlag& stop = StopFlag()) {
  MessageQueue queue;
  body(settings, stop, queue);
  return finished(body, queue.drain());
}

// How long a stop test waits for the log lines it stops after before it fails instead of
// hanging; far beyond what the small trees of the tests take.
inline constexpr std::chrono::seconds STOP_TEST_DEADLINE{120};

// Runs a job body on its own thread, sets the stop flag once `after` log lines have come in,
// and collects everything it posted. A job that ends or falls silent before that many lines
// fails the test rather than keeping it waiting.
inline JobRun run_stopped_after(JobBody body, const JobSettings& settings, std::size_t after) {
  MessageQueue queue;
  StopFlag stop;
  std::thread job([&] { body(settings, stop, queue); });
  std::vector<WorkerMessage> messages;
  std::size_t logs = 0;
  bool ended = false;
  const auto deadline = std::chrono::steady_clock::now() + STOP_TEST_DEADLINE;
  while (logs < after && !ended) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "only " << logs << " of " << after << " log lines came in time";
      break;
    }
    for (WorkerMessage& m : queue.drain()) {
      logs += m.kind == MSG_LOG;
      ended = ended || std::holds_alternative<JobSummary>(m.payload);
      messages.push_back(std::move(m));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(ended) << "the job ended after " << logs << " log lines, before the stop";
  stop.set();
  job.join();
  for (WorkerMessage& m : queue.drain()) messages.push_back(std::move(m));
  return finished(body, std::move(messages));
}

// Settings for a folder job over `root` with every file type, exporting to `out` (by default
// the root's default export folder).
inline JobSettings settings_for(const std::filesystem::path& root,
                                const std::filesystem::path& out = {}) {
  JobSettings settings;
  settings.root_dir = root;
  settings.allowed_exts = _allowed_exts(FILE_TYPE_ALL);
  settings.output_dir =
      out.empty() ? path_from_utf8(_default_output_dir(display_path(root), {})) : out;
  return settings;
}

// A run checked against the source-safety invariant: every file under the source root is
// byte-identical afterwards.
inline JobRun checked_run(const JobSettings& settings, const std::filesystem::path& source_root) {
  const auto before = snapshot(source_root);
  JobRun run = run_job(&_run_worker, settings);
  for (const auto& [path, bytes] : before) {
    EXPECT_EQ(read_file(path_from_utf8(path)), bytes) << "source changed: " << path;
  }
  return run;
}

// Runs a replace with a backup whose export folder lies inside the source folder, `export_dir`
// below a fresh test folder (a link to `link_to` there when that is set), and expects the one
// source to be refused with nothing written into the source tree.
inline void expect_export_inside_sources_refused(const char* name, const char* export_dir,
                                                 const char* link_to) {
  TempDir dir;
  const std::filesystem::path src = dir / "src";
  write_file(src / "a.txt", "hit");
  write_file(src / "docs/a.txt.bak", "the user's own");
  write_file(src / "keep/a.txt", "the user's own");
  if (link_to != nullptr)
    std::filesystem::create_directory_symlink(dir / link_to, dir / export_dir);
  JobSettings settings = settings_for(src, dir / export_dir);
  settings.operation = "replace";
  settings.find_text = "hit";
  settings.replace_text = "changed";
  settings.backup = true;
  settings.include_subfolders = false;
  const auto before = snapshot(src);
  const JobRun run = checked_run(settings, src);
  EXPECT_EQ(snapshot(src), before) << name << ": nothing may appear in the source tree";
  EXPECT_TRUE(run.summary.results.empty()) << name;
  EXPECT_EQ(run.texts(MSG_LOG),
            std::vector<std::string>{"处理失败：" + display_path(src / "a.txt") +
                                     " -> 导出位置位于源文件夹内，为保护源文件已跳过：" +
                                     display_path(dir / export_dir / "a.txt")})
      << name;
}

}  // namespace tessivo::testing
