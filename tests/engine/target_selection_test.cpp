// The wildcard matcher, the file-name filter, the folder walk and the target list.
#include "engine/target_selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string_view>

#include "engine/file_bytes.h"
#include "engine/path_terms.h"
#include "support/temp_dir.h"

namespace tessivo {
namespace {

using testing::TempDir;
using testing::write_file;

// The name comes first and the pattern second, and a match has to use up both. For "abcbd" against
// "a*b?", the shortest star lets "b" take index 1 and "?" take "c", with "bd" left over. The star
// then has to grow to "bc", so that "b" takes index 3 and "?" takes "d".
TEST(WildcardMatch, Rules) {
  const struct {
    const char* name;
    // These are C++ literals, so "a\\*b" is the four characters a, backslash, star, b. The
    // backslash is an ordinary character that the name must hold, which is why "a*b" does not
    // match it.
    const char* pattern;
    // Two rows are easy to misread. "a*a*a*a" needs at least four letters even when each star is
    // empty, so "aaa" fails. In "{*}[[]1].txt" the set is just "[[]", one opening bracket, and the
    // "1]" after it is plain text.
    bool match;
  } cases[] = {
      {"a.txt", "a.txt", true},
      {"a.txt", "a.tx", false},  // the whole name must match
      {"xa.txt", "a.txt", false},
      {"", "", true},
      {"", "*", true},
      {"a", "", false},
      {"my_server_v2.py", "*server*.py", true},
      {"server.pyc", "*server*.py", false},
      {"a.b.c", "*", true},  // dots included
      {"a.b.c", "a*c", true},
      {"abcbd", "a*b?", true},  // backtracking past the first b
      {"abc", "a**c", true},
      {"abc", "?bc", true},
      {"bc", "?bc", false},
      {"旧公司.txt", "??司.txt", true},  // one code point per "?"
      {"旧公司.txt", "?司.txt", false},
      {"😀.md", "?.md", true},
      {"b.txt", "[abc].txt", true},
      {"d.txt", "[abc].txt", false},
      {"m.txt", "[a-z].txt", true},
      {"5.txt", "[a-z].txt", false},
      {"5.txt", "[!a-z].txt", true},
      {"m.txt", "[!a-z].txt", false},
      {"].txt", "[]].txt", true},
      {"].txt", "[!]].txt", false},
      {"x.txt", "[!]].txt", true},
      {"-", "[a-]", true},  // a hyphen at the end is a member
      {"-", "[-a]", true},
      {"b", "[-a]", false},
      {"乙", "[一-龥]", true},  // ranges by code point
      {"a", "[一-龥]", false},
      {"[abc", "[abc", true},  // never closed: an ordinary "["
      {"a", "[abc", false},
      {"[x", "[*", true},
      {"a\\b", "a\\b", true},  // no escape character
      {"a*b", "a\\*b", false},
      {"ab", "a\\b", false},
      {".bashrc", "*rc", true},  // a leading dot needs no explicit match
      {".bashrc", "?bashrc", true},
      {".hidden", "[.]hidden", true},
      {"报告 {最终}[1].txt", "报告 {*}[[]1].txt", true},
      {"aaa", "a*a*a*a", false},
      {"!x", "[!]x", false},  // "[!]x" never closes: "[", "!", "]", "x"
      {"[!]x", "[!]x", true},
  };
  for (const auto& c : cases) {
    // The rows carry no label, so the message prints name and pattern to identify the one that
    // failed.
    EXPECT_EQ(wildcard_match(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
  }
}

// Letter case is ignored in all three named modes, by comparing lower-cased text. "STRASSE" lowers
// to "strasse", which does not contain "straße", so a change to full case folding would break that
// row.
TEST(MatchFileName, ModesAndCase) {
  const struct {
    const char* path;
    // An empty list lets the name through, whatever the mode. With several filters one hit is
    // enough, so adding a filter can only widen the result.
    std::vector<std::string> filters;
    // In "exact" mode "?" and "*" are plain characters: "a?c.txt" accepts a file of that very name
    // and rejects "abc.txt". A wildcard has to cover the whole final name, while "contains" may
    // hit anywhere in it.
    const char* mode;
    bool match;
  } cases[] = {
      {"/d/anything.txt", {}, "exact", true},
      {"/d/activation_license.py", {"license"}, "contains", true},
      {"/d/LICENSE.txt", {"license"}, "contains", true},
      {"/d/lic.txt", {"license"}, "contains", false},
      {"/d/license/readme.txt", {"license"}, "contains", false},  // only the final name
      {"/d/lic.txt", {"nope", "LIC"}, "contains", true},          // any filter may pass it
      {"/d/my_server_v2.py", {"*server*.py"}, "wildcard", true},
      {"/d/Server.PY", {"*server*.py"}, "wildcard", true},
      {"/d/server.pyc", {"*server*.py"}, "wildcard", false},
      {"/d/a?c.txt", {"a?c.txt"}, "exact", true},
      {"/d/A?C.TXT", {"a?c.txt"}, "exact", true},
      {"/d/abc.txt", {"a?c.txt"}, "exact", false},
      {"/d/[abc", {"[abc"}, "wildcard", true},
      {"/d/a", {"[abc"}, "wildcard", false},
      {"/d/notes.txt", {"note"}, "no-such-mode", true},  // unknown modes behave as contains
      {"/d/报告 {最终} [v2] 😀.md", {"{最终} [v2]"}, "contains", true},
      {"/d/报告 {最终} [v2] 😀.md", {"报告 {*} [[]v2] ?.md"}, "wildcard", true},
      {"/d/ÄRGER.txt", {"ärger.txt"}, "exact", true},
      {"/d/STRASSE.txt", {"straße"}, "contains", false},  // lower-casing, not case folding
      {"/d/İ.txt", {"i̇.txt"}, "exact", true},             // full mapping: U+0130 -> i + U+0307
  };
  for (const auto& c : cases) {
    // path_from_utf8 is used because the narrow constructor of fs::path reads text in the active
    // code page on Windows, which would garble names such as 报告. The message tests for an empty
    // list before it reads filters[0], since the first row has no filter and indexing an empty
    // vector is undefined.
    EXPECT_EQ(_match_file_name(path_from_utf8(c.path), c.filters, c.mode), c.match)
        << c.path << " / " << (c.filters.empty() ? "" : c.filters[0]) << " / " << c.mode;
  }
}

// The common starting point of the tests below. Each caller gets its own object and then
// overwrites types, filters, skipped folders or chosen paths as it needs.
JobSettings folder_settings(const fs::path& root, bool include_subfolders = true) {
  JobSettings settings;
  settings.root_dir = root;
  settings.allowed_exts = _allowed_exts("");
  settings.include_subfolders = include_subfolders;
  return settings;
}

// The targets as paths relative to `root`, in the order produced.
std::vector<std::string> relative_targets(const JobSettings& settings, const StopFlag& stop) {
  // The order is kept as produced, because some callers check it; those that don't pass the result
  // through sorted().
  std::vector<std::string> out;
  for (const fs::path& target : _resolve_targets(settings, stop)) {
    // A target outside the root would come out as a misleading "../" path, so it is reported here.
    // The check does not end the loop, and the caller still gets the full list.
    EXPECT_TRUE(relative_to(target, settings.root_dir).has_value()) << target;
    // The expected lists and the "out/" prefix test are written with forward slashes, so the text
    // built here has to use them on each platform.
    out.push_back(testing::generic_text(fs::path(target).lexically_relative(settings.root_dir)));
  }
  return out;
}

// Takes its argument by value, so the caller's list keeps its order and a braced list can be
// passed directly. Both sides of a comparison go through it, because the order in which a system
// lists a folder is unspecified.
std::vector<std::string> sorted(std::vector<std::string> items) {
  std::sort(items.begin(), items.end());
  return items;
}

// The order inside one folder is up to the system, so no full sequence can be expected. The test
// compares positions pair by pair, and only for pairs whose order the walk itself decides.
TEST(IterTargetFiles, FolderEntriesComeBeforeTheirSubfolders) {
  TempDir dir;
  for (const char* name : {"r1.txt", "r2.md", "a/a1.txt", "a/a2.py", "a/b/b1.txt", "a/b/c/c1.txt",
                           "d/d1.json", "a/b2/x.log"}) {
    // No folder is made beforehand, so write_file has to create missing parents such as a/b/c.
    write_file(dir / name, "x");
  }
  const std::vector<std::string> got = relative_targets(folder_settings(dir.path()), StopFlag());
  // This must be an ASSERT. The lookups below use operator[], which inserts position 0 for a name
  // that is absent, and the order checks would then compare made-up numbers.
  ASSERT_EQ(sorted(got), sorted({"r1.txt", "r2.md", "a/a1.txt", "a/a2.py", "a/b/b1.txt",
                                 "a/b/c/c1.txt", "d/d1.json", "a/b2/x.log"}));

  std::map<std::string, std::size_t> at;
  // Turns the list into path → position, so that "x before y" becomes a comparison of two numbers.
  for (std::size_t i = 0; i < got.size(); ++i) at[got[i]] = i;
  // Every file of a folder precedes every file below its subfolders.
  for (const char* top : {"r1.txt", "r2.md"}) {
    for (const char* below : {"a/a1.txt", "a/a2.py", "a/b/b1.txt", "a/b/c/c1.txt", "d/d1.json"}) {
      EXPECT_LT(at[top], at[below]) << top << " before " << below;
    }
  }
  // Nothing is said about a/b against a/b2. They are siblings, and either may come first.
  for (const char* in_a : {"a/a1.txt", "a/a2.py"}) {
    for (const char* below : {"a/b/b1.txt", "a/b/c/c1.txt", "a/b2/x.log"}) {
      EXPECT_LT(at[in_a], at[below]) << in_a << " before " << below;
    }
  }
  EXPECT_LT(at["a/b/b1.txt"], at["a/b/c/c1.txt"]);
  // Depth first: a subfolder's whole tree comes out before its next sibling starts.
  const bool a_first = at["a/a1.txt"] < at["d/d1.json"];
  // Either of the siblings a and d may come first, so a_first records which did, and all of a's
  // files must then lie on the same side of d/d1.json. A walk by levels that gave a/a1.txt,
  // d/d1.json, a/b/c/c1.txt would fail here: the first is before d, the last is after it.
  for (const char* in_a : {"a/a1.txt", "a/b/c/c1.txt", "a/b2/x.log"}) {
    EXPECT_EQ(at[in_a] < at["d/d1.json"], a_first) << in_a;
  }
}

TEST(IterTargetFiles, ExtensionsSubfoldersAndFilters) {
  TempDir dir;
  // No row expects "noext" or ".txt". The latter agrees with fs::path, for which a name whose only
  // dot is the leading one has no extension.
  for (const char* name : {"keep.txt", "UPPER.TXT", "skip.exe", "noext", "report.docx", ".txt",
                           "sub/inner.txt", "名称 {1} [2] 😀.md"}) {
    write_file(dir / name, "x");
  }
  // The name ends in a wanted extension, so only a check of what the entry is can keep it out.
  fs::create_directories(dir / "folder.txt");  // a folder is never a target

  const struct {
    const char* label;
    bool include_subfolders;
    const char* file_type;
    // The "filter" row shows the union of two filters: "upper" finds UPPER.TXT without regard to
    // case, and "{1}" finds the other file, with the braces taken literally.
    std::vector<std::string> filters;
    const char* mode;
    std::vector<std::string> expected;
  } cases[] = {
      {"flat, everything",
       false,
       "",
       {},
       "contains",
       {"keep.txt", "UPPER.TXT", "report.docx", "名称 {1} [2] 😀.md"}},
      {"recursive", true, "TXT", {}, "contains", {"keep.txt", "UPPER.TXT", "sub/inner.txt"}},
      {"docx only", true, "DOCX", {}, "contains", {"report.docx"}},
      {"filter", true, "", {"upper", "{1}"}, "contains", {"UPPER.TXT", "名称 {1} [2] 😀.md"}},
      {"wildcard", true, "", {"*[12]*"}, "wildcard", {"名称 {1} [2] 😀.md"}},
  };
  for (const auto& c : cases) {
    JobSettings settings = folder_settings(dir.path(), c.include_subfolders);
    settings.allowed_exts = _allowed_exts(c.file_type);
    settings.filters = c.filters;
    settings.mode = c.mode;
    // The table is const, so the row's list is copied before it is adjusted. In a build without
    // docx support report.docx is no target, and the "docx only" row then expects an empty list.
    std::vector<std::string> expected = c.expected;
    if (!HAS_DOCX) std::erase(expected, "report.docx");
    EXPECT_EQ(sorted(relative_targets(settings, StopFlag())), sorted(expected)) << c.label;
  }
}

// Two separate rules keep the walk out of a folder: its name matches a skip pattern, or it is the
// export folder. In both cases the whole tree below it is left out.
TEST(IterTargetFiles, SkippedFoldersAndTheExportFolderAreNotEntered) {
  TempDir dir;
  for (const char* name : {"top.txt", ".git/config.txt", "node_modules/m/index.js", "src/a.py",
                           "src/node_modules/x.js", "Build-1/o.txt", "文档/备份/b.txt",
                           "out/old.txt", "out/sub/older.txt"}) {
    write_file(dir / name, "x");
  }
  const struct {
    const char* label;
    // Patterns are tried on each folder's own name, not on its path. In the "patterns" row
    // "build-?" takes Build-1, and 备份 is found although it lies inside 文档. That folder is entered
    // but yields nothing, as its only file sits in 备份.
    std::vector<std::string> skip;
    // In the last row the export folder lies inside src, which is already skipped by name. The two
    // rules must work together there, and the unrelated folder "out" is walked as usual.
    const char* output_dir;  // relative to the root; empty for none
    std::vector<std::string> expected;
  } cases[] = {
      {"nothing skipped, export folder outside",
       {},
       "",
       {"top.txt", ".git/config.txt", "node_modules/m/index.js", "src/a.py",
        "src/node_modules/x.js", "Build-1/o.txt", "文档/备份/b.txt", "out/old.txt",
        "out/sub/older.txt"}},
      // Names match at any depth, as wildcards, without case; a file of a matching name is kept.
      {"patterns",
       {".git", "NODE_modules", "build-?", "备份"},
       "",
       {"top.txt", "src/a.py", "out/old.txt", "out/sub/older.txt"}},
      {"a pattern matching every folder", {"*"}, "", {"top.txt"}},
      {"a file name as a pattern",
       {"top.txt", "a.py"},
       "",
       {"top.txt", ".git/config.txt", "node_modules/m/index.js", "src/a.py",
        "src/node_modules/x.js", "Build-1/o.txt", "文档/备份/b.txt", "out/old.txt",
        "out/sub/older.txt"}},
      // An earlier run's copies in an export folder inside the root are never counted again.
      {"export folder inside the root",
       {},
       "out",
       {"top.txt", ".git/config.txt", "node_modules/m/index.js", "src/a.py",
        "src/node_modules/x.js", "Build-1/o.txt", "文档/备份/b.txt"}},
      {"export folder below a skipped one",
       {"src"},
       "src/node_modules",
       {"top.txt", ".git/config.txt", "node_modules/m/index.js", "Build-1/o.txt", "文档/备份/b.txt",
        "out/old.txt", "out/sub/older.txt"}},
  };
  for (const auto& c : cases) {
    // Built anew for each row, so that no skip list or export folder carries over to the next.
    JobSettings settings = folder_settings(dir.path());
    settings.skip_folders = c.skip;
    if (*c.output_dir != '\0') settings.output_dir = dir / c.output_dir;
    EXPECT_EQ(sorted(relative_targets(settings, StopFlag())), sorted(c.expected)) << c.label;
  }
  // The export folder is found by what it is, not by how it is spelled.
  JobSettings settings = folder_settings(dir.path());
  // The folder src exists because src/a.py was written, so the system can resolve this spelling to
  // the same folder as dir/out. A plain comparison of path text would see two different folders
  // and list the old copies.
  settings.output_dir = dir / "src" / ".." / "out";
  const std::vector<std::string> got = relative_targets(settings, StopFlag());
  EXPECT_EQ(std::count_if(got.begin(), got.end(),
                          [](const std::string& t) { return t.starts_with("out/"); }),
            0);
}

TEST(IterTargetFiles, StopFlagIsTestedForEveryEntry) {
  TempDir dir;
  for (const char* name : {"1.txt", "2.txt", "3.txt", "s/4.txt"}) write_file(dir / name, "x");
  const JobSettings settings = folder_settings(dir.path());

  // Set before the walk begins, the flag must give an empty result, not even a first file.
  StopFlag stopped;
  stopped.set();
  EXPECT_TRUE(_resolve_targets(settings, stopped).empty());

  StopFlag stop;
  std::size_t produced = 0;
  // The callback sets the flag while the walk is running. The walk has to test it again before it
  // produces the next file; if it tested once per folder, the count would be 3, the number of
  // files at the top.
  _iter_target_files(settings, stop, [&](const fs::path&) {
    ++produced;
    stop.set();
  });
  EXPECT_EQ(produced, 1u);
}

// A root that is absent, or that is a file, gives an empty list and no exception, since an
// escaping exception would fail the test.
TEST(IterTargetFiles, MissingRootYieldsNothing) {
  TempDir dir;
  EXPECT_TRUE(_resolve_targets(folder_settings(dir / "gone"), StopFlag()).empty());
  write_file(dir / "file.txt", "x");
  EXPECT_TRUE(_resolve_targets(folder_settings(dir / "file.txt"), StopFlag()).empty());
}

TEST(ResolveTargets, FileListMode) {
  TempDir dir;
  for (const char* name : {"b.txt", "a.md", "c.exe", "d.docx", "e.TXT", "f.txt"}) {
    write_file(dir / name, "x");
  }
  fs::create_directories(dir / "folder.txt");
  // The root does not exist, so whatever is returned can only have come from the dropped list and
  // not from a walk.
  JobSettings settings = folder_settings(dir / "not-a-root");
  // b.txt stands before a.md on purpose: the results below must keep the order of the drop, not an
  // alphabetical one.
  settings.dropped_file_paths = {dir / "b.txt",  dir / "gone.txt",   dir / "a.md",  dir / "c.exe",
                                 dir / "d.docx", dir / "folder.txt", dir / "e.TXT", dir / "f.txt"};
  fs::remove(dir / "f.txt");  // deleted since the drop
  settings.allowed_exts = _allowed_exts("TXT");

  StopFlag stop;
  stop.set();  // not consulted in this mode
  // The extension test ignores case, so e.TXT stays. Of the rest, a.md, c.exe and d.docx have the
  // wrong type, gone.txt and f.txt are not on disk, and folder.txt is a folder.
  std::vector<fs::path> expected = {dir / "b.txt", dir / "e.TXT"};
  EXPECT_EQ(_resolve_targets(settings, stop), expected);

  settings.allowed_exts = _allowed_exts("");
  expected = {dir / "b.txt", dir / "a.md", dir / "e.TXT"};
  // Index 2 puts d.docx between a.md and e.TXT, its place in the drop.
  if (HAS_DOCX) expected.insert(expected.begin() + 2, dir / "d.docx");
  EXPECT_EQ(_resolve_targets(settings, stop), expected);

  // Name filters apply to dropped files too. The mode was never set, and its default acts like
  // "contains" without case: the capital "E" finds e.TXT, while b.txt, a.md and d.docx hold no
  // such letter.
  settings.filters = {"E"};
  EXPECT_EQ(_resolve_targets(settings, stop), std::vector<fs::path>{dir / "e.TXT"});
}

// Being chosen does not exempt a path from the type, name, existence and root checks.
TEST(ResolveTargets, ChosenTargetsPassTheUsualChecks) {
  TempDir dir;
  const fs::path src = dir / "src";
  for (const char* name : {"k_a.txt", "k_b.txt", "sub/k_c.txt", "k_d.exe", "plain.txt"}) {
    write_file(src / name, "x");
  }
  write_file(dir / "outside/k_f.txt", "x");
  JobSettings settings = folder_settings(src);
  settings.allowed_exts = _allowed_exts("TXT");
  settings.filters = {"k_"};
  const struct {
    const char* name;
    fs::path chosen;
    bool kept;
  } cases[] = {
      {"a target", src / "k_a.txt", true},
      {"a target in a subfolder", src / "sub/k_c.txt", true},
      {"the same target spelled through its folder", src / "sub/../k_a.txt", true},
      {"a type not chosen", src / "k_d.exe", false},
      {"a name the filter rejects", src / "plain.txt", false},
      {"a file gone since the scan", src / "k_gone.txt", false},
      {"a file outside the root", dir / "outside/k_f.txt", false},
      {"a folder", src / "sub", false},
  };
  for (const auto& c : cases) {
    // The settings are shared by the rows; only the chosen path is replaced, and the type and the
    // "k_" filter stay in force.
    settings.chosen_targets = std::vector<fs::path>{c.chosen};
    const std::vector<fs::path> got = _resolve_targets(settings, StopFlag());
    if (!c.kept) {
      EXPECT_TRUE(got.empty()) << c.name;
      continue;
    }
    // Stops before got[0] is read if the list came back empty.
    ASSERT_EQ(got.size(), 1u) << c.name;
    // Both sides are normalised, so this test accepts either spelling of the path. The test of
    // _sort_chosen_targets below is stricter.
    EXPECT_EQ(got[0].lexically_normal(), c.chosen.lexically_normal()) << c.name;
  }

  // The chosen order wins over the walk's, and a target chosen twice is taken once, where it
  // was first chosen.
  settings.chosen_targets =
      std::vector<fs::path>{src / "sub/k_c.txt",    src / "plain.txt", src / "k_b.txt",
                            src / "sub/../k_b.txt", src / "k_a.txt",   src / "sub/k_c.txt"};
  std::vector<fs::path> got;
  for (const fs::path& target : _resolve_targets(settings, StopFlag())) {
    got.push_back(target.lexically_normal());
  }
  // Six chosen paths become three. plain.txt fails the "k_" filter, sub/../k_b.txt is k_b.txt
  // again, and the last entry repeats the first. k_c stays ahead of k_b and k_a because it was
  // chosen first.
  EXPECT_EQ(got, (std::vector<fs::path>{(src / "sub/k_c.txt").lexically_normal(),
                                        (src / "k_b.txt").lexically_normal(),
                                        (src / "k_a.txt").lexically_normal()}));

  // Nothing chosen is nothing to do, not everything.
  settings.chosen_targets = std::vector<fs::path>{};
  // A list that is set but empty has to differ from one never set. In the latter case the same
  // settings would walk src and return k_a.txt, k_b.txt and sub/k_c.txt.
  EXPECT_TRUE(_resolve_targets(settings, StopFlag()).empty());
}

// Every chosen path is either a target or missed with the reason a job logs for it.
TEST(SortChosenTargets, EachPathLeftOutHasItsReason) {
  TempDir dir;
  const fs::path src = dir / "src";
  for (const char* name : {"k_a.txt", "k_b.txt", "sub/k_c.txt", ".git/k_d.txt", "k_e.exe",
                           "plain.txt", "out/k_f.txt"}) {
    write_file(src / name, "x");
  }
  write_file(dir / "other/k_g.txt", "x");
  fs::create_directories(src / "k_now_a_folder.txt");
  // The rows hold this as a std::string_view, so it needs a named string that outlives the table.
  // A temporary would leave them dangling.
  const std::string target;  // no reason: a target
  const struct {
    const char* name;
    fs::path chosen;
    // Applied to a row's own settings. The lambdas that capture by reference read src, which
    // outlives the table.
    std::function<void(JobSettings&)> change;
    // The rows also fix which reason wins when two apply: a file that is gone and lies outside the
    // root is out of scope, so scope takes precedence over existence. Missing is reported only for
    // paths that would otherwise have been in scope.
    std::string_view reason;
  } cases[] = {
      {"a target", src / "k_a.txt", {}, target},
      {"a target in a subfolder", src / "sub/k_c.txt", {}, target},
      {"spelled through its folder", src / "sub/../k_b.txt", {}, target},
      {"a row of another root", dir / "other/k_g.txt", {}, OUT_OF_SCOPE_REASON},
      {"the root itself", src, {}, OUT_OF_SCOPE_REASON},
      {"a type not chosen", src / "k_e.exe", {}, OUT_OF_SCOPE_REASON},
      {"a name filter added since", src / "plain.txt", {}, OUT_OF_SCOPE_REASON},
      {"subfolders turned off", src / "sub/k_c.txt",
       [](JobSettings& s) { s.include_subfolders = false; }, OUT_OF_SCOPE_REASON},
      {"below a folder skipped by name", src / ".git/k_d.txt",
       [](JobSettings& s) { s.skip_folders = {".GIT"}; }, OUT_OF_SCOPE_REASON},
      {"inside the export folder", src / "out/k_f.txt",
       [&](JobSettings& s) { s.output_dir = src / "out"; }, OUT_OF_SCOPE_REASON},
      {"gone since the scan", src / "k_gone.txt", {}, MISSING_REASON},
      {"gone with its folder", src / "gone/k_gone.txt", {}, MISSING_REASON},
      {"gone, and of another root", dir / "other/k_gone.txt", {}, OUT_OF_SCOPE_REASON},
      {"now a folder", src / "k_now_a_folder.txt", {}, NOT_REGULAR_REASON},
      {"a dropped file", src / "k_a.txt",
       [&](JobSettings& s) { s.dropped_file_paths = {src / "k_a.txt"}; }, target},
      {"not among the dropped files", src / "k_b.txt",
       [&](JobSettings& s) { s.dropped_file_paths = {src / "k_a.txt"}; }, OUT_OF_SCOPE_REASON},
  };
  for (const auto& c : cases) {
    JobSettings settings = folder_settings(src);
    settings.allowed_exts = _allowed_exts("TXT");
    settings.filters = {"k_"};
    // Rows without a change hold an empty std::function, and calling one throws
    // std::bad_function_call.
    if (c.change) c.change(settings);
    settings.chosen_targets = std::vector<fs::path>{c.chosen};
    // This local hides the sorted() helper for the rest of the loop body.
    const ChosenTargets sorted = _sort_chosen_targets(settings);
    if (c.reason.empty()) {
      EXPECT_TRUE(sorted.missed.empty()) << c.name;
      // Targets come back in normal form: src/sub/../k_b.txt is returned as src/k_b.txt. That is
      // also what lets two spellings of one file be recognised as the same.
      EXPECT_EQ(sorted.targets, std::vector<fs::path>{c.chosen.lexically_normal()}) << c.name;
      // Both functions must give the same list, or a job could work on other files than those
      // sorted as targets.
      EXPECT_EQ(_resolve_targets(settings, StopFlag()), sorted.targets) << c.name;
      continue;
    }
    EXPECT_TRUE(sorted.targets.empty()) << c.name;
    // Exactly one entry: a path gets a single reason even if several would fit, and missed[0] may
    // be read below.
    ASSERT_EQ(sorted.missed.size(), 1u) << c.name;
    EXPECT_EQ(sorted.missed[0].path, c.chosen.lexically_normal()) << c.name;
    EXPECT_EQ(sorted.missed[0].reason, c.reason) << c.name;
  }

  // Each path once, in the chosen order, targets and missed alike.
  JobSettings settings = folder_settings(src);
  // No name filter is set here, so gone.txt is in scope and counts as missing. Of the six paths,
  // sub/../gone.txt and the second k_b.txt are repeats and appear in neither list, which leaves
  // two targets and two missed.
  settings.chosen_targets =
      std::vector<fs::path>{src / "gone.txt",        src / "k_b.txt", dir / "other/k_g.txt",
                            src / "sub/../gone.txt", src / "k_a.txt", src / "k_b.txt"};
  const ChosenTargets sorted = _sort_chosen_targets(settings);
  EXPECT_EQ(sorted.targets, (std::vector<fs::path>{(src / "k_b.txt").lexically_normal(),
                                                   (src / "k_a.txt").lexically_normal()}));
  // Path and reason are joined into one string, so a single comparison checks the order, the paths
  // and the reasons together.
  std::vector<std::string> missed;
  for (const MissedTarget& m : sorted.missed) {
    missed.push_back(testing::generic_text(m.path) + " " + std::string(m.reason));
  }
  EXPECT_EQ(missed, (std::vector<std::string>{
                        testing::generic_text(src / "gone.txt") + " " + std::string(MISSING_REASON),
                        testing::generic_text(dir / "other/k_g.txt") + " " +
                            std::string(OUT_OF_SCOPE_REASON)}));
}

}  // namespace
}  // namespace tessivo
