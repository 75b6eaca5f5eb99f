// Resolving export folders through symbolic links, and the export-folder conflict when links
// lead into the sources. The same checks over plain folders are in job_checks_test.cpp.
#include <gtest/gtest.h>

#include "engine/job_checks.h"
#include "engine/path_terms.h"
#include "support/temp_dir.h"

namespace tessivo {
namespace {

using testing::TempDir;
using testing::write_file;

// A temporary tree with links in it:
//   real/src/{a.txt, docs/, keep/}   real/other/deep/   real/src_处理结果/
//   link_docs -> real/src/docs       link_src -> real/src      link_deep -> real/other/deep
//   dangling -> real/src/later (missing)                      loop_a <-> loop_b
class ExportFolderLinkChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::canonical(dir_.path());
    write_file(base_ / "real/src/a.txt", "x");
    fs::create_directories(base_ / "real/src/docs");
    fs::create_directories(base_ / "real/src/keep");
    fs::create_directories(base_ / "real/other/deep");
    fs::create_directories(base_ / "real/src_处理结果");
    fs::create_directory_symlink(base_ / "real/src/docs", base_ / "link_docs");
    fs::create_directory_symlink(base_ / "real/src", base_ / "link_src");
    fs::create_directory_symlink("real/other/deep", base_ / "link_deep");  // relative target
    fs::create_directory_symlink(base_ / "real/src/later", base_ / "dangling");
    fs::create_symlink(base_ / "loop_b", base_ / "loop_a");
    fs::create_symlink(base_ / "loop_a", base_ / "loop_b");
  }
  fs::path at(std::string_view relative) const { return base_ / path_from_utf8(relative); }

  TempDir dir_;
  fs::path base_;  // the temporary folder with its own links resolved
};

TEST_F(ExportFolderLinkChecks, ResolvedPathFollowsLinksAsFarAsThePathExists) {
  const struct {
    std::string path;
    std::string expected;
  } cases[] = {
      {"link_docs", "real/src/docs"},
      {"link_src/keep", "real/src/keep"},
      {"link_src/new/deeper", "real/src/new/deeper"},  // not there yet: appended to the target
      {"link_deep/x", "real/other/deep/x"},
      // ".." after a link goes to the link target's parent, as the system does.
      {"link_deep/../y", "real/other/y"},
      {"missing/../link_docs", "real/src/docs"},
      {"dangling/sub", "real/src/later/sub"},  // a folder made through it lands at its target
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolved_path(at(c.path)), at(c.expected)) << c.path;
  }
}

TEST_F(ExportFolderLinkChecks, ResolvedPathOfALinkLoop) {
  // Links that loop give the lexical form rather than running forever.
  EXPECT_EQ(resolved_path(at("loop_a/x/../y")), at("loop_a/y"));
}

TEST_F(ExportFolderLinkChecks, LiesWithinComparesResolvedComponents) {
  const struct {
    std::string inner;
    std::string outer;
    bool expected;
  } cases[] = {
      {"link_docs", "real/src", true},
      {"real/src/docs", "link_src", true},
      {"link_src/../other", "real/src", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lies_within(at(c.inner), at(c.outer)), c.expected) << c.inner << " in " << c.outer;
  }
}

TEST_F(ExportFolderLinkChecks, ExportFolderConflictInFolderMode) {
  const struct {
    std::string root;
    std::string output;
    bool conflict;
  } cases[] = {
      {"real/src", "link_docs", true},  {"link_src", "real/src/keep", true},
      {"link_src", "link_src", true},   {"real/src", "dangling", true},
      {"real/src", "link_deep", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(export_folder_conflict(at(c.root), at(c.output), {}).has_value(), c.conflict)
        << c.root << " -> " << c.output;
  }
}

TEST_F(ExportFolderLinkChecks, ExportFolderConflictWithDroppedFiles) {
  const struct {
    std::string name;
    std::vector<std::string> dropped;
    std::string output;
    bool conflict;
  } cases[] = {
      {"one file, default through a link", {"link_src/a.txt"}, "real/src/a_处理结果", false},
      {"one file, a link into its folder", {"real/src/a.txt"}, "link_docs", true},
  };
  for (const auto& c : cases) {
    std::vector<fs::path> dropped;
    for (const std::string& file : c.dropped) dropped.push_back(at(file));
    EXPECT_EQ(export_folder_conflict(at("real/src"), at(c.output), dropped).has_value(), c.conflict)
        << c.name;
  }
}

}  // namespace
}  // namespace tessivo
