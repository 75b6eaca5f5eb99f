// The application window: one object that owns every piece of window state. Its members are
// split over several files by concern (shell, sidebar, job control, ...).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/job_types.h"
#include "engine/message_queue.h"
#include "window/preview_worker.h"
#include "window/tcl_bridge.h"

namespace tessivo {

// Width of the sidebar column in pixels; it never follows its content.
inline constexpr int SIDEBAR_WIDTH = 380;
// Interval of the message queue poll in milliseconds.
inline constexpr int POLL_INTERVAL_MS = 120;

// How often, in milliseconds, the window looks for a finished change preview while one is
// being worked out.
inline constexpr int PREVIEW_POLL_MS = 30;
// How long, in milliseconds, the form must rest after a change before the preview is worked out
// again, so typing a word costs one preview rather than one per key.
inline constexpr int PREVIEW_SETTLE_MS = 250;
// The tags of the preview text: its header line, and the text a run removes or inserts.
inline constexpr std::string_view PREVIEW_TAG_HEADER = "header";
inline constexpr std::string_view PREVIEW_TAG_REMOVED = "removed";
inline constexpr std::string_view PREVIEW_TAG_INSERTED = "inserted";
// The tag greying a preview worked out for settings the form no longer holds.
inline constexpr std::string_view PREVIEW_TAG_STALE = "stale";

// The status line's texts at start-up.
inline constexpr std::string_view STATUS_READY = "就绪";
inline constexpr std::string_view STATUS_READY_DND = "就绪（支持拖入文件/文件夹）";

// Makes file drops possible: tkdnd (with its faults mended) on X11, OLE on Windows. Returns
// whether drops can be received.
bool load_drag_and_drop(tcl::Interp& interp);

// Splits drop data (a Tcl list of paths) into the paths that exist now, in order.
std::vector<std::string> _extract_drop_paths(tcl::Interp& interp, const tcl::Obj& data);
// One raw dropped path (one element of the drop's list): the text as it is when it names an
// existing file or folder, else the text trimmed when that does; nothing when it holds only
// blanks or names neither. No brace is ever taken off: a name may end in one.
std::optional<std::string> _normalize_drop_path(std::string_view raw);

// A job body as the window starts it on a worker thread.
using JobBody = std::function<void(const JobSettings&, const StopFlag&, MessageQueue&)>;

struct FormCheck;
struct FormFacts;

class BatchTextTool {
 public:
  // Builds the whole window on the interpreter's main window "." and starts the queue poll.
  // Throws tcl::TclError when Tk refuses a widget.
  explicit BatchTextTool(tcl::Interp& interp);
  BatchTextTool(const BatchTextTool&) = delete;
  BatchTextTool& operator=(const BatchTextTool&) = delete;
  // Cancels the queue poll and the preview poll, removes the variable traces and deletes the
  // window's Tcl commands, so nothing scheduled, traced or bound earlier can call into the
  // destroyed object; a preview being worked out is asked to stop and not waited for. Leaves the
  // widgets to the interpreter.
  ~BatchTextTool() = default;

  // ---- State shared with jobs; both outlive the window when a job still holds them. ----
  std::shared_ptr<MessageQueue> queue = std::make_shared<MessageQueue>();
  std::shared_ptr<StopFlag> stop_event = std::make_shared<StopFlag>();

  // The job bodies the scan and run buttons start; tests may put others in their place.
  JobBody scan_job;
  JobBody run_job;
  // How the preview tab works out a file's changes (preview_changes); tests may put another in
  // its place.
  PreviewBody preview_job;

  // ---- Window state ----
  bool worker_running = false;
  // The items of the last scan (or the dropped files). While the tree shows them its rows stand
  // for these items, so the list is changed only with the tree (_show_scan_results,
  // _remove_selected_rows, clear_results).
  std::vector<ScanItem> scan_results;
  // The results tree lists the copies of the last run, not the rows of a scan.
  bool results_from_run = false;
  bool manual_output_dir = false;
  std::vector<std::filesystem::path> dropped_file_paths;

