// Drops on Windows: each of the six drop targets has an OLE drop target, and a file list handed
// to it the way OLE hands one (a CF_HDROP of wide names) becomes the folder or the file list.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/path_terms.h"
#include "support/temp_dir.h"
#include "support/tk_fixture.h"
#include "window/drop_target.h"

// Last: <windows.h> defines STATUS_PENDING, a name the window's headers use too.
#include <windows.h>
// After <windows.h>, whose types they use.
#include <ole2.h>
#include <shlobj.h>

namespace tessivo {
namespace {

namespace fs = std::filesystem;

// A data object on the stack offering one format: a file list (CF_HDROP, wide names) or a
// text (CF_UNICODETEXT). Its references are not counted: it outlives every call made with it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class FakeData final : public IDataObject {
 public:
  static FakeData files(const std::vector<fs::path>& paths) {
    std::wstring names;
    for (const fs::path& path : paths) {
      names += path.wstring();
      names.push_back(L'\0');
    }
    names.push_back(L'\0');
    DROPFILES header{};
    header.pFiles = sizeof(DROPFILES);
    header.fWide = TRUE;
    std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
    bytes.append(reinterpret_cast<const char*>(names.data()), names.size() * sizeof(wchar_t));
    return FakeData(CF_HDROP, bytes);
  }
  static FakeData text(const std::wstring& text) {
    return FakeData(CF_UNICODETEXT, std::string(reinterpret_cast<const char*>(text.c_str()),
                                                (text.size() + 1) * sizeof(wchar_t)));
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IDataObject)) {
      *object = static_cast<IDataObject*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (QueryGetData(format) != S_OK) return DV_E_FORMATETC;
    const HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, bytes_.size());
    if (copy == nullptr) return E_OUTOFMEMORY;
    std::memcpy(GlobalLock(copy), bytes_.data(), bytes_.size());
    GlobalUnlock(copy);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = copy;
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
    return format->cfFormat == format_ && (format->tymed & TYMED_HGLOBAL) != 0 ? S_OK
                                                                               : DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    out->ptd = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }

 private:
  FakeData(CLIPFORMAT format, std::string bytes) : format_(format), bytes_(std::move(bytes)) {}

  CLIPFORMAT format_;
  std::string bytes_;
};
#pragma GCC diagnostic pop

class OleDropTest : public testing::TkTest {
 protected:
  BatchTextTool& make_dnd_app() {
    EXPECT_TRUE(load_drag_and_drop(*interp_));
    BatchTextTool& app = make_app(true);
    interp_->call("wm", "geometry", ".", "1280x840+0+0");
    update();
    return app;
  }

  HWND window_of(const std::string& widget) {
    return reinterpret_cast<HWND>(
        static_cast<std::uintptr_t>(std::stoull(eval_text({"winfo", "id", widget}), nullptr, 16)));
  }

  // The drop target OLE finds for the widget's own window, or null.
  IDropTarget* target_of(const std::string& widget) {
    return static_cast<IDropTarget*>(GetPropW(window_of(widget), L"OleDropTargetInterface"));
  }

  // Runs one drag that ends in a drop on `target` as OLE does: enter, move, drop. Returns the
  // effects answered to the enter and to the drop.
  std::pair<DWORD, DWORD> drop(IDropTarget* target, FakeData& data) {
    const POINTL point{10, 10};
    DWORD entered = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
    EXPECT_EQ(target->DragEnter(&data, MK_LBUTTON, point, &entered), S_OK);
    DWORD over = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
    EXPECT_EQ(target->DragOver(MK_LBUTTON, point, &over), S_OK);
    EXPECT_EQ(over, entered);
    DWORD dropped = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
    EXPECT_EQ(target->Drop(&data, MK_LBUTTON, point, &dropped), S_OK);
    update();
    return {entered, dropped};
  }

  std::string str(const fs::path& path) { return display_path(path); }
};

