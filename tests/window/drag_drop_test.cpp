// Dropped folders and files: the path extraction, the drop rules, the tkdnd mends, and real
// XDND drops from a second Tk process onto each of the six drop targets.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "engine/path_terms.h"
#include "support/temp_dir.h"
#include "support/tk_fixture.h"

extern char** environ;

namespace tessivo {
namespace {

namespace fs = std::filesystem;

class DropTest : public testing::TkTest {
 protected:
  std::string log_contents() { return eval_text({app_->log_text, "get", "1.0", "end-1c"}); }
  std::string str(const fs::path& path) { return path_to_utf8(path); }
  std::vector<std::string> tree_rows() {
    std::vector<std::string> rows;
    for (const tcl::Obj& id : interp_->to_list(interp_->call(app_->tree, "children", ""))) {
      rows.push_back(interp_->call(app_->tree, "item", id, "-values").utf8());
    }
    return rows;
  }
};

TEST_F(DropTest, NormalizingOneRawPath) {
  testing::TempDir dir;
  testing::write_file(dir / "a b.txt", "x");
  const std::string file = str(dir / "a b.txt");
  const std::string folder = str(dir.path());
  const struct {
    std::string raw;
    std::optional<std::string> out;
  } cases[] = {
      {file, file},
      {"  {" + file + "}  ", file},
      {"{{" + file + "}}", file},
      {" { " + folder + " } ", folder},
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
  const std::string spaced = str(dir / "My Docs/a.txt");
  const std::string plain = str(dir / "b.txt");
  EXPECT_TRUE(_extract_drop_paths(*interp_, tcl::Obj::text("")).empty());
  // A braced path with a blank is one path; a vanished one is dropped.
  EXPECT_EQ(_extract_drop_paths(*interp_, tcl::Obj::text("{" + spaced + "} " + plain + " /nope")),
            (std::vector<std::string>{spaced, plain}));
  // Not a well-formed list: the whole text, line breaks as blanks, is one candidate.
  EXPECT_EQ(_extract_drop_paths(*interp_, tcl::Obj::text("{" + plain + "\n")),
            (std::vector<std::string>{plain}));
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

TEST_F(DropTest, UriListsAreDecodedLineByLineAsUtf8) {
  ASSERT_TRUE(load_drag_and_drop(*interp_));
  const struct {
    std::string data;
    std::vector<std::string> files;
  } cases[] = {
      {"file:///tmp/a%20b/%E6%8A%A5%E5%91%8A.txt\r\nfile:///tmp/c\r\n",
       {"/tmp/a b/报告.txt", "/tmp/c"}},
      {"file:///tmp/x y/报告😀 {1} [2] $3.txt\n", {"/tmp/x y/报告😀 {1} [2] $3.txt"}},
      {"# comment\r\nfile://localhost/srv/a%25b\r\n", {"/srv/a%b"}},
  };
  for (const auto& c : cases) {
    const auto got =
        interp_->to_list(interp_->call("::tessivo::dnd::decode_uri_list", c.data));
    std::vector<std::string> files;
    for (const tcl::Obj& f : got) files.push_back(f.utf8());
    EXPECT_EQ(files, c.files) << c.data;
  }
}

// ---- Real drops -------------------------------------------------------------------------

// The drag source: a second Tk process offering the files listed (one per line, UTF-8) in the
// file named by its first argument.
constexpr char kDragSource[] = R"tcl(
package require tkdnd
wm geometry . 200x120+1500+40
label .src -text drag -background yellow
pack .src -fill both -expand 1
set f [open [lindex $argv 0]]
fconfigure $f -encoding utf-8
set ::files [split [string trimright [read $f] \n] \n]
close $f
tkdnd::drag_source register .src DND_Files
bind .src <<DragInitCmd>> {list copy DND_Files $::files}
update
set f [open [lindex $argv 1] w]
puts $f ready
close $f
)tcl";

pid_t spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::vector<std::string> copies = args;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

TEST_F(DropTest, RealDropsReachEverySixTargets) {
  if (spawn({"true"}) < 0 || !fs::exists("/usr/bin/xdotool")) GTEST_SKIP() << "needs xdotool";
  ASSERT_TRUE(load_drag_and_drop(*interp_));
  BatchTextTool& app = make_app(true);
  interp_->call("wm", "geometry", ".", "1280x840+0+0");
  update();

  testing::TempDir dir;
  std::vector<fs::path> files = {dir / "a b.txt", dir / "报告😀.md", dir / "x{y} $z [w];.txt"};
  std::string listing;
  for (const fs::path& file : files) {
    testing::write_file(file, "x");
    listing += str(file) + "\n";
  }
  testing::write_file(dir / "files.list", listing);
  testing::write_file(dir / "source.tcl", kDragSource);
  const pid_t source = spawn({"wish", str(dir / "source.tcl"), str(dir / "files.list"),
                              str(dir / "ready")});
  ASSERT_GT(source, 0);
  for (int i = 0; i < 400 && !fs::exists(dir / "ready"); ++i) pump(10);
  ASSERT_TRUE(fs::exists(dir / "ready"));

  // A point inside each target that is not inside another registered widget.
  const auto point_in = [&](const std::string& widget, double fx, double fy) {
    const auto get = [&](const char* what) {
      return static_cast<int>(interp_->to_int(interp_->call("winfo", what, widget)));
    };
    return std::make_pair(get("rootx") + static_cast<int>(get("width") * fx),
                          get("rooty") + static_cast<int>(get("height") * fy));
  };
  const struct {
    std::string name;
    std::pair<int, int> point;
  } targets[] = {
      {"folder_entry", point_in(app.folder_entry, 0.5, 0.5)},
      {"group 1 frame", point_in(app.folder_group, 0.5, 0.95)},
      {"output_entry", point_in(app.output_entry, 0.5, 0.5)},
      {"side_inner", point_in(app.side_inner + ".scope", 0.5, 0.5)},
      {"tree", point_in(app.tree, 0.5, 0.5)},
      {"results group", point_in(app.results_group + ".summary", 0.9, 0.5)},
  };
  for (const auto& target : targets) {
    app.dropped_file_paths.clear();
    const std::string x = std::to_string(target.point.first);
    const std::string y = std::to_string(target.point.second);
    const pid_t mouse =
        spawn({"xdotool", "mousemove", "1600", "100", "mousedown", "1", "sleep", "0.1",
               "mousemove", "1580", "110", "sleep", "0.1", "mousemove", "1200", "300", "sleep",
               "0.1", "mousemove", x, y, "sleep", "0.2", "mousemove",
               std::to_string(target.point.first + 2), y, "sleep", "0.3", "mouseup", "1"});
    ASSERT_GT(mouse, 0);
    for (int i = 0; i < 500 && app.dropped_file_paths.empty(); ++i) pump(10);
    int status = 0;
    ::waitpid(mouse, &status, 0);
    pump(100);
    EXPECT_EQ(app.dropped_file_paths, files) << target.name;
  }
  ::kill(source, SIGTERM);
  ::waitpid(source, nullptr, 0);
  // Leave the pointer where no later test's window will be.
  const pid_t park = spawn({"xdotool", "mousemove", "1900", "1190"});
  if (park > 0) ::waitpid(park, nullptr, 0);
}

}  // namespace
}  // namespace tessivo
