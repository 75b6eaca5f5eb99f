// The vocabulary tables, their fallbacks, and the result-row maker.
#include "engine/job_types.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tessivo {
namespace {

// Pins the tables behind the file-type options, operation names, match modes and encodings, and
// the maker of result rows, by comparing lookups with literal values. A label, extension or order
// changed in the tables therefore has to be changed here as well. The expected extension sets are
// built from literals, or from the two group tables, and compared whole, so an extra extension
// fails as surely as a missing one. The tests share no state and can run in any order.
ExtSet exts(std::initializer_list<const char*> items) { return ExtSet(items.begin(), items.end()); }

TEST(AllowedExts, EachOptionAllowsItsExtensions) {
  const ExtSet all(EXT_GROUP_ALL.begin(), EXT_GROUP_ALL.end());
  const ExtSet text(EXT_GROUP_TEXT.begin(), EXT_GROUP_TEXT.end());
  // The last three rows are no options and fall back to the full set. The lookup minds case: "PY"
  // gives .py alone, while "py" gives everything.
  const struct {
    std::string_view option;
    ExtSet expected;
  } cases[] = {
      {"全部（含DOCX）", all},
      {"全部文本（不含DOCX）", text},
      {"PY", exts({".py"})},
      {"TXT", exts({".txt"})},
      {"MD", exts({".md"})},
      {"JSON", exts({".json"})},
      {"YAML", exts({".yaml", ".yml"})},
      {"INI/CFG", exts({".ini", ".cfg"})},
      {"CSV", exts({".csv"})},
      {"LOG", exts({".log"})},
      {"XML", exts({".xml"})},
      {"HTML", exts({".html", ".htm"})},
      {"CSS", exts({".css"})},
      {"JS/TS", exts({".js", ".ts"})},
      {"DOCX", exts({".docx"})},
      {"", all},
      {"pdf", all},
      {"py", all},
  };
  for (const auto& c : cases) EXPECT_EQ(_allowed_exts(c.option), c.expected) << c.option;
}

TEST(AllowedExts, GroupsAndOptionsAreConsistent) {
  EXPECT_EQ(EXT_GROUP_TEXT.size(), 16u);
  EXPECT_EQ(EXT_GROUP_ALL.size(), 17u);
  EXPECT_EQ(_allowed_exts(FILE_TYPE_TEXT).count(".docx"), 0u);
  EXPECT_EQ(_allowed_exts(FILE_TYPE_ALL).count(".docx"), 1u);
  // Every option but the two groups is a subset of the text group or exactly .docx; together
  // they cover every extension.
  ExtSet covered;
  for (const std::string_view option : FILE_TYPE_OPTIONS) {
    if (option == FILE_TYPE_ALL || option == FILE_TYPE_TEXT) continue;
    // insert().second is false for an extension that an earlier option already brought, so this
    // also shows that no two single options overlap.
    for (const std::string& ext : _allowed_exts(option)) EXPECT_TRUE(covered.insert(ext).second);
  }
  EXPECT_EQ(covered, _allowed_exts(FILE_TYPE_ALL));
}

TEST(AllowedExts, DropTypeMapAgreesWithTheOptions) {
  EXPECT_EQ(EXT_FILE_TYPE_MAP.size(), 17u);
  for (const auto& [ext, option] : EXT_FILE_TYPE_MAP) {
    EXPECT_EQ(_allowed_exts(option).count(std::string(ext)), 1u) << ext;
    // With the check above, a dropped file must get an option that admits its extension yet is
    // narrower than the full group.
    EXPECT_NE(option, FILE_TYPE_ALL);
  }
}

TEST(AllowedExts, ReturnsAFreshSetEachTime) {
  ExtSet first = _allowed_exts("PY");
  first.insert(".exe");
  EXPECT_EQ(_allowed_exts("PY"), exts({".py"}));
}

TEST(ModeTables, LookupsAndFallbacks) {
  EXPECT_EQ(MODE_NAME_MAP.size(), 5u);
  // Going from id to name and back only works while no two operations share a display name.
  for (const auto& [id, name] : MODE_NAME_MAP) {
    EXPECT_EQ(mode_from_display_name(name), id);
    EXPECT_EQ(mode_display_name(id), name);
    EXPECT_EQ(run_button_caption(id), name);
    EXPECT_FALSE(mode_description(id).empty());
  }
  EXPECT_EQ(MODE_NAME_MAP[0].first, "find");
  EXPECT_EQ(MODE_NAME_MAP[4].first, "add_end");
  EXPECT_EQ(mode_from_display_name("替换"), "replace");
  // An unknown name turns into "replace". An unknown id comes back as its own name, with a general
  // button caption and no description.
  EXPECT_EQ(mode_from_display_name(""), "replace");
  EXPECT_EQ(mode_display_name("rename"), "rename");
  EXPECT_EQ(run_button_caption("rename"), "开始执行");
  EXPECT_EQ(mode_description("rename"), "");
  EXPECT_EQ(mode_display_name(DEFAULT_OPERATION), "查找并替换");
}

TEST(MatchModes, DisplayNamesFallBackToTheId) {
  EXPECT_EQ(match_mode_display_name("contains"), "包含关键词");
  EXPECT_EQ(match_mode_display_name("exact"), "完全匹配");
  EXPECT_EQ(match_mode_display_name("wildcard"), "通配符匹配");
  EXPECT_EQ(match_mode_display_name("regex"), "regex");
}

TEST(MakeItem, DerivesTheFileTypeFromTheLowerCasedSuffix) {
  // Only the last dot of the file name counts, so x.tar.gz gives gz. A leading dot, a trailing dot
  // or a dot in a folder name gives no type.
  const struct {
    const char* path;
    const char* file_type;
  } cases[] = {
      {"/d/README", ""}, {"/d/A.Md", "md"},        {"/d/x.tar.gz", "gz"},  {"/d/.bashrc", ""},
      {"/d/name.", ""},  {"/d/报告.DOCX", "docx"}, {"/d/dir.v2/file", ""}, {"/d/İ.TXT", "txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_make_item(c.path, "utf-8", 1).file_type, c.file_type) << c.path;
  }
}

TEST(MakeItem, DefaultsAndHitsText) {
  const ScanItem pending = _make_item("/d/a.txt", "gbk", 3);
  EXPECT_EQ(pending.status, "待处理");
  EXPECT_EQ(pending.encoding, "gbk");
  EXPECT_EQ(hits_text(pending), "3");
  // A row without a count shows "-" instead of a number.
  const ScanItem imported = _make_item("/d/a.txt", "-", std::nullopt, STATUS_IMPORTED);
  EXPECT_EQ(imported.status, "已导入");
  EXPECT_EQ(hits_text(imported), "-");
}

TEST(Title, IsTheNameTwoSpacesAndTheMakersAddress) {
  EXPECT_EQ(APP_TITLE, std::string("Tessivo  ") + std::string(MAKER_URL));
  EXPECT_TRUE(MAKER_URL.starts_with("https://"));
}

TEST(Encodings, FallbackOrder) {
  EXPECT_EQ(ENCODINGS[0], "utf-8");
  EXPECT_EQ(ENCODINGS[1], "utf-8-sig");
  EXPECT_EQ(ENCODINGS[2], "gbk");
  EXPECT_EQ(ENCODINGS[3], "gb18030");
}

}  // namespace
}  // namespace tessivo