// The six registered widgets of the window, by name.
std::vector<std::pair<std::string, std::string>> drop_widgets(const BatchTextTool& app) {
  return {{"folder_entry", app.folder_entry},
          {"folder_group", app.folder_group},
          {"output_entry", app.output_entry},
          {"side_inner", app.side_inner},
          {"tree", app.tree},
          {"results_group", app.results_group}};
}

TEST_F(OleDropTest, EverySixTargetsTakesFilesAndFolders) {
  BatchTextTool& app = make_dnd_app();
  testing::TempDir dir;
  // Blanks, Chinese, an emoji (a surrogate pair in UTF-16) and Tcl's special characters.
  const fs::path folder = dir / "文件夹 😀 {a} $b [c];";
  const std::vector<fs::path> files = {folder / "a b.txt", folder / "报告😀.md",
                                       folder / "x{y} $z [w];.txt"};
  for (const fs::path& file : files) testing::write_file(file, "x");
  const fs::path other = dir / "另一个 目录";
  fs::create_directories(other);

  for (const auto& [name, widget] : drop_widgets(app)) {
    IDropTarget* target = target_of(widget);
    ASSERT_NE(target, nullptr) << name;

    app.dropped_file_paths.clear();
    FakeData file_list = FakeData::files(files);
    EXPECT_EQ(drop(target, file_list),
              std::make_pair(DWORD{DROPEFFECT_COPY}, DWORD{DROPEFFECT_COPY}))
        << name;
    EXPECT_EQ(app.dropped_file_paths, files) << name;
    EXPECT_EQ(app.var_text("root_dir_var"), str(folder)) << name;
    EXPECT_EQ(app.var_text("status_var"), "已拖入 3 个文件，已显示到结果区") << name;

    FakeData one_folder = FakeData::files({other});
    drop(target, one_folder);
    EXPECT_TRUE(app.dropped_file_paths.empty()) << name;
    EXPECT_EQ(app.var_text("root_dir_var"), str(other)) << name;
    EXPECT_EQ(app.var_text("status_var"), "已拖入目录：" + str(other)) << name;
  }
  EXPECT_TRUE(boxes().empty());
}

// The OLE target hands its names over as a proper Tcl list: a folder whose name holds braces, at
// its end or around it, is that folder, alone or dropped with another.
TEST_F(OleDropTest, FoldersWithBracesAreThoseFolders) {
  BatchTextTool& app = make_dnd_app();
  testing::TempDir dir;
  for (const char* name : {"x}", "x", "{br}", "br", "a {b} c"}) fs::create_directories(dir / name);
  const struct {
    std::vector<std::string> dropped;
    std::string root;
  } cases[] = {
      {{"x}"}, "x}"},
      {{"{br}"}, "{br}"},
      {{"{br}", "x}"}, "{br}"},
      {{"a {b} c", "br"}, "a {b} c"},
  };
  IDropTarget* target = target_of(app.folder_entry);
  ASSERT_NE(target, nullptr);
  for (const auto& c : cases) {
    std::vector<fs::path> paths;
    for (const std::string& name : c.dropped) paths.push_back(dir / name);
    FakeData folders = FakeData::files(paths);
    drop(target, folders);
    EXPECT_EQ(app.var_text("root_dir_var"), str(dir / c.root)) << c.dropped[0];
  }
  EXPECT_TRUE(boxes().empty());
}

TEST_F(OleDropTest, WhatIsNotAFileListIsRefused) {
  BatchTextTool& app = make_dnd_app();
  const std::string root = app.var_text("root_dir_var");
  IDropTarget* target = target_of(app.tree);
  ASSERT_NE(target, nullptr);

  FakeData text = FakeData::text(L"C:\\windows");
  EXPECT_EQ(drop(target, text), std::make_pair(DWORD{DROPEFFECT_NONE}, DWORD{DROPEFFECT_NONE}));
  // A source that does not allow copying is refused too: the files would be moved or linked.
  testing::TempDir dir;
  testing::write_file(dir / "a.txt", "x");
  FakeData file_list = FakeData::files({dir / "a.txt"});
  DWORD move_only = DROPEFFECT_MOVE;
  EXPECT_EQ(target->DragEnter(&file_list, MK_LBUTTON, POINTL{10, 10}, &move_only), S_OK);
  EXPECT_EQ(move_only, DWORD{DROPEFFECT_NONE});
  EXPECT_EQ(target->DragLeave(), S_OK);
  update();
  EXPECT_EQ(app.var_text("root_dir_var"), root);
  EXPECT_TRUE(app.dropped_file_paths.empty());

  // Only vanished names: the drop is taken and leaves everything as it was.
  FakeData gone = FakeData::files({dir / "gone.txt"});
  EXPECT_EQ(drop(target, gone).second, DWORD{DROPEFFECT_COPY});
  EXPECT_EQ(app.var_text("root_dir_var"), root);
  EXPECT_TRUE(boxes().empty());
}

