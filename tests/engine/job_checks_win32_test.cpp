// The export-folder checks on Windows: one folder spelled in another case is the same folder,
// and another drive is never inside it.
#include <gtest/gtest.h>

#include "engine/job_checks.h"
#include "engine/path_terms.h"
#include "support/temp_dir.h"

namespace tessivo {
namespace {

using testing::TempDir;
using testing::write_file;

TEST(ExportFolderChecksOnWindows, FoldersSpelledInAnotherCaseAreTheSame) {
  TempDir dir;
  write_file(dir / "Real/Src/a.txt", "x");
  fs::create_directories(dir / "Real/Src/Keep");
  fs::create_directories(dir / "Real/Src_处理结果");
  // The folders were created as "Real/Src"; the cases below respell only the part under this base.
  const fs::path base = fs::canonical(dir.path());
  const auto at = [&](std::string_view relative) { return base / path_from_utf8(relative); };
  const struct {
    std::string inner;
    std::string outer;
    bool within;
  } cases[] = {
      {"REAL/SRC/keep", "Real/Src", true},
      {"real/src", "Real/Src", true},
      {"real/src/new/deeper", "REAL/SRC", true},  // not there yet
      {"real/src_处理结果", "Real/Src", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lies_within(at(c.inner), at(c.outer)), c.within) << c.inner << " in " << c.outer;
    // The outer folder serves as the root and the inner one as the export folder, so in folder
    // mode a conflict is expected exactly when the one lies within the other.
    EXPECT_EQ(export_folder_conflict(at(c.outer), at(c.inner), {}).has_value(), c.within)
        << c.outer << " -> " << c.inner;
  }
  // The dropped file was written as "a.txt", so its folder has to be recognised through a
  // different spelling of the file as well.
  EXPECT_TRUE(export_folder_conflict(at("Real/Src"), at("real/SRC/keep"), {at("real/src/A.TXT")})
                  .has_value());
  EXPECT_FALSE(
      export_folder_conflict(at("Real/Src"), at("real/src_处理结果"), {at("real/src/A.TXT")})
          .has_value());
}

TEST(ExportFolderChecksOnWindows, AnotherDriveIsNeverWithin) {
  // The paths differ in the drive, and the rest of the outer path is repeated in the inner one, so
  // only the drive can make the answer false. The last check shows that case is ignored even for
  // folders that do not exist.
  EXPECT_FALSE(lies_within("Z:\\nonexistent\\src\\keep", "C:\\nonexistent\\src"));
  EXPECT_FALSE(lies_within("C:\\nonexistent\\src\\keep", "Z:\\nonexistent\\src"));
  EXPECT_TRUE(lies_within("c:\\NONEXISTENT\\src\\keep", "C:\\nonexistent\\SRC"));
}

}  // namespace
}  // namespace tessivo
