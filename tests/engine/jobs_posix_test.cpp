// The run job and symbolic links: a link that leads the export folder into the sources, and a
// link standing where a copy goes.
#include <gtest/gtest.h>

#include "engine/export_placement.h"
#include "engine/path_terms.h"
#include "engine/run_job.h"
#include "job_run.h"
#include "support/temp_dir.h"

namespace tessivo {
namespace {

namespace fs = std::filesystem;
using testing::checked_run;
using testing::JobRun;
using testing::read_file;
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

}  // namespace
}  // namespace tessivo
