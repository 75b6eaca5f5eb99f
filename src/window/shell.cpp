// The window's spine: construction order, styles, window variables, the left pane, the
// scrollable sidebar container, the log and the default export folder.
#include <filesystem>
#include <system_error>

#include "engine/change_preview.h"
#include "engine/export_placement.h"
#include "engine/path_terms.h"
#include "engine/run_job.h"
#include "engine/scan_job.h"
#include "engine/text_util.h"
#include "window/batch_text_tool.h"
#include "window/job_inputs.h"
#include "window/layout.h"

namespace tessivo {

using layout::pad;
using layout::padding;
using tcl::Obj;

// Builds the main window and keeps the state of its two folder fields. Construction has a fixed
// order: the Tcl commands, then styles, variables and widgets, and after them the bindings, which
// need both the widget paths and the command names. A user action travels from a button or binding
// through a ::tessivo:: command into a method of this object. Each folder field pairs a path with
// the text shown for it; a write to the root variable comes back through a trace, which compares
// the two and may replace the export folder.
BatchTextTool::BatchTextTool(tcl::Interp& interp)
    : scan_job(_scan_worker), run_job(_run_worker), preview_job(preview_changes), interp_(interp) {
  _register_commands();
  interp_.call("wm", "title", ".", APP_TITLE);
  interp_.call("wm", "geometry", ".", "1280x840");
  interp_.call("wm", "minsize", ".", 1120, 720);
  _build_style();
  _build_vars();
  _build_ui();
  _bind_events();
  _refresh_mode_ui();
  _poll_queue();
}

void BatchTextTool::_build_style() {
  const Obj themes = interp_.call("ttk::style", "theme", "names");
  // The vista theme is present only on Windows and selecting a missing theme is a Tcl error, so
  // the list is searched first; elsewhere the current theme stays. Style settings belong to the
  // theme in use when they are made, so this loop must come before the configure calls below.
  for (const Obj& theme : interp_.to_list(themes)) {
    if (theme.utf8() == "vista") interp_.call("ttk::style", "theme", "use", "vista");
  }
  const Obj base = layout::font(10);
  const Obj bold = layout::font(10, true);
  // Tk consults the option database when a widget is created, so this entry has to be in place
  // before _build_ui. Classic widgets, such as the text of the log, take their font from it; the
  // ttk widgets are covered by the styles that follow.
  interp_.call("option", "add", "*Font", base);
  for (const char* style : {"TLabel", "TEntry", "TCheckbutton", "TRadiobutton"}) {
    interp_.call("ttk::style", "configure", style, "-font", base);
  }
  interp_.call("ttk::style", "configure", "TButton", "-font", base, "-padding", pad(10, 6));
  // A Treeview does not work out its row height from the font, so a larger font needs a larger
  // number here or the rows cut the text off.
  interp_.call("ttk::style", "configure", "Treeview", "-font", base, "-rowheight", 28);
  interp_.call("ttk::style", "configure", "Treeview.Heading", "-font", bold);
  interp_.call("ttk::style", "configure", "TLabelframe.Label", "-font", bold);
  // A dotted style name inherits from the part after its first dot, so this one keeps the layout
  // of a horizontal bar and changes only the thickness. In the same way Log.TNotebook.Tab applies
  // to the tabs of a notebook created with the style Log.TNotebook.
  interp_.call("ttk::style", "configure", "Wide.Horizontal.TProgressbar", "-thickness", 12);
  interp_.call("ttk::style", "configure", "Log.TNotebook.Tab", "-font", base, "-padding",
               pad(12, 0));
  interp_.call("ttk::style", "configure", "Section.TLabel", "-font", layout::font(9), "-foreground",
               "#666666");
}

void BatchTextTool::_build_vars() {
  // Asking for the current directory can fail, for example when it has been deleted. This overload
  // reports that through the error code instead of throwing, and the root field then starts out
  // empty.
  std::error_code error;
  const std::filesystem::path cwd = std::filesystem::current_path(error);
  _set_root_dir(error ? std::string() : path_to_utf8(normal_path(cwd)));
  set_var("output_dir_var", "");
  set_flag("include_subfolders_var", true);
  set_flag("backup_var", true);
  set_flag("keep_line_breaks_var", false);
  set_flag("only_selected_var", false);
  set_var("file_type_var", DEFAULT_FILE_TYPE);
  set_flag("docx_all_parts_var", false);
  // The operation is held twice: here as its display name, below as the value itself.
  // _read_job_inputs reads only operation_var, so code that changes one must change the other as
  // well.
  set_var("operation_display_var", mode_display_name(DEFAULT_OPERATION));
  set_var("operation_var", DEFAULT_OPERATION);
  set_var("find_var", "");
  set_var("replace_var", "");
  set_var("add_var", "");
  set_flag("match_case_var", true);
  set_flag("whole_word_var", false);
  set_flag("use_regex_var", false);
  set_var("match_mode_var", DEFAULT_MATCH_MODE);
  set_var("status_var", HAS_DND ? STATUS_READY_DND : STATUS_READY);
  set_var("selected_path_var", "未选中文件");
  set_var("result_summary_var", "结果区为空");
  set_var("filter_hint_var", "当前未启用文件名筛选");
  _sync_default_output_dir();
}

void BatchTextTool::_build_ui() {
  interp_.call("ttk::frame", ".outer", "-padding", 10);
  interp_.call("pack", ".outer", "-fill", "both", "-expand", 1);
  // Weight decides who gets extra space: a window made 200 pixels wider gives all 200 to column 0,
  // the left pane, while column 1, the sidebar, keeps its width.
  interp_.call("grid", "columnconfigure", ".outer", 0, "-weight", 1);
  interp_.call("grid", "columnconfigure", ".outer", 1, "-weight", 0);
  interp_.call("grid", "rowconfigure", ".outer", 0, "-weight", 1);
  _build_left_pane();
  _build_sidebar_container();
  _build_sidebar_groups();
  // tree, results_group and side_inner receive their widget paths in the builders above, so drop
  // targets can be registered only after those have run.
  for (const std::string& widget :
       {folder_entry, folder_group, output_entry, side_inner, tree, results_group}) {
    enable_drop(widget);
  }
  _bind_mousewheel_for_sidebar();
  _update_filter_hint();
}

// Stacks the results group over the log group; row 0 has the weight, so added height goes to the
// results. Widget paths are made by appending to the parent's path, and Tk refuses a child whose
// parent does not exist, so each frame is created before what it holds.
void BatchTextTool::_build_left_pane() {
  const std::string left = ".outer.left";
  interp_.call("ttk::frame", left);
  interp_.call("grid", left, "-row", 0, "-column", 0, "-sticky", "nsew", "-padx", pad(0, 10));
  interp_.call("grid", "columnconfigure", left, 0, "-weight", 1);
  interp_.call("grid", "rowconfigure", left, 0, "-weight", 1);
  interp_.call("grid", "rowconfigure", left, 1, "-weight", 0);

  // Results group: summary bar above the tree.
  results_group = left + ".results";
  interp_.call("ttk::labelframe", results_group, "-text", "处理结果");
  interp_.call("grid", results_group, "-row", 0, "-column", 0, "-sticky", "nsew", "-pady",
               pad(0, 10));
  interp_.call("grid", "columnconfigure", results_group, 0, "-weight", 1);
  interp_.call("grid", "rowconfigure", results_group, 1, "-weight", 1);

  const std::string summary = results_group + ".summary";
  interp_.call("ttk::frame", summary, "-padding", padding(10, 8, 10, 0));
  interp_.call("grid", summary, "-row", 0, "-column", 0, "-sticky", "ew");
  interp_.call("grid", "columnconfigure", summary, 1, "-weight", 1);
  interp_.call("ttk::label", summary + ".caption", "-text", "当前结果：");
  interp_.call("grid", summary + ".caption", "-row", 0, "-column", 0, "-sticky", "w");
  interp_.call("ttk::label", summary + ".value", "-textvariable", "result_summary_var");
  interp_.call("grid", summary + ".value", "-row", 0, "-column", 1, "-sticky", "w");
  interp_.call("ttk::label", summary + ".flow", "-text",
               "建议流程：先扫描预览 → 确认范围 → 再执行批量操作", "-style", "Section.TLabel");
  interp_.call("grid", summary + ".flow", "-row", 1, "-column", 0, "-columnspan", 2, "-sticky", "w",
               "-pady", pad(4, 0));

  const std::string tree_frame = results_group + ".trees";
  interp_.call("ttk::frame", tree_frame, "-padding", padding(10, 8, 10, 10));
  interp_.call("grid", tree_frame, "-row", 1, "-column", 0, "-sticky", "nsew");
  interp_.call("grid", "columnconfigure", tree_frame, 0, "-weight", 1);
  interp_.call("grid", "rowconfigure", tree_frame, 0, "-weight", 1);

  tree = tree_frame + ".tree";
  // These ids must match the ones in COLUMNS below, since the tree rejects a heading or column
  // call for an unknown id. With only headings shown, the tree's built-in first column is hidden
  // and a row consists of these values alone.
  const Obj columns = Obj::list({Obj::text("status"), Obj::text("hits"), Obj::text("type"),
                                 Obj::text("encoding"), Obj::text("path")});
  interp_.call("ttk::treeview", tree, "-columns", columns, "-show", "headings", "-selectmode",
               "extended");
  struct Column {
    const char* id;
    const char* heading;
    int width;
    const char* anchor;
    bool stretch;
  };
  // The fixed columns take 100 + 90 + 70 + 105 = 365 pixels and only the path stretches. In a tree
  // 900 pixels wide the path column therefore grows from 340 to about 535.
  static constexpr Column COLUMNS[] = {
      {"status", "状态", 100, "center", false}, {"hits", "命中/变更", 90, "center", false},
      {"type", "类型", 70, "center", false},    {"encoding", "编码", 105, "center", false},
      {"path", "文件路径", 340, "w", true},
  };
  for (const Column& column : COLUMNS) {
    interp_.call(tree, "heading", column.id, "-text", column.heading);
    interp_.call(tree, "column", column.id, "-width", column.width, "-anchor", column.anchor,
                 "-stretch", column.stretch);
  }
  // Scrollbar and tree are tied in both directions: the bar's -command moves the view, and the
  // tree's scroll command, set below, moves the bar. Each is a prefix to which Tk appends its own
  // words, so dragging ends in a call such as "<tree> yview moveto 0.5".
  interp_.call("ttk::scrollbar", tree_frame + ".vsb", "-orient", "vertical", "-command",
               layout::widget_command(tree, "yview"));
  interp_.call("ttk::scrollbar", tree_frame + ".hsb", "-orient", "horizontal", "-command",
               layout::widget_command(tree, "xview"));
  interp_.call(tree, "configure", "-yscrollcommand",
               layout::widget_command(tree_frame + ".vsb", "set"), "-xscrollcommand",
               layout::widget_command(tree_frame + ".hsb", "set"));
  interp_.call("grid", tree, "-row", 0, "-column", 0, "-sticky", "nsew");
  interp_.call("grid", tree_frame + ".vsb", "-row", 0, "-column", 1, "-sticky", "ns");
  interp_.call("grid", tree_frame + ".hsb", "-row", 1, "-column", 0, "-sticky", "ew");

  // Status and log group: keeps its fixed height when the window grows.
  const std::string log_group = left + ".log";
  interp_.call("ttk::labelframe", log_group, "-text", "状态与日志");
  interp_.call("grid", log_group, "-row", 1, "-column", 0, "-sticky", "ew");
  interp_.call("grid", "columnconfigure", log_group, 0, "-weight", 1);

  const std::string status_row = log_group + ".status";
  // Paddings tighter than the other groups': they pay for the notebook's tab row, so the group
  // is as high as it was with the log alone.
  interp_.call("ttk::frame", status_row, "-padding", padding(10, 4, 10, 0));
  interp_.call("grid", status_row, "-row", 0, "-column", 0, "-sticky", "ew");
  interp_.call("grid", "columnconfigure", status_row, 0, "-weight", 1);
  status_label = status_row + ".label";
  interp_.call("ttk::label", status_label, "-textvariable", "status_var");
  interp_.call("grid", status_label, "-row", 0, "-column", 0, "-sticky", "w");

  const std::string log_frame = log_group + ".body";
  interp_.call("ttk::frame", log_frame, "-padding", padding(10, 2, 10, 6));
  interp_.call("grid", log_frame, "-row", 1, "-column", 0, "-sticky", "ew");
  interp_.call("grid", "columnconfigure", log_frame, 0, "-weight", 1);
  progress = log_frame + ".progress";
  interp_.call("ttk::progressbar", progress, "-mode", "indeterminate", "-orient", "horizontal",
               "-style", "Wide.Horizontal.TProgressbar");
  interp_.call("grid", progress, "-row", 0, "-column", 0, "-sticky", "ew", "-pady", pad(0, 4));
  // The log and the change preview share the log's place; the log, added first, is in front,
  // and a preview is worked out only while its tab shows.
  log_tabs = log_frame + ".tabs";
  interp_.call("ttk::notebook", log_tabs, "-style", "Log.TNotebook");
  interp_.call("grid", log_tabs, "-row", 1, "-column", 0, "-sticky", "ew");
  // _build_log_page adds its page to log_tabs, so the notebook must already exist and the member
  // must be set. The page paths start with the notebook's path, which makes the pages its
  // children.
  log_text = _build_log_page(log_tabs + ".log", "日志");
  preview_page = log_tabs + ".preview";
  preview_text = _build_log_page(preview_page, "预览");
  // Tags can be configured while the widget is still empty and disabled, because the disabled
  // state blocks only changes to the text. _show_preview later attaches the same tag names to the
  // pieces it inserts.
  interp_.call(preview_text, "tag", "configure", PREVIEW_TAG_HEADER, "-font",
               layout::font(10, true));
  interp_.call(preview_text, "tag", "configure", PREVIEW_TAG_REMOVED, "-foreground", "#c62828",
               "-overstrike", 1);
  interp_.call(preview_text, "tag", "configure", PREVIEW_TAG_INSERTED, "-foreground", "#2e7d32");
}

// Two paths matter for each page: the frame, which the notebook manages and _preview_showing
// compares with the selected tab, and the text inside it, which is returned for writing. Passing
// one where the other is expected would address the wrong widget.
std::string BatchTextTool::_build_log_page(const std::string& page, std::string_view caption) {
  interp_.call("ttk::frame", page);
  interp_.call("grid", "columnconfigure", page, 0, "-weight", 1);
  interp_.call("grid", "rowconfigure", page, 0, "-weight", 1);
  std::string text = page + ".text";
  // The notebook draws the frame, so the text needs no border of its own. Word wrap rather than
  // a horizontal scrollbar: a preview line keeps up to PREVIEW_CONTEXT characters before its
  // hit, more than a narrow window shows, so an unwrapped hit could sit out of sight.
  interp_.call("text", text, "-height", 7, "-wrap", "word", "-undo", false, "-borderwidth", 0,
               "-highlightthickness", 0);
  interp_.call("ttk::scrollbar", page + ".vsb", "-orient", "vertical", "-command",
               layout::widget_command(text, "yview"));
  // Disabling comes last. From here on Tk ignores inserts and deletes without an error, even those
  // made by the program, so code that writes to the text has to switch it to normal first and back
  // afterwards.
  interp_.call(text, "configure", "-yscrollcommand", layout::widget_command(page + ".vsb", "set"),
               "-state", "disabled");
  interp_.call("grid", text, "-row", 0, "-column", 0, "-sticky", "nsew");
  interp_.call("grid", page + ".vsb", "-row", 0, "-column", 1, "-sticky", "ns");
  interp_.call(log_tabs, "add", page, "-text", caption);
  return text;
}

// A frame cannot scroll, so the sidebar's contents live in side_inner, which is embedded in a
// canvas that can. Two <Configure> bindings keep them in step: a new size of the contents updates
// the scroll region, and a new canvas width is handed to the embedded frame.
void BatchTextTool::_build_sidebar_container() {
  side_frame = ".outer.side";
  interp_.call("ttk::frame", side_frame, "-width", SIDEBAR_WIDTH);
  interp_.call("grid", side_frame, "-row", 0, "-column", 1, "-sticky", "ns");
  // Without this the grid would resize the frame to what its children ask for, and SIDEBAR_WIDTH
  // would have no effect.
  interp_.call("grid", "propagate", side_frame, false);
  interp_.call("grid", "rowconfigure", side_frame, 0, "-weight", 1);
  interp_.call("grid", "columnconfigure", side_frame, 0, "-weight", 1);

  side_canvas = side_frame + ".canvas";
  interp_.call("canvas", side_canvas, "-highlightthickness", 0, "-borderwidth", 0);
  interp_.call("ttk::scrollbar", side_frame + ".vsb", "-orient", "vertical", "-command",
               layout::widget_command(side_canvas, "yview"));
  interp_.call(side_canvas, "configure", "-yscrollcommand",
               layout::widget_command(side_frame + ".vsb", "set"));
  interp_.call("grid", side_canvas, "-row", 0, "-column", 0, "-sticky", "nsew");
  interp_.call("grid", side_frame + ".vsb", "-row", 0, "-column", 1, "-sticky", "ns");

  side_inner = side_canvas + ".inner";
  interp_.call("ttk::frame", side_inner);
  // The canvas answers with the id of the new window item. It is kept because
  // _on_side_canvas_configure needs it to change the width of that item.
  side_window =
      interp_.call(side_canvas, "create", "window", 0, 0, "-window", side_inner, "-anchor", "nw")
          .utf8();

  interp_.call("bind", side_inner, "<Configure>", "::tessivo::side_inner_configure");
  interp_.call("bind", side_canvas, "<Configure>", "::tessivo::side_canvas_configure %w");
}

// The box around the canvas items becomes the area that can be scrolled. If the contents are 1400
// pixels high and the canvas shows 800, the remaining 600 can be reached; with a stale region the
// lower groups would stay out of reach.
void BatchTextTool::_on_side_inner_configure() {
  const Obj box = interp_.call(side_canvas, "bbox", "all");
  interp_.call(side_canvas, "configure", "-scrollregion", box);
}

// Only the width is passed on. The height stays what the contents ask for, which lets them be
// taller than the canvas and so scroll vertically.
void BatchTextTool::_on_side_canvas_configure(const Obj& width) {
  // The canvas may be going away while the window closes; that is not worth a report.
  interp_.try_call(side_canvas, "itemconfigure", side_window, "-width", width);
}

namespace {

// A %-substituted event field as a number; Tk gives "??" for fields an event does not have.
std::int64_t event_number(tcl::Interp& interp, tcl::Args args, std::size_t index) {
  if (index >= args.size()) return 0;
  try {
    return interp.to_int(args[index]);
  } catch (const tcl::TclError&) {
    return 0;
  }
}

}  // namespace

// Ties constant Tcl names to methods. Simple actions go through the table and ignore their
// arguments; the commands after it need arguments and check that one is there or fall back to a
// default, because a script can call them with none.
void BatchTextTool::_register_commands() {
  // Every Tcl-side entry into the window, each a constant command name.
  const struct {
    const char* name;
    void (BatchTextTool::*method)();
  } actions[] = {
      {"::tessivo::side_inner_configure", &BatchTextTool::_on_side_inner_configure},
      {"::tessivo::on_mode_selected", &BatchTextTool::_on_mode_selected},
      {"::tessivo::update_filter_hint", &BatchTextTool::_update_filter_hint},
      {"::tessivo::choose_folder", &BatchTextTool::choose_folder},
      {"::tessivo::open_folder", &BatchTextTool::open_folder},
      {"::tessivo::clear_results", &BatchTextTool::clear_results},
      {"::tessivo::choose_output_folder", &BatchTextTool::choose_output_folder},
      {"::tessivo::open_output_folder", &BatchTextTool::open_output_folder},
      {"::tessivo::reset_output_folder", &BatchTextTool::reset_output_folder},
      {"::tessivo::on_output_entry_edit", &BatchTextTool::_on_output_entry_edit},
      {"::tessivo::on_root_dir_write", &BatchTextTool::_on_root_dir_write},
      {"::tessivo::on_tree_select", &BatchTextTool::_on_tree_select},
      {"::tessivo::on_log_tab_changed", &BatchTextTool::_on_log_tab_changed},
      {"::tessivo::on_preview_select", &BatchTextTool::_on_preview_select},
      {"::tessivo::open_selected_file", &BatchTextTool::open_selected_file},
      {"::tessivo::open_selected_folder", &BatchTextTool::open_selected_folder},
      {"::tessivo::copy_selected_path", &BatchTextTool::copy_selected_path},
      {"::tessivo::select_all_rows", &BatchTextTool::_select_all_rows},
      {"::tessivo::remove_selected_rows", &BatchTextTool::_remove_selected_rows},
      {"::tessivo::bind_global_sidebar_wheel", &BatchTextTool::_bind_global_sidebar_wheel},
      {"::tessivo::unbind_global_sidebar_wheel", &BatchTextTool::_unbind_global_sidebar_wheel},
      {"::tessivo::start_scan", &BatchTextTool::start_scan},
      {"::tessivo::start_run", &BatchTextTool::start_run},
      {"::tessivo::request_stop", &BatchTextTool::request_stop},
      {"::tessivo::on_enter_scan_preview", &BatchTextTool::_on_enter_scan_preview},
  };
  // The window keeps every token, so its commands are deleted with it.
  const auto add = [this](std::string_view name, tcl::Command body) {
    commands_.push_back(interp_.create_command(name, std::move(body)));
  };
  for (const auto& action : actions) {
    // The method pointer is copied into the closure. The table is local to this function and gone
    // by the time Tcl calls the command, so capturing a reference to its entry would leave it
    // dangling.
    add(action.name, [this, method = action.method](tcl::Args) { (this->*method)(); });
  }
  add("::tessivo::side_canvas_configure", [this](tcl::Args args) {
    if (!args.empty()) _on_side_canvas_configure(args[0]);
  });
  add("::tessivo::fill_tree", [this](tcl::Args args) {
    if (!args.empty()) _fill_tree(static_cast<std::uint64_t>(interp_.to_int(args[0])));
  });
  add("::tessivo::on_sidebar_mousewheel", [this](tcl::Args args) {
    _scroll_sidebar_from_wheel(event_number(interp_, args, 0), event_number(interp_, args, 1));
  });
  add("::tessivo::on_combobox_mousewheel", [this](tcl::Args args) {
    _scroll_sidebar_from_wheel(event_number(interp_, args, 0), event_number(interp_, args, 1));
  });
  // A value command hands its result back to the calling script. The answer is "copy" whatever
  // _on_drop made of the data, and a call without arguments is passed on as an empty text.
  commands_.push_back(interp_.create_value_command("::tessivo::on_drop", [this](tcl::Args args) {
    _on_drop(args.empty() ? Obj::text("") : args[0]);
    return Obj::text("copy");
  }));
  // Answers 1 when it took the key itself, so the binding stops ttk's own arrow handling.
  commands_.push_back(
      interp_.create_value_command("::tessivo::on_tree_arrow", [this](tcl::Args args) {
        // Any word other than "down", or no word at all, counts as up.
        const bool down = !args.empty() && args[0].utf8() == "down";
        return Obj::integer(_on_tree_arrow(down) ? 1 : 0);
      }));
  add("::tessivo::open_combobox", [this](tcl::Args args) {
    if (!args.empty()) _open_combobox(args[0].utf8());
  });
  add("::tessivo::post_combobox", [this](tcl::Args args) {
    if (!args.empty()) _post_combobox(args[0].utf8());
  });
}

// Needs the paths set by _build_ui and the names registered by _register_commands. Within one
// widget the order of the calls counts too, since a plain bind replaces the script already bound
// to that event and a leading "+" appends to it.
void BatchTextTool::_bind_events() {
  const struct {
    const std::string& button;
    const char* command;
  } buttons[] = {
      {choose_folder_button, "::tessivo::choose_folder"},
      {open_folder_button, "::tessivo::open_folder"},
      {clear_button, "::tessivo::clear_results"},
      {choose_output_button, "::tessivo::choose_output_folder"},
      {open_output_button, "::tessivo::open_output_folder"},
      {reset_output_button, "::tessivo::reset_output_folder"},
      {open_file_button, "::tessivo::open_selected_file"},
      {open_file_folder_button, "::tessivo::open_selected_folder"},
      {copy_path_button, "::tessivo::copy_selected_path"},
      {scan_button, "::tessivo::start_scan"},
      {run_button, "::tessivo::start_run"},
      {stop_button, "::tessivo::request_stop"},
  };
  // A button stores only the command's name, and Tcl looks it up at the click. A name that differs
  // from the one registered therefore goes unnoticed until somebody presses the button.
  for (const auto& b : buttons) interp_.call(b.button, "configure", "-command", b.command);

  for (const std::string& field : {folder_entry, output_entry, file_type_combo, operation_combo,
                                   find_entry, replace_entry, add_entry}) {
    // The key is consumed: the widget's own handling and later bindings never see it.
    for (const char* key : {"<Return>", "<KP_Enter>"}) {
      interp_.call("bind", field, key, "::tessivo::on_enter_scan_preview; break");
    }
  }
  interp_.call("bind", operation_combo, "<<ComboboxSelected>>", "::tessivo::on_mode_selected");
  // On the release of a key the text widget has already taken in the character, so the hint is
  // worked out from the new content; on the press it would lag one character behind.
  interp_.call("bind", name_text, "<KeyRelease>", "::tessivo::update_filter_hint");
  interp_.call("bind", output_entry, "<KeyRelease>", "::tessivo::on_output_entry_edit");
  // Every write of the root field, whoever makes it. The field outlives the window, so the
  // trace does nothing once the window's command is gone.
  static constexpr std::string_view ROOT_DIR_WRITTEN =
      "apply {args {\n"
      "  if {[llength [info commands ::tessivo::on_root_dir_write]]} ::tessivo::on_root_dir_write\n"
      "}}";
  // Removing first keeps a single trace when another window is built on the same interpreter. A
  // trace is matched by its exact command text, which is why both calls share one constant, and
  // removing one that is not there does nothing. The args parameter takes up the words Tcl appends
  // to a trace command.
  interp_.call("trace", "remove", "variable", "::root_dir_var", "write", ROOT_DIR_WRITTEN);
  interp_.call("trace", "add", "variable", "::root_dir_var", "write", ROOT_DIR_WRITTEN);
  // This plain bind has to come before the appended one below; in the opposite order it would wipe
  // out the preview's handler.
  interp_.call("bind", tree, "<<TreeviewSelect>>", "::tessivo::on_tree_select");
  // Added to the tree's own handling of a selection, which stays as it is.
  interp_.call("bind", tree, "<<TreeviewSelect>>", "+::tessivo::on_preview_select");
  interp_.call("bind", log_tabs, "<<NotebookTabChanged>>", "::tessivo::on_log_tab_changed");
  // The form's variables are watched only from here on, so the starting values written by
  // _build_vars do not count as changes to the form.
  _watch_form();
  // Anything but a plain 1 (a failure inside included) leaves the key to ttk.
  interp_.call("bind", tree, "<Down>", "if {[::tessivo::on_tree_arrow down] eq {1}} break");
  interp_.call("bind", tree, "<Up>", "if {[::tessivo::on_tree_arrow up] eq {1}} break");
  // Consumed, so no class or toplevel binding acts on the same keys.
  for (const char* key : {"<Control-a>", "<Control-A>"}) {
    // Keysyms are case-sensitive: with Caps Lock on, the same key arrives as A and needs a binding
    // of its own.
    interp_.call("bind", tree, key, "::tessivo::select_all_rows; break");
  }
  for (const char* key : {"<Delete>", "<KP_Delete>"}) {
    interp_.call("bind", tree, key, "::tessivo::remove_selected_rows; break");
  }
  for (const std::string& combobox : {file_type_combo, operation_combo}) {
    for (const char* event : {"<MouseWheel>", "<Button-4>", "<Button-5>"}) {
      // The sidebar scrolls instead, and the combobox's own wheel handling never runs.
      interp_.call("bind", combobox, event, "+::tessivo::on_combobox_mousewheel %b %D; break");
    }
    // There is no break here, unlike for the wheel, so the combobox's own click handling still
    // follows. %W passes the path of the clicked widget, which lets one command serve both boxes.
    interp_.call("bind", combobox, "<Button-1>", "::tessivo::open_combobox %W");
  }
}

void BatchTextTool::log(std::string_view text) {
  std::string line(text);
  line += '\n';
  _append_log(line);
}

// Expects text that already carries its line ends, so several lines can go in with one call.
// Scrolling to the end keeps the newest line in view.
void BatchTextTool::_append_log(std::string_view lines) {
  interp_.call(log_text, "configure", "-state", "normal");
  interp_.call(log_text, "insert", "end", lines);
  interp_.call(log_text, "see", "end");
  interp_.call(log_text, "configure", "-state", "disabled");
}

// While manual_output_dir is set the export field is left alone. Otherwise each call overwrites it
// with the default for the current root and dropped files, so both must be up to date before the
// call.
void BatchTextTool::_sync_default_output_dir() {
  if (manual_output_dir) return;
  _set_output_dir(_default_output_path(_root_path(), dropped_file_paths));
}

void BatchTextTool::_set_root_dir(std::string_view folder) {
  const std::filesystem::path path = path_from_utf8(folder);
  // The record must be stored before the variable is written. The write runs _on_root_dir_write at
  // once, which compares the variable with root_field_.shown; against an old record the program's
  // own write would pass for typing and clear the dropped files.
  root_field_ = {path, path_display_text(path), true};
  // The write trace re-imposes the default export folder (the trace is not there yet while
  // _build_vars runs, which imposes it itself).
  set_var("root_dir_var", root_field_.shown);
}

// Stores the path beside its text, so _output_path returns this very path for as long as the field
// still shows the same text.
void BatchTextTool::_set_output_dir(const std::filesystem::path& folder) {
  output_field_ = {folder, path_display_text(folder), true};
  set_var("output_dir_var", output_field_.shown);
}

// Decides whether a field still stands for the path the program put there. With "/data/in" shown
// and unchanged, the stored path comes back without a detour through its display text; edited to
// "/data/in2", the field is read as typed text instead.
std::filesystem::path BatchTextTool::field_path(const PathField& field, std::string_view text) {
  if (!field.kept || text != field.shown) return typed_folder_path(text);
  // Blank text means no folder even when a path is stored, which matches what typed_folder_path
  // answers for blanks.
  return trim(text).empty() ? std::filesystem::path() : field.path;
}

std::filesystem::path BatchTextTool::_root_path() {
  return field_path(root_field_, var_text("root_dir_var"));
}

std::filesystem::path BatchTextTool::_output_path() {
  return field_path(output_field_, var_text("output_dir_var"));
}

// Tells typing from the program's own writes by comparing texts. If the field showed "/data" and
// now reads "/data2", the stored path is given up and the dropped files are forgotten. The flag
// stays false until the next _set_root_dir, so typing "/data" again does not bring the stored path
// back.
void BatchTextTool::_on_root_dir_write() {
  if (!root_field_.kept || var_text("root_dir_var") != root_field_.shown) {
    root_field_.kept = false;
    dropped_file_paths.clear();
  }
  // Comes after the clearing above, because the default export folder is computed from the dropped
  // files as well as the root.
  _sync_default_output_dir();
}

// Waits for the user and returns the name of the button pressed: "yes" or "no" for the icon
// "question", "ok" for any other icon. Callers that need a decision must therefore pass exactly
// "question".
std::string BatchTextTool::message_box(std::string_view icon, std::string_view message) {
  const bool question = icon == "question";
  return interp_
      .call("tk_messageBox", "-parent", ".", "-title", APP_TITLE, "-icon", icon, "-type",
            question ? "yesno" : "ok", "-message", message)
      .utf8();
}

}  // namespace tessivo