  // ---- Widgets other parts of the window use (Tk path names) ----
  std::string tree;
  std::string progress;
  std::string log_text;
  std::string log_tabs;      // the notebook of the log and the change preview
  std::string preview_page;  // the preview's tab
  std::string preview_text;
  std::string status_label;
  std::string side_frame;
  std::string side_canvas;
  std::string side_inner;
  std::string side_window;  // the canvas item holding side_inner
  std::string results_group;
  std::string folder_group;
  std::string folder_inner;
  std::string folder_entry;
  std::string output_entry;
  std::string file_type_combo;
  std::string name_text;
  std::string skip_text;  // folders to skip, one wildcard pattern per line
  std::string action_inner;
  std::string operation_combo;
  std::string mode_desc_label;
  std::string find_label, find_entry;
  std::string match_options_frame;  // the keyword's match options, under the find field
  std::string replace_label, replace_entry;
  std::string add_label, add_entry;
  std::string scan_button;
  std::string choose_folder_button, open_folder_button, clear_button;
  std::string choose_output_button, open_output_button, reset_output_button;
  std::string open_file_button, open_file_folder_button, copy_path_button;
  std::string run_button;
  std::string stop_button;

  // Appends one line to the log and scrolls to it.
  void log(std::string_view text);
  // Re-imposes the default export folder, built from the root field's path (_root_path), unless
  // it was set by hand.
  void _sync_default_output_dir();
  // Sets the root field to the folder whose exact path has the UTF-8 text `folder`
  // (path_to_utf8's form, so a name that is not UTF-8 keeps its bytes); the field shows its
  // path_display_text. The default export folder follows (_on_root_dir_write), and file-list
  // mode stays as it is.
  void _set_root_dir(std::string_view folder);
  // Sets the export field to show `folder`, which it then stands for exactly.
  void _set_output_dir(const std::filesystem::path& folder);
  // The folder the root field stands for: the exact path last set by _set_root_dir while the
  // field still shows its text, else the typed text (typed_folder_path). Empty when the field
  // holds only blanks.
  std::filesystem::path _root_path();
  // The export folder its field stands for, by the same rule as _root_path.
  std::filesystem::path _output_path();
  // Every write of the root field, by typing, pasting or any code: text other than what the
  // window last put there is a folder of the user's, which ends file-list mode; then the
  // default export folder follows.
  void _on_root_dir_write();

  // ---- Job control ----
  // What the checks before a job need to know of the window besides the form.
  FormFacts _form_facts() const;
  // Shows the default export folder in its field when the checks filled it in, and the
  // refusal of `check` in its box. True when the job may go on.
  bool _accept(const FormCheck& check);
  void start_scan();
  void start_run();
  void request_stop();
  void _on_enter_scan_preview();

  // Applies every queued job message in order, then schedules the next poll.
  void _poll_queue();
  // Enters or leaves the busy state; an empty status leaves "就绪" when idle.
  void _set_busy(bool busy, std::string_view status = {});
  // Replaces the results tree's rows with `items`, in order.
  void _rebuild_tree(std::vector<ScanItem> items);
  // Replaces the results tree's rows with scan_results, in order, filling from scan_results
  // itself rather than from a copy.
  void _show_scan_results();
  // The exact path the results tree's row `id` stands for; nothing when `id` names no row (a
  // removed row, one from before the last rebuild, or not a row id at all).
  std::optional<std::filesystem::path> row_path(std::string_view id) const;
  // The id of the row standing for `path`; empty when no row does (yet).
  std::string row_id(const std::filesystem::path& path) const;
  void _handle_scan_done(JobSummary summary);
  void _handle_run_done(JobSummary summary);

  // Window variables, read and written on the window thread only.
  std::string var_text(std::string_view name) { return interp_.var_text(name); }
  bool var_flag(std::string_view name) { return interp_.var_flag(name); }
  void set_var(std::string_view name, std::string_view text) { interp_.set_var(name, text); }
  void set_flag(std::string_view name, bool flag) { interp_.set_flag(name, flag); }

  // Shows a modal message box titled APP_TITLE. `icon` is "info", "warning", "error" or
  // "question"; a question has yes/no buttons. Returns the button pressed ("ok", "yes", "no").
  std::string message_box(std::string_view icon, std::string_view message);
  void show_info(std::string_view message) { message_box("info", message); }
  void show_warning(std::string_view message) { message_box("warning", message); }
  void show_error(std::string_view message) { message_box("error", message); }
  bool ask_yes_no(std::string_view message) { return message_box("question", message) == "yes"; }

