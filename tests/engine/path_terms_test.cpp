// Name, suffix, stem, parent, common path, relative path and display form.
#include "engine/path_terms.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tessivo {
namespace {

using testing::generic_text;
using testing::native_separators;

// Feeds tables of path strings to the path functions and compares the results with expected text.
// Most inputs go through path_from_utf8 first, so non-ASCII names take the same route as the
// others. Expected values are written with forward slashes; generic_text and native_separators
// bridge the gap to the platform's own separator.
TEST(PathTerms, NameSuffixStemParent) {
  const struct {
    const char* path;
    const char* name;
    const char* suffix;
    const char* stem;
    const char* parent;
  } cases[] = {
      {"/data/proj/a.txt", "a.txt", ".txt", "a", "/data/proj"},
      {"/data/x.tar.gz", "x.tar.gz", ".gz", "x.tar", "/data"},
      {"/data/.bashrc", ".bashrc", "", ".bashrc", "/data"},
      {"/data/name.", "name.", "", "name.", "/data"},
      {"/data/README", "README", "", "README", "/data"},
      {"/data/proj/", "proj", "", "proj", "/data"},
      {"/data//proj/./b.Md", "b.Md", ".Md", "b", "/data/proj"},
      {"/", "", "", "", "/"},
      {"docs", "docs", "", "docs", "."},
      {"a/../b.txt", "b.txt", ".txt", "b", "a/.."},
      {"/数据/报告 最终版.docx", "报告 最终版.docx", ".docx", "报告 最终版", "/数据"},
  };
  // Only the last dot starts a suffix, and a leading or trailing dot starts none: "x.tar.gz" gives
  // ".gz", while ".bashrc" and "name." give an empty one.
  for (const auto& c : cases) {
    const fs::path p = path_from_utf8(c.path);
    EXPECT_EQ(path_name(p), c.name) << c.path;
    EXPECT_EQ(path_suffix(p), c.suffix) << c.path;
    EXPECT_EQ(path_stem(p), c.stem) << c.path;
    EXPECT_EQ(generic_text(path_parent(p)), c.parent) << c.path;
  }
  EXPECT_EQ(lower_suffix("/d/A.TXT"), ".txt");
  // Lowercasing covers more than ASCII and may lengthen the text: U+0130 becomes "i" followed by
  // the combining dot U+0307.
  EXPECT_EQ(lower_suffix(path_from_utf8("/d/A.\u0130")), ".i\u0307");
}

// `..` has to stay because `/a/../b` need not be `/b` when `a` is a symbolic link.
TEST(PathTerms, DisplayFormDropsRepeatsAndDotsButKeepsDotDot) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"/a//b/./c/", "/a/b/c"},
      {"/a/../b", "/a/../b"},
      {"./x", "x"},
      {".", "."},
      {"", ""},
      {"//", "/"},
      {"a/./", "a"},
      {"/😀/{b} $c", "/😀/{b} $c"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(display_path(path_from_utf8(c.in)), native_separators(c.out)) << c.in;
  }
}

// Paths are compared by whole names, not characters: "/data/ab" and "/data/abc" share only
// "/data". An empty list has no common path.
TEST(PathTerms, CommonPath) {
  const struct {
    std::vector<fs::path> paths;
    std::optional<std::string> common;
  } cases[] = {
      {{"/data/x", "/data/x/sub"}, "/data/x"},
      {{"/data/x/a", "/data/y/b"}, "/data"},
      {{"/data/x"}, "/data/x"},
      {{"/a", "/b"}, "/"},
      {{"/data/ab", "/data/abc"}, "/data"},
      {{"/data/x", "rel/x"}, std::nullopt},  // absolute mixed with relative
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto common = common_path(c.paths);
    ASSERT_EQ(common.has_value(), c.common.has_value());
    if (common) {
      EXPECT_EQ(generic_text(*common), *c.common);
    }
  }
}

// The base itself gives ".", and a path outside the base gives no value rather than one that
// climbs with `..`. "/data/project" is outside "/data/proj" although the text begins alike.
TEST(PathTerms, RelativeTo) {
  EXPECT_EQ(generic_text(*relative_to("/data/proj/a/b.txt", "/data/proj")), "a/b.txt");
  EXPECT_EQ(generic_text(*relative_to("/data/proj//a/./b.txt", "/data/proj/")), "a/b.txt");
  EXPECT_EQ(generic_text(*relative_to("/data/proj", "/data/proj")), ".");
  EXPECT_FALSE(relative_to("/data/project/b.txt", "/data/proj").has_value());
  EXPECT_FALSE(relative_to("/data/b.txt", "/data/proj").has_value());
  EXPECT_FALSE(relative_to("rel/b.txt", "/rel").has_value());
}

TEST(PathTerms, Utf8RoundTrip) {
  for (const char* text : {"/数据/报告.docx", "/😀 {a} [b] $c;", "/a\nb"}) {
    EXPECT_EQ(path_to_utf8(path_from_utf8(text)), text);
  }
}

}  // namespace
}  // namespace tessivo
