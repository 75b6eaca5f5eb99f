// Drag-and-drop intake: dropped folders become the source folder, dropped files the exact list
// of targets. Also mends two faults of tkdnd 2.6 on X11 where they show.
#include <algorithm>
#include <cstdio>
#include <set>
#include <system_error>

#include "engine/export_placement.h"
#include "engine/path_terms.h"
#include "engine/text_util.h"
#include "window/batch_text_tool.h"

namespace tessivo {

using tcl::Obj;

namespace {

// tkdnd 2.6 on X11 has two faults in its drop-target code, mended here only where they show:
// - it looks for the drop target only among the toplevel's direct children, so the position is
//   handed to the deepest registered widget under the pointer instead (a tkdnd that already
//   names a registered widget is left alone);
// - it splits text/uri-list data at blanks and decodes %XX escapes one byte per character, so
//   the list is read line by line and escapes are decoded as UTF-8 (installed only when a probe
//   shows the fault).
constexpr char kTkdndMends[] = R"tcl(
namespace eval ::tessivo::dnd {
  proc decode_uri_list {data} {
    set text $data
    if {![regexp {[^\u0000-\u00ff]} $text]} {
      set text [encoding convertfrom utf-8 $text]
    }
    set files {}
    foreach line [split [string map [list \r {}] $text] \n] {
      if {$line eq "" || [string index $line 0] eq "#"} continue
      set bytes [encoding convertto utf-8 $line]
      set decoded ""
      set start 0
      while {[regexp -start $start -indices {%[0-9a-fA-F]{2}} $bytes match]} {
        lassign $match first last
        append decoded [string range $bytes $start [expr {$first - 1}]]
        append decoded [binary format H2 [string range $bytes [expr {$first + 1}] $last]]
        set start [expr {$last + 1}]
      }
      append decoded [string range $bytes $start end]
      set file [encoding convertfrom utf-8 $decoded]
      if {[regexp {^file://[^/]*(/.*)$} $file -> local]} { set file $local }
      lappend files $file
    }
    return $files
  }

  proc install {} {
    foreach ns {::tkdnd::xdnd ::xdnd} {
      if {![namespace exists $ns]} continue
      if {[llength [info procs ${ns}::_HandleXdndPosition]] &&
          ![llength [info procs ${ns}::_tessivo_position]]} {
        rename ${ns}::_HandleXdndPosition ${ns}::_tessivo_position
        proc ${ns}::_HandleXdndPosition {drop_target rootX rootY args} {
          if {[bind $drop_target <<DropTargetTypes>>] eq ""} {
            set w [winfo containing -displayof $drop_target $rootX $rootY]
            while {$w ne "" && [bind $w <<DropTargetTypes>>] eq ""} {
              set w [winfo parent $w]
            }
            if {$w ne ""} { set drop_target $w }
          }
          tailcall _tessivo_position $drop_target $rootX $rootY {*}$args
        }
      }
      set probe "file:///tmp/a%20b/%E6%8A%A5%E5%91%8A.txt\r\nfile:///tmp/c\r\n"
      if {[llength [info procs ${ns}::_normalise_data]] &&
          ![llength [info procs ${ns}::_tessivo_normalise_data]] &&
          [${ns}::_normalise_data text/uri-list $probe] ne [decode_uri_list $probe]} {
        rename ${ns}::_normalise_data ${ns}::_tessivo_normalise_data
        proc ${ns}::_normalise_data {type data} {
          if {[string match text/uri-list* $type]} {
            return [::tessivo::dnd::decode_uri_list $data]
          }
          tailcall _tessivo_normalise_data $type $data
        }
      }
    }
  }
}
::tessivo::dnd::install
)tcl";

}  // namespace

bool load_drag_and_drop(tcl::Interp& interp) {
  if (!interp.try_call("package", "require", DND_PACKAGE_NAME)) return false;
  try {
    interp.script(kTkdndMends);
  } catch (const tcl::TclError& error) {
    std::fprintf(stderr, "tessivo: drag-and-drop mends not installed: %s\n", error.what());
  }
  return true;
}

std::optional<std::string> _normalize_drop_path(std::string_view raw) {
  std::string text = trim(raw);
  const std::size_t first = text.find_first_not_of("{}");
  if (first == std::string::npos) return std::nullopt;
  text = trim(std::string_view(text).substr(first, text.find_last_not_of("{}") - first + 1));
  if (text.empty()) return std::nullopt;
  const std::filesystem::path path = path_from_utf8(text);
  if (!is_existing_file(path) && !is_existing_directory(path)) return std::nullopt;
  return text;
}

std::vector<std::string> _extract_drop_paths(tcl::Interp& interp, const Obj& data) {
  const std::string text = data.utf8();
  if (text.empty()) return {};
  std::vector<std::string> candidates;
  if (const auto items = interp.try_list(data)) {
    for (const Obj& item : *items) candidates.push_back(item.utf8());
  } else {
    std::string joined = text;
    std::replace(joined.begin(), joined.end(), '\n', ' ');
    candidates.push_back(trim(joined));
  }
  std::vector<std::string> paths;
  for (const std::string& candidate : candidates) {
    if (std::optional<std::string> path = _normalize_drop_path(candidate)) {
      paths.push_back(std::move(*path));
    }
  }
  return paths;
}

void BatchTextTool::enable_drop(const std::string& widget) {
  if (!HAS_DND) return;
  if (!interp_.try_call("tkdnd::drop_target", "register", widget, "DND_Files")) return;
  interp_.try_call("bind", widget, "<<Drop>>", "::tessivo::on_drop %D");
}

void BatchTextTool::_on_drop(const Obj& data) { _apply_drop(_extract_drop_paths(interp_, data)); }

void BatchTextTool::_apply_drop(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  std::vector<std::filesystem::path> files;
  std::vector<std::string> file_texts;
  std::vector<std::string> folders;
  for (const std::string& text : paths) {
    const std::filesystem::path path = path_from_utf8(text);
    if (is_existing_file(path)) {
      files.push_back(path);
      file_texts.push_back(text);
    } else if (is_existing_directory(path)) {
      folders.push_back(text);
    }
  }

  if (!files.empty()) {
    std::vector<std::filesystem::path> parents;
    parents.reserve(files.size());
    for (const std::filesystem::path& file : files) parents.push_back(path_parent(file));
    const std::filesystem::path parent = common_path(parents).value_or(parents.front());
    dropped_file_paths = files;
    _set_root_dir(display_path(parent));
    set_var("status_var", "已拖入 " + std::to_string(files.size()) + " 个文件，已显示到结果区");

    std::string listed;
    for (std::size_t i = 0; i < file_texts.size() && i < 3; ++i) {
      if (i > 0) listed += "；";
      listed += file_texts[i];
    }
    if (file_texts.size() > 3) listed += " ...";
    log("已拖入文件：" + listed);

    std::set<std::string> suffixes;
    for (const std::filesystem::path& file : files) suffixes.insert(lower_suffix(file));
    if (suffixes.size() == 1) {
      if (const auto option = lookup(EXT_FILE_TYPE_MAP, *suffixes.begin())) {
        set_var("file_type_var", *option);
      }
    } else {
      const std::string_view option =
          suffixes.count(std::string(DOCX_EXT)) != 0 ? FILE_TYPE_ALL : FILE_TYPE_TEXT;
      set_var("file_type_var", option);
      log("检测到混合文件类型，处理范围已自动切换为：" + std::string(option));
    }

    scan_results.clear();
    for (const std::filesystem::path& file : files) {
      scan_results.push_back(_make_item(file, ENCODING_UNREAD, std::nullopt, STATUS_IMPORTED));
    }
    _rebuild_tree(scan_results);
    return;
  }

  if (!folders.empty()) {
    const std::string& folder = folders.front();
    dropped_file_paths.clear();
    _set_root_dir(folder);
    clear_results();
    set_var("status_var", "已拖入目录：" + folder);
    log("已拖入目录：" + folder);
    return;
  }
  show_warning("拖入内容无效，请拖入文件夹或文件。");
}

}  // namespace tessivo