TEST_F(OleDropTest, AFailingHandlerStaysInsideTheTarget) {
  BatchTextTool& app = make_dnd_app();
  IDropTarget* target = target_of(app.folder_entry);
  ASSERT_NE(target, nullptr);
  interp_->script("rename ::tessivo::on_drop {}; proc ::tessivo::on_drop {args} { error boom }");
  testing::TempDir dir;
  FakeData folder = FakeData::files({dir.path()});
  EXPECT_EQ(drop(target, folder).second, DWORD{DROPEFFECT_COPY});
}

TEST_F(OleDropTest, ADestroyedWidgetGivesUpItsTarget) {
  ASSERT_TRUE(load_drag_and_drop(*interp_));
  interp_->call("frame", ".f", "-width", 50, "-height", 50);
  interp_->call("pack", ".f");
  update();
  ASSERT_TRUE(register_drop_target(*interp_, ".f"));
  // A widget has one target; a second registration is refused and changes nothing.
  EXPECT_FALSE(register_drop_target(*interp_, ".f"));
  EXPECT_FALSE(register_drop_target(*interp_, ".no_such_widget"));
  IDropTarget* target = target_of(".f");
  ASSERT_NE(target, nullptr);
  target->AddRef();
  interp_->call("destroy", ".f");
  // OLE's reference and the widget's are gone: ours is the last.
  EXPECT_EQ(target->Release(), 0u);
}

// ---- Real drops from X11, under Wine ------------------------------------------------------
// Wine turns an XDND drop on its window into an OLE drop: the drag source here is the Linux Tk
// process of the X11 test, driven by xdotool on the same X display. Wine starts Unix programs
// without a process handle, so each says through a file when it is done.

// The drag source; it says "missing" when its Tk has no tkdnd, "ready" once it offers the files,
// and "gone" as it ends when the file named by its third argument appears.
constexpr char X11_DRAG_SOURCE[] = R"tcl(
proc say {word} {
  set f [open [lindex $::argv 1] w]
  puts $f $word
  close $f
}
if {[catch {package require tkdnd}]} { say missing; exit }
wm geometry . 200x120+1500+40
label .src -text drag -background yellow
pack .src -fill both -expand 1
set f [open [lindex $argv 0]]
fconfigure $f -encoding utf-8
set ::files [split [string trimright [read $f] \n] \n]
close $f
tkdnd::drag_source register .src DND_Files
bind .src <<DragInitCmd>> {list copy DND_Files $::files}
proc watch {} {
  if {[file exists [lindex $::argv 2]]} { say gone; exit }
  after 100 watch
}
watch
update
say ready
)tcl";

// The Unix name of a path under Wine (UTF-8), or nothing when not running under Wine.
std::optional<std::string> unix_name(const fs::path& path) {
  using ToUnix = char*(__cdecl*)(const wchar_t*);
  const auto to_unix = reinterpret_cast<ToUnix>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (to_unix == nullptr) return std::nullopt;
  char* name = to_unix(path.c_str());
  if (name == nullptr) return std::nullopt;
  std::string out = name;
  HeapFree(GetProcessHeap(), 0, name);
  return out;
}

// One argument quoted for a Windows command line (which Wine splits again into the Unix argv).
std::wstring quoted(const std::wstring& arg) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(2 * backslashes, L'\\');
  return out + L"\"";
}

