// Drops on X11: the tkdnd mends, and real XDND drops from a second Tk process onto each of the
// six drop targets.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>

#include "engine/path_terms.h"
#include "support/temp_dir.h"
#include "support/tk_fixture.h"

// Checks X11 drops at two levels: the URI-list decoder is called directly, then whole drags are
// played with the real pointer from a second wish process. Each real-drop test writes a file list
// and the Tcl source script, starts wish, waits for its ready file, and runs xdotool while this
// process keeps pumping Tk events. The drop is handled in this process's own event loop, so
// waiting on the mouse process comes only after that loop. Results are read from the window's
// state, which is reset before each drag so that a change proves a new drop.
extern char** environ;

namespace tessivo {
namespace {

namespace fs = std::filesystem;

class XdndDropTest : public testing::TkTest {
 protected:
  std::string str(const fs::path& path) { return path_to_utf8(path); }
};

TEST_F(XdndDropTest, UriListsAreDecodedLineByLineAsUtf8) {
  ASSERT_TRUE(load_drag_and_drop(*interp_));
  // Covers both line endings, the comment line and the localhost host. Escapes are decoded once:
  // "a%25b" gives "a%b". The second case has unescaped blanks and UTF-8, which must pass through
  // unchanged.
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
    // The result is read as a Tcl list, so a name with blanks, braces and a dollar sign stays one
    // element only if the decoder quotes it.
    const auto got = interp_->to_list(interp_->call("::tessivo::dnd::decode_uri_list", c.data));
    std::vector<std::string> files;
    files.reserve(got.size());
    for (const tcl::Obj& f : got) files.push_back(f.utf8());
    EXPECT_EQ(files, c.files) << c.data;
  }
}

// ---- Real drops -------------------------------------------------------------------------

// The drag source: a second Tk process offering the files listed (one per line, UTF-8) in the
// file named by its first argument.
constexpr char DRAG_SOURCE[] = R"tcl(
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

// Looks the program up on PATH and returns at once; a started child has to be reaped by the
// caller. The argv pointers point into `copies`, which must not change after they are taken, and
// the list must end with a null.
pid_t spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::vector<std::string> copies = args;
  argv.reserve(copies.size() + 1);
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// Starts dragging from the drag source's window to the root point (x, y) with the mouse; the
// caller keeps the event loop going until the drop arrives. Returns xdotool's process, or -1.
pid_t start_drag(int x, int y) {
  const std::string to_x = std::to_string(x);
  const std::string to_y = std::to_string(y);
  // The press at (1600, 100) is the centre of the source's 200x120 window at +1500+40. The pointer
  // then moves in steps with the button held, and the last two-pixel move gives the target one
  // more motion before the release. The sleeps add up to 0.8 s.
  return spawn({"xdotool", "mousemove", "1600", "100",       "mousedown",
                "1",       "sleep",     "0.1",  "mousemove", "1580",
                "110",     "sleep",     "0.1",  "mousemove", "1200",
                "300",     "sleep",     "0.1",  "mousemove", to_x,
                to_y,      "sleep",     "0.2",  "mousemove", std::to_string(x + 2),
                to_y,      "sleep",     "0.3",  "mouseup",   "1"});
}

TEST_F(XdndDropTest, RealDropsReachEverySixTargets) {
  if (spawn({"true"}) < 0 || !fs::exists("/usr/bin/xdotool")) GTEST_SKIP() << "needs xdotool";
  ASSERT_TRUE(load_drag_and_drop(*interp_));
  BatchTextTool& app = make_app(true);
  // Ends the window at x = 1280, left of the drag source at x = 1500, so neither covers the other.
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
  testing::write_file(dir / "source.tcl", DRAG_SOURCE);
  const pid_t source =
      spawn({"wish", str(dir / "source.tcl"), str(dir / "files.list"), str(dir / "ready")});
  ASSERT_GT(source, 0);
  // Waits up to about 4 s. The script writes this file after its own update, when its window and
  // drag binding are set up.
  for (int i = 0; i < 400 && !fs::exists(dir / "ready"); ++i) pump(10);
  ASSERT_TRUE(fs::exists(dir / "ready"));

  // A point inside each target that is not inside another registered widget.
  const auto point_in = [&](const std::string& widget, double fx, double fy) {
    const auto get = [&](const char* what) {
      return static_cast<int>(interp_->to_int(interp_->call("winfo", what, widget)));
    };
    // A widget at rootx 100 with width 300 and fx 0.5 gives x = 250.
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
    // Without this, the list left by the previous target would end the wait at once and pass the
    // check.
    app.dropped_file_paths.clear();
    const pid_t mouse = start_drag(target.point.first, target.point.second);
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
  // The guard matters: waitpid with -1 would wait for any child.
  if (park > 0) ::waitpid(park, nullptr, 0);
}

// A dropped folder whose name holds braces, at its end or around it, is that folder.
TEST_F(XdndDropTest, RealDropsOfFoldersWithBracesOpenThoseFolders) {
  if (spawn({"true"}) < 0 || !fs::exists("/usr/bin/xdotool")) GTEST_SKIP() << "needs xdotool";
  ASSERT_TRUE(load_drag_and_drop(*interp_));
  BatchTextTool& app = make_app(true);
  interp_->call("wm", "geometry", ".", "1280x840+0+0");
  update();
  testing::TempDir dir;
  // Each braced name has a bare twin, so stripping braces would open a real but wrong folder and
  // be noticed.
  for (const char* name : {"x}", "x", "{br}", "br"}) fs::create_directories(dir / name);
  testing::write_file(dir / "source.tcl", DRAG_SOURCE);
  const int x =
      static_cast<int>(interp_->to_int(interp_->call("winfo", "rootx", app.folder_entry)) +
                       interp_->to_int(interp_->call("winfo", "width", app.folder_entry)) / 2);
  const int y =
      static_cast<int>(interp_->to_int(interp_->call("winfo", "rooty", app.folder_entry)) +
                       interp_->to_int(interp_->call("winfo", "height", app.folder_entry)) / 2);
  for (const char* name : {"x}", "{br}"}) {
    const fs::path folder = dir / name;
    testing::write_file(dir / "files.list", str(folder) + "\n");
    // The ready file of the previous pass would otherwise end the wait before the new source is
    // up.
    fs::remove(dir / "ready");
    const pid_t source =
        spawn({"wish", str(dir / "source.tcl"), str(dir / "files.list"), str(dir / "ready")});
    ASSERT_GT(source, 0);
    for (int i = 0; i < 400 && !fs::exists(dir / "ready"); ++i) pump(10);
    ASSERT_TRUE(fs::exists(dir / "ready")) << name;
    // A placeholder root that no drop here yields; the wait below ends once it is replaced.
    app._set_root_dir("/elsewhere");
    const pid_t mouse = start_drag(x, y);
    ASSERT_GT(mouse, 0);
    for (int i = 0; i < 500 && app.var_text("root_dir_var") == "/elsewhere"; ++i) pump(10);
    int status = 0;
    ::waitpid(mouse, &status, 0);
    EXPECT_EQ(app.var_text("root_dir_var"), str(folder)) << name;
    EXPECT_EQ(app.var_text("status_var"), "已拖入目录：" + str(folder)) << name;
    ::kill(source, SIGTERM);
    ::waitpid(source, nullptr, 0);
  }
  const pid_t park = spawn({"xdotool", "mousemove", "1900", "1190"});
  if (park > 0) ::waitpid(park, nullptr, 0);
}

}  // namespace
}  // namespace tessivo