  // ---- Change preview tab ----
  // Whether the preview tab is the one showing.
  bool _preview_showing();
  // Works out the preview of the focused selected row (else the first selected row) with the
  // form as it is now, or shows why there is none. Any earlier preview is dropped.
  void _refresh_preview();
  void _on_log_tab_changed();
  // A new selection in the results tree: previewed when the preview tab shows, else ignored.
  void _on_preview_select();
  // A setting the run uses was changed (typed, pasted, ticked, chosen or set by code). While the
  // preview tab shows, the preview in progress is dropped, the one shown is marked out of date,
  // and a new one is worked out once the form has rested PREVIEW_SETTLE_MS.
  void _on_form_changed();
  // Replaces the preview's content with one plain line.
  void _show_preview_line(std::string_view line);
  // Replaces the preview's content with `preview`, changes tagged.
  void _show_preview(const ChangePreview& preview);

  // ---- Operation panel ----
  void _on_mode_selected();
  // Shows only the fields of the current operation, its description and its run caption.
  void _refresh_mode_ui();

  // ---- File-name filter box ----
  // The trimmed, non-empty lines of the filter box, in order.
  std::vector<std::string> _get_name_filters();
  // The trimmed, non-empty lines of the skipped-folder box, in order.
  std::vector<std::string> _get_skip_folders();
  void _update_filter_hint();

  // ---- Folder actions ----
  void choose_folder();
  void open_folder();
  void clear_results();
  void choose_output_folder();
  void open_output_folder();
  void reset_output_folder();
  void _on_output_entry_edit();
  // Hands a file or folder to the desktop to open; an error box when that cannot start.
  void _open_path(const std::filesystem::path& path);

  // ---- Selected-file actions ----
  void _on_tree_select();
  // The selected row's path, or nothing (after an information box) when no row is selected.
  std::optional<std::filesystem::path> _get_selected_path();
  void open_selected_file();
  void open_selected_folder();
  void copy_selected_path();

  // ---- Results list keys and the chosen rows ----
  // The selected rows' paths in the order the tree lists them (Tk reports its selection in an
  // order of its own); empty when no row is selected.
  std::vector<std::filesystem::path> _selected_rows_in_order();
  // Selects every row (Ctrl+A).
  void _select_all_rows();
  // Removes the selected rows from the tree and their items from scan_results, reports how many
  // in the status line and the log, and lets the selection's listeners follow. Never touches a
  // file on disk; does nothing when no row is selected.
  void _remove_selected_rows();
  // Up or Down when no row holds the tree's focus: selects and shows the first row (down) or the
  // last (up). Returns whether it took the key; false leaves the move from the focus row to
  // ttk's own binding.
  bool _on_tree_arrow(bool down);

  // ---- Sidebar wheel ----
  void _bind_mousewheel_for_sidebar();
  void _bind_global_sidebar_wheel();
  void _unbind_global_sidebar_wheel();
  // One wheel event scrolls the sidebar exactly one unit, whatever its delta.
  void _scroll_sidebar_from_wheel(std::int64_t button, std::int64_t delta);
  void _open_combobox(const std::string& combobox);
  void _post_combobox(const std::string& combobox);
  void _guard_combobox_popdown_wheel(const std::string& combobox);

  // ---- Drag and drop ----
  // Makes `widget` a drop target for files (nothing without the extension; failures ignored).
  void enable_drop(const std::string& widget);
  void _on_drop(const tcl::Obj& data);
  void _apply_drop(const std::vector<std::string>& paths);

  tcl::Interp& interp() { return interp_; }

