// Dropped folders and files on every platform: the path extraction and the drop rules.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/path_terms.h"
#include "support/temp_dir.h"
#include "support/tk_fixture.h"

namespace tessivo {
namespace {

namespace fs = std::filesystem;

class DropTest : public testing::TkTest {
 protected:
  std::string log_contents() { return eval_text({app_->log_text, "get", "1.0", "end-1c"}); }
  // A path's text with the platform's own separators, as a drop delivers it.
  std::string str(const fs::path& path) { return display_path(path); }
  // Each row's values joined by blanks.
  std::vector<std::string> tree_rows() {
    std::vector<std::string> rows;
    for (const tcl::Obj& id : interp_->to_list(interp_->call(app_->tree, "children", ""))) {
      std::string row;
      for (const tcl::Obj& value :
           interp_->to_list(interp_->call(app_->tree, "item", id, "-values"))) {
        if (!row.empty()) row += ' ';
        row += value.utf8();
      }
      rows.push_back(row);
    }
    return rows;
  }
};

TEST_F(DropTest, NormalizingOneRawPath) {
  testing::TempDir dir;
  testing::write_file(dir / "a b.txt", "x");
  for (const char* name : {"x}", "x", "{br}", "br"}) fs::create_directories(dir / name);
  const std::string file = str(dir / "a b.txt");
  const std::string folder = str(dir.path());
  const struct {
    std::string raw;
    std::optional<std::string> out;
  } cases[] = {
      {file, file},
      {"  " + file + "\t", file},  // blanks around a name that names nothing with them
      // A brace is part of the name, never taken off: these name nothing.
      {"  {" + file + "}  ", std::nullopt},
      {"{{" + file + "}}", std::nullopt},
      {" { " + folder + " } ", std::nullopt},
      {str(dir / "x}"), str(dir / "x}")},
      {str(dir / "{br}"), str(dir / "{br}")},
      {"{}", std::nullopt},
      {"   ", std::nullopt},
      {file + ".missing", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(_normalize_drop_path(c.raw), c.out) << c.raw;
}

TEST_F(DropTest, ExtractingPathsFromDropData) {
  testing::TempDir dir;
  testing::write_file(dir / "My Docs/a.txt", "x");
  testing::write_file(dir / "b.txt", "x");
  testing::write_file(dir / "a {b}c.txt", "x");
  for (const char* name : {"x}", "x", "{br}", "br"}) fs::create_directories(dir / name);
  const std::string spaced = str(dir / "My Docs/a.txt");
  const std::string plain = str(dir / "b.txt");
  EXPECT_TRUE(_extract_drop_paths(*interp_, tcl::Obj::text("")).empty());
  // A braced path with a blank is one path; a vanished one is dropped. (The plain path is
  // quoted as Tcl would, which leaves it as it is unless it holds a backslash.)
  const std::string quoted = tcl::Obj::list({tcl::Obj::text(plain)}).utf8();
  EXPECT_EQ(_extract_drop_paths(*interp_, tcl::Obj::text("{" + spaced + "} " + quoted + " /nope")),
            (std::vector<std::string>{spaced, plain}));
  // Names with braces of their own come out of the list whole, as a drop target quotes them.
  const std::vector<std::string> braced = {str(dir / "x}"), str(dir / "{br}")};
  EXPECT_EQ(_extract_drop_paths(
                *interp_, tcl::Obj::list({tcl::Obj::text(braced[0]), tcl::Obj::text(braced[1])})),
            braced);
  // Not a well-formed list: the whole text, line breaks as blanks, is one candidate, taken as
  // it is (a brace that is no part of the name leaves nothing).
  const std::string odd = str(dir / "a {b}c.txt");
  EXPECT_EQ(_extract_drop_paths(*interp_, tcl::Obj::text(odd + "\n")),
            (std::vector<std::string>{odd}));
  EXPECT_EQ(_extract_drop_paths(*interp_, tcl::Obj::text("{" + plain + "\n")),
            std::vector<std::string>{});
}

// A drop as the drop targets hand it over: one Tcl list of the paths.
TEST_F(DropTest, NamesWithBracesOpenThemselves) {
  testing::TempDir dir;
  for (const char* name : {"x}", "x", "{br}", "br", "}{"}) fs::create_directories(dir / name);
  testing::write_file(dir / "{br}/a.txt", "x");
  testing::write_file(dir / "{br}/b.txt", "x");
  const struct {
    std::vector<std::string> dropped;
    std::string root;
    std::size_t files;
  } cases[] = {
      {{"x}"}, "x}", 0},
      {{"{br}"}, "{br}", 0},
      {{"}{", "x"}, "}{", 0},
      {{"{br}/a.txt", "{br}/b.txt"}, "{br}", 2},
  };
  BatchTextTool& app = make_app(true);
  for (const auto& c : cases) {
    std::vector<tcl::Obj> words;
    for (const std::string& name : c.dropped) words.push_back(tcl::Obj::text(str(dir / name)));
    interp_->call("::tessivo::on_drop", tcl::Obj::list(words));
    EXPECT_EQ(app.var_text("root_dir_var"), str(dir / c.root)) << c.dropped[0];
    EXPECT_EQ(app.dropped_file_paths.size(), c.files) << c.dropped[0];
    if (c.files == 0) {
      EXPECT_EQ(app.var_text("output_dir_var"), str(dir / (c.root + "_处理结果"))) << c.dropped[0];
    }
  }
  EXPECT_TRUE(boxes().empty());
}

TEST_F(DropTest, OneFileBecomesTheFileList) {
  BatchTextTool& app = make_app(true);
  testing::TempDir dir;
  testing::write_file(dir / "x/a.md", "x");
  app._apply_drop({str(dir / "x/a.md")});
  EXPECT_EQ(app.dropped_file_paths, std::vector<fs::path>{dir / "x/a.md"});
  EXPECT_EQ(app.var_text("root_dir_var"), str(dir / "x"));
  EXPECT_EQ(app.var_text("output_dir_var"), str(dir / "x/a_处理结果"));
  EXPECT_EQ(app.var_text("file_type_var"), "MD");
  EXPECT_EQ(app.var_text("status_var"), "已拖入 1 个文件，已显示到结果区");
  EXPECT_EQ(tree_rows(), std::vector<std::string>{"已导入 - MD - " + str(dir / "x/a.md")});
  EXPECT_EQ(app.scan_results.size(), 1u);
  EXPECT_EQ(log_contents(), "已拖入文件：" + str(dir / "x/a.md") + "\n");
}

TEST_F(DropTest, FileTypeFollowsTheDroppedExtensions) {
  testing::TempDir dir;
  for (const char* name : {"a.txt", "b.pdf", "c.docx", "d.PDF", "e.pdf", "f.TXT"}) {
    testing::write_file(dir / name, "x");
  }
  const struct {
    std::vector<std::string> names;
    std::string file_type;
    bool mixed_line;
  } cases[] = {
      {{"a.txt", "b.pdf"}, "全部文本（不含DOCX）", true},
      {{"a.txt", "c.docx"}, "全部（含DOCX）", true},
      {{"b.pdf", "d.PDF", "e.pdf"}, "PY", false},  // one unsupported suffix: unchanged
      {{"a.txt", "f.TXT"}, "TXT", false},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    BatchTextTool& app = make_app(true);
    app.set_var("file_type_var", "PY");
    std::vector<std::string> paths;
    for (const std::string& name : c.names) paths.push_back(str(dir / name));
    app._apply_drop(paths);
    EXPECT_EQ(app.var_text("file_type_var"), c.file_type) << c.names[0];
    EXPECT_EQ(log_contents().find("检测到混合文件类型，处理范围已自动切换为：" + c.file_type) !=
                  std::string::npos,
              c.mixed_line)
        << c.names[0];
    EXPECT_EQ(app.dropped_file_paths.size(), c.names.size());
  }
}

TEST_F(DropTest, ManyFilesAreListedShortInTheLog) {
  BatchTextTool& app = make_app(true);
  testing::TempDir dir;
  std::vector<std::string> paths;
  for (const char* name : {"1.txt", "sub/2.txt", "sub/3.txt", "4.txt"}) {
    testing::write_file(dir / name, "x");
    paths.push_back(str(dir / name));
  }
  app._apply_drop(paths);
  EXPECT_EQ(log_contents(),
            "已拖入文件：" + paths[0] + "；" + paths[1] + "；" + paths[2] + " ...\n");
  EXPECT_EQ(app.var_text("root_dir_var"), str(dir.path()));
  EXPECT_EQ(app.var_text("output_dir_var"), str(dir / "拖入文件_处理结果"));
}

TEST_F(DropTest, FoldersAndFilesTogether) {
  BatchTextTool& app = make_app(true);
  testing::TempDir dir;
  testing::write_file(dir / "one/a.txt", "x");
  fs::create_directories(dir / "two");
  // A folder and a file: only the file counts.
  app._apply_drop({str(dir / "two"), str(dir / "one/a.txt")});
  EXPECT_EQ(app.dropped_file_paths, std::vector<fs::path>{dir / "one/a.txt"});
  EXPECT_EQ(app.var_text("root_dir_var"), str(dir / "one"));

  // Two folders: the first becomes the root, results cleared, file-list mode over.
  app._apply_drop({str(dir / "two"), str(dir / "one")});
  EXPECT_TRUE(app.dropped_file_paths.empty());
  EXPECT_EQ(app.var_text("root_dir_var"), str(dir / "two"));
  EXPECT_TRUE(tree_rows().empty());
  EXPECT_EQ(app.var_text("status_var"), "已拖入目录：" + str(dir / "two"));
  EXPECT_NE(log_contents().find("已清空扫描结果。\n已拖入目录：" + str(dir / "two")),
            std::string::npos);

  // Paths that vanished before the drop was applied.
  app._apply_drop({str(dir / "gone")});
  const auto shown = boxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(testing::option_of(shown[0], "-message"), "拖入内容无效，请拖入文件夹或文件。");
}

}  // namespace
}  // namespace tessivo
