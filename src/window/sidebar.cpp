// The five numbered sidebar groups: every widget with its text, variable and placement.
#include "window/batch_text_tool.h"
#include "window/layout.h"

namespace tessivo {

using layout::pad;
using tcl::Obj;

namespace {

// Hints wrap at this many pixels inside the 380-pixel sidebar.
constexpr int HINT_WRAP = 330;
// A check box's text wraps sooner, leaving room for the box itself.
constexpr int CHECK_WRAP = 315;

// Shown only when HAS_DND is true. It promises that a dropped file stands for its containing
// folder and that results appear at once, so change this text whenever the drop handling changes.
constexpr std::string_view DROP_HINT =
    "支持拖入：文件夹 / 文件（拖文件会自动取其所在目录，并立即显示到结果区）";

// Picks the hint under the folder options. Without drag and drop, the text names the missing
// package and points to the buttons instead, so the sidebar never advertises a drop that cannot
// work. _build_folder_group reads it once while building, so the label keeps that text.
std::string drop_hint() {
  if (HAS_DND) return std::string(DROP_HINT);
  return "未安装拖拽组件（" + std::string(DND_PACKAGE_NAME) + "），可用按钮选择目录";
}

}  // namespace

// Each builder packs its group into side_inner without a -side, and pack then stacks from the top.
// The call order is therefore the order on screen and must match the numbers 1 to 5 in the titles.
// It also sets the Tab order between groups, since Tk follows creation order among siblings.
void BatchTextTool::_build_sidebar_groups() {
  _build_folder_group();
  _build_scope_group();
  _build_action_group();
  _build_run_group();
  _build_selection_group();
}

// Creates a labelled group packed into side_inner with its padded inner frame; returns the
// inner frame's path.
static std::string make_group(tcl::Interp& interp, const std::string& side_inner,
                              const std::string& name, std::string_view title, const Obj& pady,
                              std::string* group_out = nullptr) {
  // Tk widget paths encode parentage, so the name must be unique within side_inner, contain no dot
  // and not start with a capital letter. With side_inner ".a" and name "run", the group is
  // ".a.run", its inner frame ".a.run.inner" and a button in it ".a.run.inner.start". A parent has
  // to exist before its children are created.
  const std::string group = side_inner + "." + name;
  interp.call("ttk::labelframe", group, "-text", title);
  interp.call("pack", group, "-fill", "x", "-padx", 2, "-pady", pady);
  // Only this inner frame is packed into the group, so each builder is free to use either grid or
  // pack inside it. The frame's padding keeps the contents off the group's border.
  std::string inner = group + ".inner";
  interp.call("ttk::frame", inner, "-padding", 10);
  interp.call("pack", inner, "-fill", "x");
  // The labelled frame's own path is optional, because most builders need only the inner one.
  // _build_folder_group is the caller that asks for it.
  if (group_out != nullptr) *group_out = group;
  return inner;
}

// Creates the label but does not place it. The caller must pack or grid it to suit the container,
// and until then it stays invisible.
static void make_hint(tcl::Interp& interp, const std::string& path, std::string_view text) {
  interp.call("ttk::label", path, "-text", text, "-style", "Section.TLabel", "-wraplength",
              HINT_WRAP, "-justify", "left");
}

void BatchTextTool::_build_folder_group() {
  // Fills two members at once: the return value is the inner frame that holds the widgets, while
  // folder_group receives the surrounding labelled frame. The reference below is just a short
  // alias for folder_inner, so reassigning that member midway would redirect every later path.
  folder_inner =
      make_group(interp_, side_inner, "folders", "1）导入目录", pad(0, 10), &folder_group);
  const std::string& f = folder_inner;
  // The two rows of three buttons share the width equally, so that large fonts squeeze all
  // three alike rather than the first one away.
  for (int column = 0; column < 3; ++column) {
    // A weight alone shares out only the spare width, so a longer caption would still get a wider
    // column. Putting the columns in one -uniform group makes Tk keep their whole widths in
    // proportion to the weights, here 1:1:1.
    interp_.call("grid", "columnconfigure", f, column, "-weight", 1, "-uniform", "buttons");
  }

  // Rows 0 to 7 of this grid run in order: folder entry, buttons, options, separator, export
  // caption, export entry, export buttons, hint. Inserting a row means renumbering all those after
  // it.
  folder_entry = f + ".root";
  interp_.call("ttk::entry", folder_entry, "-textvariable", "root_dir_var");
  interp_.call("grid", folder_entry, "-row", 0, "-column", 0, "-columnspan", 3, "-sticky", "ew");

  // The buttons here are given no -command. Their paths are kept in members so that behaviour can
  // be attached to them after they exist, and a button without it does nothing when pressed.
  choose_folder_button = f + ".choose";
  interp_.call("ttk::button", choose_folder_button, "-text", "文件夹");
  interp_.call("grid", choose_folder_button, "-row", 1, "-column", 0, "-sticky", "ew", "-pady",
               pad(8, 0));
  open_folder_button = f + ".open";
  interp_.call("ttk::button", open_folder_button, "-text", "打开目录");
  interp_.call("grid", open_folder_button, "-row", 1, "-column", 1, "-sticky", "ew", "-padx",
               pad(8, 0), "-pady", pad(8, 0));
  clear_button = f + ".clear";
  interp_.call("ttk::button", clear_button, "-text", "清空结果");
  interp_.call("grid", clear_button, "-row", 1, "-column", 2, "-sticky", "ew", "-padx", pad(8, 0),
               "-pady", pad(8, 0));

  // The check boxes are packed, so they need a frame of their own: Tk does not allow pack and grid
  // to manage children of the same container, and the folder group's inner frame uses grid.
  const std::string options = f + ".options";
  interp_.call("ttk::frame", options);
  interp_.call("grid", options, "-row", 2, "-column", 0, "-columnspan", 3, "-sticky", "ew", "-pady",
               pad(10, 0));
  // Check boxes are tied to their settings by Tcl variable name alone, so a misspelt name raises
  // no error here; the box just follows a different variable. The initial state also comes from
  // the variable, not from this call.
  interp_.call("ttk::checkbutton", options + ".recurse", "-text", "递归处理子文件夹", "-variable",
               "include_subfolders_var");
  interp_.call("pack", options + ".recurse", "-anchor", "w");
  interp_.call("ttk::checkbutton", options + ".backup", "-text", "执行前生成 .bak 备份",
               "-variable", "backup_var");
  interp_.call("pack", options + ".backup", "-anchor", "w", "-pady", pad(6, 0));
  // Off by default: a changed text file then takes the platform's line separator throughout.
  interp_.call("ttk::checkbutton", options + ".line_breaks", "-text", "保留原有换行符", "-variable",
               "keep_line_breaks_var");
  interp_.call("pack", options + ".line_breaks", "-anchor", "w", "-pady", pad(6, 0));
  make_hint(interp_, options + ".hint", drop_hint());
  interp_.call("pack", options + ".hint", "-anchor", "w", "-pady", pad(8, 0));

  interp_.call("ttk::separator", f + ".sep", "-orient", "horizontal");
  interp_.call("grid", f + ".sep", "-row", 3, "-column", 0, "-columnspan", 3, "-sticky", "ew",
               "-pady", pad(10, 8));
  interp_.call("ttk::label", f + ".output_caption", "-text", "导出目录");
  interp_.call("grid", f + ".output_caption", "-row", 4, "-column", 0, "-columnspan", 3, "-sticky",
               "w");
  // The export entry edits output_dir_var, separate from the root_dir_var entry above. Writing to
  // the variable from code updates the field at once, and typing in the field updates the
  // variable.
  output_entry = f + ".output";
  interp_.call("ttk::entry", output_entry, "-textvariable", "output_dir_var");
  interp_.call("grid", output_entry, "-row", 5, "-column", 0, "-columnspan", 3, "-sticky", "ew",
               "-pady", pad(6, 0));

  choose_output_button = f + ".choose_output";
  interp_.call("ttk::button", choose_output_button, "-text", "选择导出");
  interp_.call("grid", choose_output_button, "-row", 6, "-column", 0, "-sticky", "ew", "-pady",
               pad(8, 0));
  open_output_button = f + ".open_output";
  interp_.call("ttk::button", open_output_button, "-text", "打开导出");
  interp_.call("grid", open_output_button, "-row", 6, "-column", 1, "-sticky", "ew", "-padx",
               pad(8, 0), "-pady", pad(8, 0));
  reset_output_button = f + ".reset_output";
  interp_.call("ttk::button", reset_output_button, "-text", "恢复默认");
  interp_.call("grid", reset_output_button, "-row", 6, "-column", 2, "-sticky", "ew", "-padx",
               pad(8, 0), "-pady", pad(8, 0));
  make_hint(interp_, f + ".output_hint",
            "默认自动生成与原目录同级的“xxx_处理结果”目录；执行时会保留原有层级写入到导出目录。");
  interp_.call("grid", f + ".output_hint", "-row", 7, "-column", 0, "-columnspan", 3, "-sticky",
               "w", "-pady", pad(8, 0));
}

void BatchTextTool::_build_scope_group() {
  const std::string f = make_group(interp_, side_inner, "scope", "2）处理范围", pad(0, 10));
  // Only column 1 gets a weight, so the captions in column 0 keep their natural width and the
  // fields take whatever is left.
  interp_.call("grid", "columnconfigure", f, 1, "-weight", 1);

  interp_.call("ttk::label", f + ".type_caption", "-text", "文件类型");
  interp_.call("grid", f + ".type_caption", "-row", 0, "-column", 0, "-sticky", "w", "-padx",
               pad(0, 8));
  file_type_combo = f + ".type";
  std::vector<Obj> options;
  options.reserve(FILE_TYPE_OPTIONS.size());
  // The choices go over as one Tcl list, each option its own element, so that an option containing
  // spaces stays a single entry in the drop-down.
  for (const std::string_view option : FILE_TYPE_OPTIONS) options.push_back(Obj::text(option));
  // The readonly state lets the user pick from the list but not type, so user input can only put
  // one of FILE_TYPE_OPTIONS into file_type_var. Assigning the variable from code is not
  // restricted in this way.
  interp_.call("ttk::combobox", file_type_combo, "-textvariable", "file_type_var", "-values",
               Obj::list(options), "-state", "readonly", "-width", 20);
  interp_.call("grid", file_type_combo, "-row", 0, "-column", 1, "-sticky", "ew");

  // Off by default: DOCX jobs then see only the body.
  interp_.call("ttk::style", "configure", "Wrap.TCheckbutton", "-wraplength", CHECK_WRAP);
  // A ttk check button has no -wraplength option of its own, so the limit is carried by a style.
  // The name has to end in ".TCheckbutton" to inherit the normal check box look, and the separate
  // prefix leaves the other check boxes unwrapped.
  interp_.call("ttk::checkbutton", f + ".docx_parts", "-text",
               "DOCX 同时处理页眉、页脚、脚注、尾注、批注、文本框和内容控件", "-variable",
               "docx_all_parts_var", "-style", "Wrap.TCheckbutton");
  interp_.call("grid", f + ".docx_parts", "-row", 1, "-column", 0, "-columnspan", 2, "-sticky", "w",
               "-pady", pad(8, 0));

  interp_.call("ttk::label", f + ".name_caption", "-text", "文件名筛选");
  // The caption sticks to the top left because the field beside it is five lines tall; otherwise
  // it would float at mid-height.
  interp_.call("grid", f + ".name_caption", "-row", 2, "-column", 0, "-sticky", "nw", "-padx",
               pad(0, 8), "-pady", pad(10, 0));
  // A Tk text widget has no -textvariable, unlike the entries in this sidebar. The patterns can
  // only be read or set through the widget path kept in name_text, and the same holds for
  // skip_text below.
  name_text = f + ".names";
  interp_.call("text", name_text, "-height", 5, "-wrap", "word", "-undo", false);
  interp_.call("grid", name_text, "-row", 2, "-column", 1, "-sticky", "ew", "-pady", pad(10, 0));
  interp_.call("ttk::label", f + ".examples", "-text",
               "一行一个，可留空\n示例：license\n示例：activation_license.py\n示例：*server*.py",
               "-style", "Section.TLabel", "-justify", "left");
  interp_.call("grid", f + ".examples", "-row", 3, "-column", 1, "-sticky", "w", "-pady",
               pad(6, 0));

  const std::string modes = f + ".modes";
  interp_.call("ttk::frame", modes);
  interp_.call("grid", modes, "-row", 4, "-column", 1, "-sticky", "w", "-pady", pad(8, 0));
  bool first = true;
  // One radio button per match mode, in map order. The id serves twice: as the last part of the
  // widget path, so it must be a valid and unique Tk name, and as the value stored in
  // match_mode_var. The translated name is only the caption, so it can change without affecting
  // the stored value.
  for (const auto& [id, name] : MATCH_MODE_NAME_MAP) {
    const std::string button = modes + "." + std::string(id);
    interp_.call("ttk::radiobutton", button, "-text", name, "-value", id, "-variable",
                 "match_mode_var");
    // The gap goes above each button except the first, since the surrounding frame already has its
    // own top padding.
    if (first) {
      interp_.call("pack", button, "-anchor", "w");
    } else {
      interp_.call("pack", button, "-anchor", "w", "-pady", pad(4, 0));
    }
    first = false;
  }
  // This label follows filter_hint_var, so the hint is changed by setting the variable and the
  // widget path need not be kept.
  interp_.call("ttk::label", f + ".filter_hint", "-textvariable", "filter_hint_var", "-style",
               "Section.TLabel", "-wraplength", HINT_WRAP, "-justify", "left");
  interp_.call("grid", f + ".filter_hint", "-row", 5, "-column", 1, "-sticky", "w", "-pady",
               pad(8, 0));

  interp_.call("ttk::label", f + ".skip_caption", "-text", "跳过目录（每行一个，通配符）");
  interp_.call("grid", f + ".skip_caption", "-row", 6, "-column", 0, "-columnspan", 2, "-sticky",
               "w", "-pady", pad(10, 0));
  skip_text = f + ".skip";
  interp_.call("text", skip_text, "-height", 3, "-wrap", "word", "-undo", false);
  interp_.call("grid", skip_text, "-row", 7, "-column", 0, "-columnspan", 2, "-sticky", "ew",
               "-pady", pad(6, 0));
}

void BatchTextTool::_build_action_group() {
  action_inner = make_group(interp_, side_inner, "action", "3）操作设置", pad(0, 10));
  const std::string& f = action_inner;
  interp_.call("grid", "columnconfigure", f, 1, "-weight", 1);

  interp_.call("ttk::label", f + ".operation_caption", "-text", "操作模式");
  interp_.call("grid", f + ".operation_caption", "-row", 0, "-column", 0, "-sticky", "w", "-padx",
               pad(0, 8));
  operation_combo = f + ".operation";
  std::vector<Obj> names;
  names.reserve(MODE_NAME_MAP.size());
  // Unlike the match mode buttons, this list holds display names rather than keys.
  // operation_display_var therefore contains the shown text, which must be looked up in
  // MODE_NAME_MAP to get the key. Two modes with the same name could not be told apart.
  for (const auto& entry : MODE_NAME_MAP) names.push_back(Obj::text(entry.second));
  interp_.call("ttk::combobox", operation_combo, "-textvariable", "operation_display_var",
               "-values", Obj::list(names), "-state", "readonly", "-width", 20);
  interp_.call("grid", operation_combo, "-row", 0, "-column", 1, "-sticky", "ew");

  mode_desc_label = f + ".description";
  // Starts with empty text; the label's path is kept in mode_desc_label so that a description can
  // be set later.
  make_hint(interp_, mode_desc_label, "");
  interp_.call("grid", mode_desc_label, "-row", 1, "-column", 0, "-columnspan", 2, "-sticky", "w",
               "-pady", pad(6, 6));

  // Placed by the operation panel according to the chosen operation.
  find_label = f + ".find_caption";
  // These widgets are created below but not placed, so they stay hidden until something grids
  // them. They must be gridded, not packed, because action_inner already uses grid, and rows 0 and
  // 1 are taken by the operation caption, its combo box and the description.
  find_entry = f + ".find";
  replace_label = f + ".replace_caption";
  replace_entry = f + ".replace";
  add_label = f + ".add_caption";
  add_entry = f + ".add";
  interp_.call("ttk::label", find_label, "-text", "查找内容");
  interp_.call("ttk::entry", find_entry, "-textvariable", "find_var");
  // Made right after the find field so that Tab reaches them before the replace field.
  match_options_frame = f + ".match_options";
  // Packing the three check boxes inside this frame does not show them, as the frame itself is not
  // placed yet. Gridding or removing the frame shows or hides all three together.
  interp_.call("ttk::frame", match_options_frame);
  const struct {
    const char* name;
    std::string_view text;
    const char* variable;
  } match_options[] = {
      {"match_case", "区分大小写", "match_case_var"},
      {"whole_word", "全字匹配", "whole_word_var"},
      {"use_regex", "正则表达式", "use_regex_var"},
  };
  // The table order is the order from left to right, and each name becomes the last part of a
  // widget path, so names must stay unique.
  for (const auto& option : match_options) {
    const std::string button = match_options_frame + "." + option.name;
    interp_.call("ttk::checkbutton", button, "-text", option.text, "-variable", option.variable);
    interp_.call("pack", button, "-side", "left", "-padx", pad(0, 12));
  }
  interp_.call("ttk::label", replace_label, "-text", "替换为");
  interp_.call("ttk::entry", replace_entry, "-textvariable", "replace_var");
  interp_.call("ttk::label", add_label, "-text", "添加内容");
  interp_.call("ttk::entry", add_entry, "-textvariable", "add_var");
}

void BatchTextTool::_build_run_group() {
  const std::string f = make_group(interp_, side_inner, "run", "4）执行操作", pad(0, 10));
  // Equal weights split the spare width evenly between the scan and run buttons; the stop button
  // below spans both columns.
  interp_.call("grid", "columnconfigure", f, 0, "-weight", 1);
  interp_.call("grid", "columnconfigure", f, 1, "-weight", 1);

  scan_button = f + ".scan";
  interp_.call("ttk::button", scan_button, "-text", "扫描预览");
  interp_.call("grid", scan_button, "-row", 0, "-column", 0, "-sticky", "ew");
  run_button = f + ".start";
  // The caption is only a starting text; run_button keeps the path so that it can be replaced.
  interp_.call("ttk::button", run_button, "-text", RUN_BUTTON_FALLBACK);
  interp_.call("grid", run_button, "-row", 0, "-column", 1, "-sticky", "ew", "-padx", pad(8, 0));
  stop_button = f + ".stop";
  // Created disabled because no task is running while the window is being built. It has to be
  // enabled when a task starts, or the user cannot press it.
  interp_.call("ttk::button", stop_button, "-text", "停止任务", "-state", "disabled");
  interp_.call("grid", stop_button, "-row", 1, "-column", 0, "-columnspan", 2, "-sticky", "ew",
               "-pady", pad(8, 0));
  interp_.call("ttk::checkbutton", f + ".only_selected", "-text", "仅处理结果区中选中的文件",
               "-variable", "only_selected_var");
  interp_.call("grid", f + ".only_selected", "-row", 2, "-column", 0, "-columnspan", 2, "-sticky",
               "w", "-pady", pad(8, 0));
  make_hint(interp_, f + ".hint", "扫描只做预览，不改文件；执行才会真正写入。");
  interp_.call("grid", f + ".hint", "-row", 3, "-column", 0, "-columnspan", 2, "-sticky", "w",
               "-pady", pad(8, 0));
}

void BatchTextTool::_build_selection_group() {
  // The last group needs only a small gap below it, as no other group follows.
  const std::string f = make_group(interp_, side_inner, "selection", "5）选中文件", pad(0, 2));
  interp_.call("ttk::label", f + ".path", "-textvariable", "selected_path_var", "-wraplength",
               HINT_WRAP, "-justify", "left");
  interp_.call("pack", f + ".path", "-anchor", "w");
  // Here the inner frame uses pack, so the two side-by-side buttons sit in a nested frame with its
  // own grid. The copy button is packed after that frame and so appears underneath at full width.
  const std::string row = f + ".buttons";
  interp_.call("ttk::frame", row);
  interp_.call("pack", row, "-fill", "x", "-pady", pad(10, 0));
  interp_.call("grid", "columnconfigure", row, 0, "-weight", 1);
  interp_.call("grid", "columnconfigure", row, 1, "-weight", 1);
  open_file_button = row + ".open_file";
  interp_.call("ttk::button", open_file_button, "-text", "打开文件");
  interp_.call("grid", open_file_button, "-row", 0, "-column", 0, "-sticky", "ew");
  open_file_folder_button = row + ".open_folder";
  interp_.call("ttk::button", open_file_folder_button, "-text", "打开目录");
  interp_.call("grid", open_file_folder_button, "-row", 0, "-column", 1, "-sticky", "ew", "-padx",
               pad(8, 0));
  copy_path_button = f + ".copy_path";
  interp_.call("ttk::button", copy_path_button, "-text", "复制完整路径");
  interp_.call("pack", copy_path_button, "-fill", "x", "-pady", pad(8, 0));
}

}  // namespace tessivo
