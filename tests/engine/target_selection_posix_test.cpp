// The folder walk on POSIX: symbolic links, and folders that cannot be read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "engine/path_terms.h"
#include "engine/target_selection.h"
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

// Root can list any folder, so the walk runs in a child process that has given up root.
TEST(IterTargetFilesDeathTest, UnreadableFolderIsSkippedSilently) {
  TempDir dir;
  write_file(dir / "ok.txt", "x");
  write_file(dir / "open/fine.txt", "x");
  write_file(dir / "locked/secret.txt", "x");
  write_file(dir / "locked/deeper/more.txt", "x");
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod((dir / "open").c_str(), 0755), 0);
  ASSERT_EQ(::chmod((dir / "locked").c_str(), 0000), 0);
  const JobSettings settings = folder_settings(dir.path());
  EXPECT_EXIT(
      {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::_Exit(3);
        const std::vector<std::string> got = sorted(relative_targets(settings, StopFlag()));
        std::_Exit(got == std::vector<std::string>{"ok.txt", "open/fine.txt"} ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  ::chmod((dir / "locked").c_str(), 0755);
}

}  // namespace
}  // namespace tessivo