 private:
  void _build_style();
  void _build_vars();
  void _build_ui();
  void _build_left_pane();
  void _build_sidebar_container();
  void _build_sidebar_groups();
  void _build_folder_group();
  void _build_scope_group();
  void _build_action_group();
  void _build_run_group();
  void _build_selection_group();
  void _bind_events();
  void _on_side_inner_configure();
  void _on_side_canvas_configure(const tcl::Obj& width);
  void _append_log(std::string_view lines);
  // Adds a page holding a read-only text with its scrollbar to the log notebook; returns the
  // text's path.
  std::string _build_log_page(const std::string& page, std::string_view caption);
  // Shows the finished preview, or looks again after PREVIEW_POLL_MS.
  void _poll_preview();
  // Calls _on_form_changed on every write to a window variable the run reads and every edit of
  // the filter box.
  void _watch_form();
  // _refresh_preview; with `keep_shown` a preview marked out of date stays in view, marked,
  // until the new one arrives.
  void _work_out_preview(bool keep_shown);
  // Shows the directory chooser; returns the chosen folder, or nothing on cancel.
  std::optional<std::string> _choose_directory(std::string_view title);
  void _start_job(const JobBody& body, JobSettings settings);
  void _register_commands();
  void _schedule_poll(int delay_ms);
  // Inserts the next rows of the tree fill of `generation`, for a bounded time, and schedules
  // the rest; a newer rebuild or a clear makes an older fill stop.
  void _fill_tree(std::uint64_t generation);
  // Removes every row, forgets their paths and stops any fill in progress.
  void _clear_tree();
  // Starts filling the cleared tree from tree_items() after setting the summary line.
  void _start_fill();
  // The items the tree's rows stand for: scan_results, or the rows' own list when they are not
  // a scan's (a run's copies).
  const std::vector<ScanItem>& tree_items() const {
    return tree_from_scan_results_ ? scan_results : tree_own_items_;
  }
  // The row number of an id "r<n>" naming a row that is still there, or nothing.
  std::optional<std::size_t> row_index(std::string_view id) const;
  // Removes the removed rows' items from scan_results, keeping the rows of the others and the
  // fill's place.
  void _erase_scan_items(const std::unordered_set<std::filesystem::path::string_type>& removed);

  // Job messages taken from the queue, applied up to pending_next_ (a flood is applied over
  // several polls so the window never freezes).
  std::vector<WorkerMessage> pending_messages_;
  std::size_t pending_next_ = 0;
  // Whether the last poll took a flood of messages, or the tail of one.
  bool in_flood_ = false;
  // The end of the slice of the poll running now, if one is.
  std::optional<std::chrono::steady_clock::time_point> slice_deadline_;
  // The tree's items when they are not scan_results, and the next item the fill inserts.
  std::vector<ScanItem> tree_own_items_;
  bool tree_from_scan_results_ = false;
  std::size_t tree_fill_next_ = 0;
  std::uint64_t tree_generation_ = 0;
  // Row ids are "r<n>" and never come back after a clear. Row n stands for the path of
  // tree_items()[row_items_[n - row_base_ - 1]] (NO_ITEM once the row is removed), so the
  // exact path is held once, by the item. A path's text cannot be the id: names that differ
  // only in bytes that are not UTF-8 have one text in Tcl.
  static constexpr std::size_t NO_ITEM = static_cast<std::size_t>(-1);
  std::vector<std::size_t> row_items_;
  std::size_t row_base_ = 0;
  // The rows by the hash of their path's native name, so a later item for the same path updates
  // its row.
  std::unordered_multimap<std::size_t, std::size_t> path_rows_;
  // The row of `native` among path_rows_, or nothing.
  std::optional<std::size_t> find_row(const std::filesystem::path::string_type& native) const;

  // The exact path the window last put into a path field, and the text the field showed for it.
  // The field stands for `path` for as long as it shows `shown`: Tcl holds only text, in which
  // names that differ in bytes that are not UTF-8 read alike.
  struct PathField {
    std::filesystem::path path;
    std::string shown;
    bool kept = false;
  };
  // The path `field` stands for while its window variable reads `text`.
  static std::filesystem::path field_path(const PathField& field, std::string_view text);
  PathField root_field_;
  PathField output_field_;

  tcl::Interp& interp_;
  // Every Tcl command that enters the window; they are deleted with it.
  std::vector<tcl::CommandToken> commands_;
  // The next queue poll.
  tcl::Timer poll_timer_;
  // The preview being worked out, and the next look for its outcome while there is one.
  PreviewWorker preview_worker_;
  tcl::Timer preview_timer_;
  // The preview worked out once the form rests after a change.
  tcl::Timer preview_settle_timer_;
  // The preview text holds a result marked out of date.
  bool preview_stale_ = false;
  // The traces of the form's variables.
  std::vector<tcl::VariableTrace> form_traces_;
};

}  // namespace tessivo
