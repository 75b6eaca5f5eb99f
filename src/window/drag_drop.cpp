// Drag-and-drop intake: dropped folders become the source folder, dropped files the exact list
// of targets. The drop target itself is the platform's (window/drop_target.h).
#include <algorithm>
#include <set>

#include "engine/file_query.h"
#include "engine/path_terms.h"
#include "engine/text_util.h"
#include "window/batch_text_tool.h"
#include "window/drop_target.h"

namespace tessivo {

using tcl::Obj;

// Turns dropped data into either an exact target list or a new source folder. The payload is split
// into candidates, each is cleaned and kept only if it exists on disk, and _apply_drop then
// classifies the survivors. Files take precedence over folders; they replace scan_results and set
// the root folder and file type, while a folder only sets the root and empties the results.
bool load_drag_and_drop(tcl::Interp& interp) { return load_drop_support(interp); }

std::optional<std::string> _normalize_drop_path(std::string_view raw) {
  const std::string trimmed = trim(raw);
  if (trimmed.empty()) return std::nullopt;
  // A drop names its paths exactly (a name may end in a blank or a brace); blanks around the
  // text are dropped only when the text as it came names nothing.
  const auto names_something = [](std::string_view text) {
    const std::filesystem::path path = path_from_utf8(text);
    return is_existing_file(path) || is_existing_directory(path);
  };
  if (names_something(raw)) return std::string(raw);
  if (trimmed.size() != raw.size() && names_something(trimmed)) return trimmed;
  return std::nullopt;
}

std::vector<std::string> _extract_drop_paths(tcl::Interp& interp, const Obj& data) {
  const std::string text = data.utf8();
  if (text.empty()) return {};
  std::vector<std::string> candidates;
  if (const auto items = interp.try_list(data)) {
    for (const Obj& item : *items) candidates.push_back(item.utf8());
  } else {
    // Data that does not parse as a Tcl list is taken as one path, with newlines turned into
    // spaces.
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
  register_drop_target(interp_, widget);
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
    _set_root_dir(path_to_utf8(normal_path(parent)));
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
    _show_scan_results();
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
