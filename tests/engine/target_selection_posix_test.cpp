// The folder walk on POSIX: symbolic links, and folders that cannot be listed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string_view>

#include "engine/file_bytes.h"
#include "engine/path_terms.h"
#include "engine/target_selection.h"
#include "support/deep_folder_posix.h"
#include "support/temp_dir.h"

namespace tessivo {
namespace {

using testing::TempDir;
using testing::write_file;

JobSettings folder_settings(const fs::path& root, bool include_subfolders = true) {
  JobSettings settings;
  settings.root_dir = root;
  settings.allowed_exts = _allowed_exts("");
  settings.include_subfolders = include_subfolders;
  return settings;
}

// The targets as paths relative to `root`, in the order produced.
std::vector<std::string> relative_targets(const JobSettings& settings, const StopFlag& stop) {
  std::vector<std::string> out;
  for (const fs::path& target : _resolve_targets(settings, stop)) {
    EXPECT_TRUE(relative_to(target, settings.root_dir).has_value()) << target;
    out.push_back(path_to_utf8(fs::path(target).lexically_relative(settings.root_dir)));
  }
  return out;
}

std::vector<std::string> sorted(std::vector<std::string> items) {
  std::sort(items.begin(), items.end());
  return items;
}

TEST(IterTargetFiles, LinksAreListedButFoldersBehindThemNeverEntered) {
  TempDir dir;
  write_file(dir / "real/inside.txt", "x");
  write_file(dir / "outside/far.txt", "x");
  fs::create_directory_symlink(dir / "outside", dir / "real/link_to_folder");
  fs::create_directory_symlink(dir.path(), dir / "real/loop");  // a link back up: a loop
  fs::create_symlink(dir / "outside/far.txt", dir / "real/file_link.txt");
  fs::create_symlink(dir / "missing.txt", dir / "real/dangling.txt");

  JobSettings settings = folder_settings(dir / "real");
  EXPECT_EQ(sorted(relative_targets(settings, StopFlag())),
            sorted({"inside.txt", "file_link.txt"}));
}

// The walk as one sequence: "file {path}" for each target and "folder {path}" for each folder
// reported as unlisted, paths relative to the root ("." for the root itself).
std::vector<std::string> walk_events(const JobSettings& settings, const StopFlag& stop,
                                     const std::function<void(const fs::path&)>& on_file = {}) {
  std::vector<std::string> events;
  const auto relative = [&](const fs::path& path) {
    return path_to_utf8(fs::path(path).lexically_relative(settings.root_dir));
  };
  _iter_target_files(
      settings, stop,
      [&](const fs::path& path) {
        events.push_back("file " + relative(path));
        if (on_file) on_file(path);
      },
      [&](const fs::path& folder) { events.push_back("folder " + relative(folder)); });
  return events;
}

TEST(IterTargetFiles, FoldersThatCannotBeListedAreReportedInWalkOrder) {
  const struct {
    const char* name;
    // Builds the tree under the root; returns what the walk should report, in order.
    std::function<std::vector<std::string>(const fs::path& root)> build;
    // Done when the walk produces its first file.
    std::function<void(const fs::path& root, StopFlag& stop)> on_first_file;
  } cases[] = {
      {"a folder past the path length limit",
       [](const fs::path& root) {
         write_file(root / "ok.txt", "x");
         fs::create_directory(root / "deep");
         const fs::path too_long = testing::make_folder_past_path_max(
             root / "deep", std::string(200, 'd'), "in.txt", "x");
         return std::vector<std::string>{
             "file ok.txt", "folder " + path_to_utf8(too_long.lexically_relative(root))};
       },
       {}},
      {"a folder that vanishes before the walk enters it",
       [](const fs::path& root) {
         write_file(root / "ok.txt", "x");
         write_file(root / "gone/x.txt", "x");
         return std::vector<std::string>{"file ok.txt", "folder gone"};
       },
       [](const fs::path& root, StopFlag&) { fs::remove_all(root / "gone"); }},
      {"the root itself gone",
       [](const fs::path& root) {
         fs::remove(root);
         return std::vector<std::string>{"folder ."};
       },
       {}},
      {"a stop before the folder is entered ends the walk without a report",
       [](const fs::path& root) {
         write_file(root / "ok.txt", "x");
         write_file(root / "gone/x.txt", "x");
         return std::vector<std::string>{"file ok.txt"};
       },
       [](const fs::path& root, StopFlag& stop) {
         fs::remove_all(root / "gone");
         stop.set();
       }},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path root = dir / "root";
    fs::create_directory(root);
    const std::vector<std::string> expected = c.build(root);
    StopFlag stop;
    bool first = true;
    const std::vector<std::string> got =
        walk_events(folder_settings(root), stop, [&](const fs::path&) {
          if (first && c.on_first_file) c.on_first_file(root, stop);
          first = false;
        });
    EXPECT_EQ(got, expected) << c.name;
  }
}

// Root can list any folder, so the walk runs in a child process that has given up root.
TEST(IterTargetFilesDeathTest, FoldersWithoutReadPermissionAreReported) {
  TempDir dir;
  write_file(dir / "ok.txt", "x");
  write_file(dir / "open/fine.txt", "x");
  write_file(dir / "locked/secret.txt", "x");
  write_file(dir / "locked/deeper/more.txt", "x");
  write_file(dir / "closed_root/a.txt", "x");
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod((dir / "open").c_str(), 0755), 0);
  ASSERT_EQ(::chmod((dir / "locked").c_str(), 0000), 0);
  ASSERT_EQ(::chmod((dir / "closed_root").c_str(), 0000), 0);
  JobSettings settings = folder_settings(dir.path());
  settings.skip_folders = {"closed_root"};
  const JobSettings closed_root = folder_settings(dir / "closed_root");
  // Exits 0 when both walks report what they should; prints what the first one reported else.
  const auto walk_as_a_user = [&] {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::_Exit(3);
    // The order between a folder's subfolders is the system's, so it is not compared here.
    const std::vector<std::string> got = sorted(walk_events(settings, StopFlag()));
    if (got != std::vector<std::string>{"file ok.txt", "file open/fine.txt", "folder locked"}) {
      for (const std::string& event : got) std::fprintf(stderr, "[%s] ", event.c_str());
      std::_Exit(1);
    }
    std::_Exit(walk_events(closed_root, StopFlag()) == std::vector<std::string>{"folder ."} ? 0
                                                                                            : 2);
  };
  EXPECT_EXIT(walk_as_a_user(), ::testing::ExitedWithCode(0), "");
  ::chmod((dir / "locked").c_str(), 0755);
  ::chmod((dir / "closed_root").c_str(), 0755);
}

// What a chosen path is now, where only POSIX can make it: a link to a folder on the way, which
// the walk never enters, and files that are not regular.
TEST(SortChosenTargets, LinksOnTheWayAndFilesThatAreNotRegular) {
  TempDir dir;
  const fs::path src = dir / "src";
  write_file(src / "real/a.txt", "x");
  fs::create_directory_symlink(src / "real", src / "linked");
  fs::create_symlink(src / "real/a.txt", src / "file_link.txt");
  ASSERT_EQ(::mkfifo((src / "pipe.txt").c_str(), 0600), 0);
  fs::create_symlink("/dev/null", src / "device.txt");
  const struct {
    const char* name;
    fs::path chosen;
    std::string_view reason;  // empty: a target
  } cases[] = {
      {"below a link to a folder", src / "linked/a.txt", OUT_OF_SCOPE_REASON},
      {"a link to a file", src / "file_link.txt", ""},
      {"a FIFO", src / "pipe.txt", NOT_REGULAR_REASON},
      {"a link to a device", src / "device.txt", NOT_REGULAR_REASON},
  };
  for (const auto& c : cases) {
    JobSettings settings = folder_settings(src);
    settings.chosen_targets = std::vector<fs::path>{c.chosen};
    const ChosenTargets sorted = _sort_chosen_targets(settings);
    if (c.reason.empty()) {
      EXPECT_EQ(sorted.targets, std::vector<fs::path>{c.chosen}) << c.name;
      EXPECT_TRUE(sorted.missed.empty()) << c.name;
      continue;
    }
    EXPECT_TRUE(sorted.targets.empty()) << c.name;
    ASSERT_EQ(sorted.missed.size(), 1u) << c.name;
    EXPECT_EQ(sorted.missed[0].reason, c.reason) << c.name;
  }
}

}  // namespace
}  // namespace tessivo
