// Group 1's folder actions, group 5's selected-file actions, the results list's keys, and
// handing paths to the desktop.
#include <cstdio>
#include <string>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "engine/error_text.h"
#include "engine/path_terms.h"
#include "engine/text_util.h"
#include "window/batch_text_tool.h"
#include "window/desktop_open.h"

namespace tessivo {

// Connects the folder and selected-file buttons to Tk dialogs, the result tree and the desktop
// opener. Choosing a folder stores it in a window variable, and the open actions read that
// variable or the tree selection and end in _open_path. The tree's item ids are themselves path
// text, so a selection converts straight to a path. A cancelled dialog yields an empty string,
// which becomes nullopt and leaves all state unchanged.
std::optional<std::string> BatchTextTool::_choose_directory(std::string_view title) {
  const std::string chosen =
      interp_.call("tk_chooseDirectory", "-parent", ".", "-title", title).utf8();
  if (chosen.empty()) return std::nullopt;
  return chosen;
}

void BatchTextTool::choose_folder() {
  const std::optional<std::string> folder = _choose_directory("请选择总文件夹");
  if (!folder) return;
  // An explicit folder choice ends the exact file list left by an earlier drop.
  dropped_file_paths.clear();
  _set_root_dir(*folder);
  log("已选择文件夹：" + *folder);
}

void BatchTextTool::open_folder() {
  const std::filesystem::path root = _root_path();
  if (root.empty()) {
    show_warning("请先选择文件夹。");
    return;
  }
  _open_path(root);
}

void BatchTextTool::clear_results() {
  scan_results.clear();
  results_from_run = false;
  _clear_tree();
  set_var("selected_path_var", "未选中文件");
  set_var("result_summary_var", "结果区为空");
  set_var("status_var", "结果已清空");
  log("已清空扫描结果。");
}

void BatchTextTool::choose_output_folder() {
  const std::optional<std::string> folder = _choose_directory("请选择导出目录");
  if (!folder) return;
  manual_output_dir = true;
  _set_output_dir(path_from_utf8(*folder));
  log("已设置导出目录：" + *folder);
}

void BatchTextTool::open_output_folder() {
  const std::filesystem::path folder = _output_path();
  if (folder.empty()) {
    show_warning("请先设置导出目录。");
    return;
  }
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    std::fprintf(stderr, "tessivo: 无法创建导出目录 %s：%s\n", path_display_text(folder).c_str(),
                 describe_error(error).c_str());
    return;
  }
  _open_path(folder);
}

void BatchTextTool::reset_output_folder() {
  manual_output_dir = false;
  _sync_default_output_dir();
  // Read after the sync, so the log names the restored directory.
  log("已恢复默认导出目录：" + var_text("output_dir_var"));
}

void BatchTextTool::_on_output_entry_edit() { manual_output_dir = true; }

void BatchTextTool::_open_path(const std::filesystem::path& path) {
  // An error here means only that the opener could not be started; on POSIX its later exit status
  // is not examined.
  if (const std::optional<std::string> error = open_with_desktop(path)) {
    show_error("打开失败：" + *error);
  }
}

void BatchTextTool::_on_tree_select() {
  const std::vector<tcl::Obj> selection = interp_.to_list(interp_.call(tree, "selection"));
  const std::optional<std::filesystem::path> path =
      selection.empty() ? std::nullopt : row_path(selection.front().utf8());
  set_var("selected_path_var", path ? path_display_text(*path) : std::string("未选中文件"));
}

std::optional<std::filesystem::path> BatchTextTool::_get_selected_path() {
  const std::vector<tcl::Obj> selection = interp_.to_list(interp_.call(tree, "selection"));
  std::optional<std::filesystem::path> path =
      selection.empty() ? std::nullopt : row_path(selection.front().utf8());
  if (!path) show_info("请先在结果区选中一个文件。");
  return path;
}

void BatchTextTool::open_selected_file() {
  if (const auto path = _get_selected_path()) _open_path(*path);
}

void BatchTextTool::open_selected_folder() {
  if (const auto path = _get_selected_path()) _open_path(path_parent(*path));
}

void BatchTextTool::copy_selected_path() {
  const auto path = _get_selected_path();
  if (!path) return;
  interp_.call("clipboard", "clear");
  // The clipboard holds text: a name that is not valid UTF-8 goes there as it is shown, any
  // other as its exact text (which is then the same).
  interp_.call("clipboard", "append", "--", path_display_text(*path));
  set_var("status_var", "已复制完整路径");
}

