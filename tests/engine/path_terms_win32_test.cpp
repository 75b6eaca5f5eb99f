// Path terms with Windows paths: drive letters, UNC shares, both separators, and names compared
// without case.
#include <gtest/gtest.h>

#include "engine/path_terms.h"

namespace tessivo {
namespace {

// A trailing separator does not hide the last folder: "C:\Data\" has the name "Data" and the
// parent "C:\". A drive root ends the climb, with an empty name and itself as its parent, so a
// loop that walks upwards must stop when the parent no longer changes.
TEST(PathTerms, WindowsNameSuffixStemParent) {
  const struct {
    const char* path;
    const char* name;
    const char* parent;
  } cases[] = {
      {"C:\\Data\\a.txt", "a.txt", "C:\\Data"},
      {"C:/Data/a.txt", "a.txt", "C:\\Data"},
      {"C:\\Data\\", "Data", "C:\\"},
      {"C:\\", "", "C:\\"},
      {"C:\\数据\\报告 😀.docx", "报告 😀.docx", "C:\\数据"},
  };
  for (const auto& c : cases) {
    const fs::path p = path_from_utf8(c.path);
    EXPECT_EQ(path_name(p), c.name) << c.path;
    EXPECT_EQ(display_path(path_parent(p)), c.parent) << c.path;
  }
}

// Forward slashes, doubled separators, "." parts and a trailing separator are tidied away, while
// ".." parts and the case of the drive letter stay as given.
TEST(PathTerms, WindowsDisplayForm) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"C:/Data//x/./y/", "C:\\Data\\x\\y"},
      {"c:\\a\\..\\b", "c:\\a\\..\\b"},
  };
  for (const auto& c : cases) EXPECT_EQ(display_path(path_from_utf8(c.in)), c.out) << c.in;
}

// The result keeps the spelling of the first path, as in "C:\Data" for "C:\Data\a.txt" and
// "c:\data\b.txt". When one path lies inside the other, the outer path itself is the answer. Paths
// sharing just the drive root give "C:\", whereas different roots give no value.
TEST(PathTerms, CommonPathIgnoresCaseButNotTheDrive) {
  const struct {
    std::vector<std::string> paths;
    std::optional<std::string> common;
  } cases[] = {
      {{"C:\\Data\\a.txt", "c:\\data\\b.txt"}, "C:\\Data"},
      {{"C:\\Data\\x", "c:\\DATA\\X\\sub"}, "C:\\Data\\x"},
      {{"C:/Data/x/a", "c:\\data\\y\\b"}, "C:\\Data"},
      {{"C:\\ÄRGER\\a", "c:\\ärger\\b"}, "C:\\ÄRGER"},
      {{"C:\\a", "c:\\b"}, "C:\\"},
      {{"C:\\Data\\a.txt", "Z:\\Data\\a.txt"}, std::nullopt},  // two drives
      {{"C:\\Data", "\\Data"}, std::nullopt},                  // a drive and none
      {{"C:\\Data", "C:Data"}, std::nullopt},                  // rooted and drive-relative
  };
  for (const auto& c : cases) {
    std::vector<fs::path> paths;
    for (const std::string& path : c.paths) paths.push_back(path_from_utf8(path));
    const std::optional<fs::path> common = common_path(paths);
    // This has to be an ASSERT: it leaves the test on a mismatch, so the expected value is not
    // dereferenced below when it is empty.
    ASSERT_EQ(common.has_value(), c.common.has_value()) << c.paths[1];
    if (common) {
      EXPECT_EQ(display_path(*common), *c.common) << c.paths[1];
    }
  }
}

TEST(PathTerms, RelativeToIgnoresCaseButNotTheDrive) {
  EXPECT_EQ(path_to_utf8(*relative_to("c:\\DATA\\proj\\a\\b.txt", "C:\\data\\Proj")), "a\\b.txt");
  // A folder relative to itself is ".", not an empty path, and the base's trailing separator makes
  // no difference.
  EXPECT_EQ(path_to_utf8(*relative_to("C:\\Data", "c:\\data\\")), ".");
  EXPECT_FALSE(relative_to("Z:\\data\\proj\\a.txt", "C:\\data\\proj").has_value());
  // Whole names are compared, not characters: "proj" begins "project" but is not its parent
  // folder.
  EXPECT_FALSE(relative_to("C:\\data\\project\\a.txt", "C:\\data\\proj").has_value());
}

TEST(PathTerms, UncSharesKeepTheirLeadingDoubleBackslash) {
  GTEST_SKIP() << "libstdc++ 12 on Windows has no UNC root name: \\\\server\\share\\a splits "
                  "into the root directory \\ and the names server, share, a, so the normal form "
                  "drops one leading backslash and names a folder on the current drive";
  EXPECT_EQ(display_path(path_from_utf8("\\\\server\\share/dir")), "\\\\server\\share\\dir");
  // The share acts as the root here, so the parent of a file directly inside it is the share.
  EXPECT_EQ(display_path(path_parent(path_from_utf8("\\\\server\\share\\a.txt"))),
            "\\\\server\\share");
  EXPECT_EQ(display_path(*common_path(
                {path_from_utf8("\\\\server\\share\\a"), path_from_utf8("\\\\SERVER\\Share\\b")})),
            "\\\\server\\share");
  EXPECT_FALSE(
      common_path({path_from_utf8("\\\\server\\share\\a"), path_from_utf8("\\\\other\\share\\a")})
          .has_value());
}

// Windows names are UTF-16 that need not be well-formed: a lone surrogate travels as its
// three-byte generalized UTF-8 form (WTF-8) and shows as \uXXXX.
TEST(PathTerms, WindowsNamesWithLoneSurrogatesRoundTrip) {
  const struct {
    std::wstring units;
    const char* wtf8;
    const char* shown;
  } cases[] = {
      {L"C:\\d\\caf\u00e9.txt", "C:\\d\\caf\xC3\xA9.txt", "C:\\d\\caf\xC3\xA9.txt"},
      {L"C:\\d\\\U0001F600.txt", "C:\\d\\\xF0\x9F\x98\x80.txt", "C:\\d\\\xF0\x9F\x98\x80.txt"},
      {std::wstring(L"C:\\a") + wchar_t(0xD800) + L".txt", "C:\\a\xED\xA0\x80.txt",
       "C:\\a\\uD800.txt"},
      {std::wstring(L"C:\\a") + wchar_t(0xDFFF), "C:\\a\xED\xBF\xBF", "C:\\a\\uDFFF"},
      // A low surrogate before a high one is two lone surrogates, not a pair.
      {std::wstring(L"a") + wchar_t(0xDC00) + wchar_t(0xD800), "a\xED\xB0\x80\xED\xA0\x80",
       "a\\uDC00\\uD800"},
  };
  for (const auto& c : cases) {
    // The path is built straight from UTF-16 units, so each direction is checked against fixed
    // values and two opposite conversion errors cannot cancel out. For example, 0xD800 splits into
    // the bits 1101, 100000 and 000000, giving the bytes ED A0 80.
    const fs::path path(c.units);
    EXPECT_EQ(path_to_utf8(path), c.wtf8) << c.wtf8;
    EXPECT_EQ(path_from_utf8(c.wtf8).native(), c.units) << c.wtf8;
    EXPECT_EQ(path_display_text(path), c.shown) << c.wtf8;
  }
  // Bytes that are not even generalized UTF-8 become U+FFFD rather than failing.
  EXPECT_EQ(path_from_utf8("a\xFF").native(), std::wstring(L"a\uFFFD"));
}

}  // namespace
}  // namespace tessivo