// Starts the Unix program `program` (a Windows path) with `args` (UTF-8) without waiting.
// Returns whether it started.
bool start_unix(const fs::path& program, const std::vector<std::string>& args) {
  std::wstring line = quoted(program.wstring());
  for (const std::string& arg : args) line += L" " + quoted(path_from_utf8(arg).wstring());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &info)) {
    return false;
  }
  if (info.hThread != nullptr) CloseHandle(info.hThread);
  if (info.hProcess != nullptr) CloseHandle(info.hProcess);
  return true;
}

TEST_F(OleDropTest, RealDropsFromX11ReachEverySixTargets) {
  const fs::path sh = "Z:\\bin\\sh";
  const fs::path wish = "Z:\\usr\\bin\\wish";
  if (!unix_name(fs::current_path())) GTEST_SKIP() << "needs Wine";
  if (!fs::exists(wish) || !fs::exists("Z:\\usr\\bin\\xdotool")) {
    GTEST_SKIP() << "needs wish and xdotool";
  }
  BatchTextTool& app = make_dnd_app();

  testing::TempDir dir;
  // Blanks, Chinese and Tcl's special characters. No character outside the BMP: Tk 8.6 on X11
  // sends one as two encoded surrogate halves, which Wine's reader of the URI list (strict
  // UTF-8) turns into U+FFFD; the synthetic drops above cover such names.
  const fs::path folder = dir / "文件 夹";
  const std::vector<fs::path> files = {folder / "a b.txt", folder / "报告.md",
                                       folder / "x{y} $z [w];.txt"};
  std::string listing;
  for (const fs::path& file : files) {
    testing::write_file(file, "x");
    const std::optional<std::string> name = unix_name(file);
    ASSERT_TRUE(name) << str(file);
    listing += *name + "\n";
  }
  testing::write_file(dir / "files.list", listing);
  testing::write_file(dir / "source.tcl", X11_DRAG_SOURCE);
  const auto unix_of = [&](const char* name) { return unix_name(dir / name).value_or(""); };
  const auto said = [&] { return testing::read_file(dir / "said"); };
  const auto wait_for = [&](const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i) pump(10);
  };
  ASSERT_TRUE(start_unix(
      wish, {unix_of("source.tcl"), unix_of("files.list"), unix_of("said"), unix_of("stop")}));
  wait_for([&] { return !said().empty(); });
  if (said() == "missing\n") GTEST_SKIP() << "needs tkdnd for the Linux wish";
  ASSERT_EQ(said(), "ready\n");

  // xdotool moves the pointer on X11, then says it is done through the file named first.
  const auto mouse = [&](const std::vector<std::string>& moves) {
    std::vector<std::string> args = {"-c", "xdotool \"$@\"; echo > \"$0\"", unix_of("moved")};
    args.insert(args.end(), moves.begin(), moves.end());
    fs::remove(dir / "moved");
    return start_unix(sh, args);
  };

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
    ASSERT_TRUE(
        mouse({"mousemove", "1600",      "100",       "mousedown",
               "1",         "sleep",     "0.1",       "mousemove",
               "1580",      "110",       "sleep",     "0.1",
               "mousemove", "1200",      "300",       "sleep",
               "0.1",       "mousemove", x,           y,
               "sleep",     "0.2",       "mousemove", std::to_string(target.point.first + 2),
               y,           "sleep",     "0.3",       "mouseup",
               "1"}));
    wait_for([&] { return !app.dropped_file_paths.empty() && fs::exists(dir / "moved"); });
    pump(100);
    EXPECT_EQ(app.dropped_file_paths, files) << target.name;
  }
  testing::write_file(dir / "stop", "");
  wait_for([&] { return said() == "gone\n"; });
  // Leave the pointer where no later test's window will be.
  mouse({"mousemove", "1900", "1190"});
  wait_for([&] { return fs::exists(dir / "moved"); });
}

}  // namespace
}  // namespace tessivo