std::vector<std::filesystem::path> BatchTextTool::_selected_rows_in_order() {
  std::unordered_set<std::string> selected;
  for (const tcl::Obj& id : interp_.to_list(interp_.call(tree, "selection"))) {
    selected.insert(id.utf8());
  }
  std::vector<std::filesystem::path> rows;
  if (selected.empty()) return rows;
  for (const tcl::Obj& id : interp_.to_list(interp_.call(tree, "children", ""))) {
    const std::string text = id.utf8();
    if (!selected.contains(text)) continue;
    if (std::optional<std::filesystem::path> path = row_path(text)) rows.push_back(*path);
  }
  return rows;
}

void BatchTextTool::_select_all_rows() {
  interp_.call(tree, "selection", "set", interp_.call(tree, "children", ""));
}

void BatchTextTool::_remove_selected_rows() {
  const tcl::Obj selection = interp_.call(tree, "selection");
  const std::vector<tcl::Obj> ids = interp_.to_list(selection);
  if (ids.empty()) return;
  std::unordered_set<std::filesystem::path::string_type> removed;
  for (const tcl::Obj& id : ids) {
    const std::optional<std::size_t> row = row_index(id.utf8());
    if (!row) continue;
    const std::filesystem::path::string_type& native = tree_items()[row_items_[*row]].path.native();
    // Forgotten by the fill too, so a later item for the same path makes a new row instead of
    // updating one that is gone.
    const auto [first, last] =
        path_rows_.equal_range(std::hash<std::filesystem::path::string_type>{}(native));
    for (auto entry = first; entry != last; ++entry) {
      if (entry->second == *row) {
        path_rows_.erase(entry);
        break;
      }
    }
    removed.insert(native);
    row_items_[*row] = NO_ITEM;
  }
  interp_.call(tree, "delete", selection);
  _erase_scan_items(removed);
  // Rows a fill in progress has yet to insert still belong to the list; a finished fill
  // keeps its position but no items.
  const std::size_t source = tree_items().size();
  const std::size_t unfilled = tree_fill_next_ < source ? source - tree_fill_next_ : 0;
  const std::size_t left = interp_.to_list(interp_.call(tree, "children", "")).size() + unfilled;
  set_var("result_summary_var",
          left == 0 ? std::string("结果区为空") : "共 " + std::to_string(left) + " 个文件");
  const std::string report =
      "已从列表中移除 " + std::to_string(ids.size()) + " 行（磁盘上的文件未删除）";
  set_var("status_var", report);
  log(report);
  // Not every Tk release tells the selection's listeners when selected rows are deleted;
  // telling them twice is harmless.
  interp_.call("event", "generate", tree, "<<TreeviewSelect>>");
}

void BatchTextTool::_erase_scan_items(
    const std::unordered_set<std::filesystem::path::string_type>& removed) {
  // Where each kept item goes, so the rows standing for scan_results follow their items.
  std::vector<std::size_t> moved_to(scan_results.size(), NO_ITEM);
  std::size_t kept = 0;
  std::size_t next = tree_fill_next_;
  for (std::size_t i = 0; i < scan_results.size(); ++i) {
    if (removed.contains(scan_results[i].path.native())) {
      if (i < tree_fill_next_) --next;
      continue;
    }
    if (kept != i) scan_results[kept] = std::move(scan_results[i]);
    moved_to[i] = kept++;
  }
  if (kept == scan_results.size()) return;
  scan_results.resize(kept);
  if (!tree_from_scan_results_) return;
  tree_fill_next_ = next;
  for (std::size_t& item : row_items_) {
    item = item < moved_to.size() ? moved_to[item] : NO_ITEM;
  }
}

bool BatchTextTool::_on_tree_arrow(bool down) {
  const tcl::Obj focus = interp_.call(tree, "focus");
  if (!focus.utf8().empty() && interp_.to_bool(interp_.call(tree, "exists", focus))) return false;
  const std::vector<tcl::Obj> rows = interp_.to_list(interp_.call(tree, "children", ""));
  // With no rows there is nothing to move to, and ttk would do nothing either.
  if (rows.empty()) return true;
  const tcl::Obj& row = down ? rows.front() : rows.back();
  interp_.call(tree, "selection", "set", tcl::Obj::list({row}));
  interp_.call(tree, "focus", row);
  interp_.call(tree, "see", row);
  return true;
}

}  // namespace tessivo
