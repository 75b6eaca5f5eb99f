// Running the scan and run jobs to their end in a test: what they posted, their summary, and
// the check that no source changed. Shared by the job tests of every platform.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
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
  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    for (const ScanItem& item : summary.results) {
      out.push_back(display_path(item.path) + " " + item.encoding + " " + hits_text(item) + " " +
                    item.status);
    }
    return out;
  }
};

// Runs a job body to its end on this thread and collects what it posted, checking that the
// summary comes last and only once.
inline JobRun run_job(void (*body)(const JobSettings&, const StopFlag&, MessageQueue&),
                      const JobSettings& settings, const StopFlag& stop = StopFlag()) {
  MessageQueue queue;
  body(settings, stop, queue);
  JobRun run;
  run.messages = queue.drain();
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
