// The change preview tab beside the log: which row it shows, the preview worked out off the
// window thread and again whenever the form changes, and its rendering with the removed and
// inserted text tagged.
#include <system_error>
#include <vector>

#include "engine/change_preview.h"
#include "engine/error_text.h"
#include "engine/form_checks.h"
#include "engine/path_terms.h"
#include "engine/target_selection.h"
#include "window/batch_text_tool.h"
#include "window/job_inputs.h"

namespace tessivo {

using tcl::Obj;

namespace {

constexpr std::string_view PREVIEW_NO_SELECTION = "请在结果区选中一个文件以预览修改。";
constexpr std::string_view PREVIEW_RUN_COPIES =
    "结果区列出的是上次执行导出的副本，请重新扫描后再预览。";
constexpr std::string_view PREVIEW_WORKING = "正在生成预览…";
constexpr std::string_view PREVIEW_NOTHING = "此文件没有需要修改的内容。";
constexpr std::string_view PREVIEW_OUT_OF_DATE = "（设置已更改，正在更新预览…）";
constexpr std::string_view PREVIEW_OUT_OF_SCOPE =
    "按当前的处理范围和文件名筛选，执行时不会处理此文件。";

// The window variables a run reads that can change what its preview shows: the root and export
// folders (their checks), the file type, the DOCX parts, the operation and its texts, the match
// options, the filters' match mode and the line-break box.
constexpr const char* FORM_VARIABLES[] = {
    "root_dir_var",         "output_dir_var", "file_type_var", "docx_all_parts_var",
    "operation_var",        "find_var",       "replace_var",   "add_var",
    "match_case_var",       "whole_word_var", "use_regex_var", "match_mode_var",
    "keep_line_breaks_var",
};

// Whether a run with `settings` works on `path` as far as its file type and name go; the folders
// a run walks are left to the scan that listed the row.
bool in_file_scope(const std::filesystem::path& path, const JobSettings& settings) {
  return settings.allowed_exts.contains(lower_suffix(path)) &&
         _match_file_name(path, settings.filters, settings.mode);
}

// The words of one `insert` into a text widget: its text and tag list pairs, so a whole preview
// goes in with one call.
class InsertWords {
 public:
  explicit InsertWords(std::string_view widget)
      : words_{Obj::text(widget), Obj::text("insert"), Obj::text("end")} {}

  void add(std::string_view text, std::string_view tag = {}) {
    if (text.empty()) return;
    words_.push_back(Obj::text(text));
    words_.push_back(Obj::text(tag));
  }
  // Starts a new line, except before the first one.
  void line(std::string_view text, std::string_view tag = {}) {
    if (words_.size() > 3) add("\n");
    add(text, tag);
  }
  void segments(const std::vector<PreviewSegment>& segments) {
    for (const PreviewSegment& segment : segments) {
      switch (segment.kind) {
        case PreviewSegment::Kind::plain:
          add(segment.text);
          break;
        case PreviewSegment::Kind::removed:
          add(segment.text, PREVIEW_TAG_REMOVED);
          break;
        case PreviewSegment::Kind::inserted:
          add(segment.text, PREVIEW_TAG_INSERTED);
          break;
      }
    }
  }
  const std::vector<Obj>& words() const { return words_; }

 private:
  std::vector<Obj> words_;
};

// "第 3 行", with the line's number after the change when that differs.
std::string line_caption(const PreviewEntry& entry) {
  std::string caption = "第 " + std::to_string(entry.before.number) + " 行";
  if (entry.after.number != entry.before.number) {
    caption += "（改后第 " + std::to_string(entry.after.number) + " 行）";
  }
  return caption;
}

// Replaces everything in the read-only text `widget` with `words`.
void replace_text(tcl::Interp& interp, const std::string& widget, const InsertWords& words) {
  interp.call(widget, "configure", "-state", "normal");
  interp.call(widget, "delete", "1.0", "end");
  interp.eval(words.words());
  interp.call(widget, "configure", "-state", "disabled");
}

}  // namespace

bool BatchTextTool::_preview_showing() {
  return interp_.call(log_tabs, "select").utf8() == preview_page;
}

void BatchTextTool::_on_log_tab_changed() {
  if (_preview_showing()) {
    _refresh_preview();
    return;
  }
  // Nobody looks at a preview behind the log, so no work is spent on it.
  preview_worker_.cancel();
  preview_timer_.reset();
  preview_settle_timer_.reset();
}

void BatchTextTool::_on_preview_select() {
  if (_preview_showing()) _refresh_preview();
}

void BatchTextTool::_watch_form() {
  for (const char* name : FORM_VARIABLES) {
    form_traces_.push_back(interp_.trace_writes(name, [this] { _on_form_changed(); }));
  }
  // A text widget has no variable: its modified flag is raised by every insert and delete, and
  // lowered again here so that the next edit raises it anew (lowering it sends the event too).
  commands_.push_back(
      interp_.create_command("::tessivo::on_form_text_modified", [this](tcl::Args args) {
        if (args.empty() || !interp_.to_bool(interp_.call(args[0], "edit", "modified"))) return;
        interp_.call(args[0], "edit", "modified", 0);
        _on_form_changed();
      }));
  interp_.call("bind", name_text, "<<Modified>>", "::tessivo::on_form_text_modified %W");
  // Created after the other tags, so its colour wins over theirs.
  interp_.call(preview_text, "tag", "configure", PREVIEW_TAG_STALE, "-foreground", "#8a8a8a");
}

void BatchTextTool::_on_form_changed() {
  if (!_preview_showing()) return;
  // "Working" claims nothing about the settings, so it needs no mark.
  const bool working = preview_timer_.pending() && !preview_stale_;
  // A result for the settings before this change must never arrive.
  preview_worker_.cancel();
  preview_timer_.reset();
  if (!working && !preview_stale_) {
    interp_.call(preview_text, "configure", "-state", "normal");
    interp_.call(preview_text, "tag", "add", PREVIEW_TAG_STALE, "1.0", "end");
    interp_.call(preview_text, "insert", "1.0", std::string(PREVIEW_OUT_OF_DATE) + "\n",
                 PREVIEW_TAG_STALE);
    interp_.call(preview_text, "configure", "-state", "disabled");
    preview_stale_ = true;
  }
  preview_settle_timer_ =
      interp_.create_timer(PREVIEW_SETTLE_MS, [this] { _work_out_preview(true); });
}

void BatchTextTool::_refresh_preview() { _work_out_preview(false); }

void BatchTextTool::_work_out_preview(bool keep_shown) {
  preview_worker_.cancel();
  preview_timer_.reset();
  preview_settle_timer_.reset();
  const std::vector<Obj> selection = interp_.to_list(interp_.call(tree, "selection"));
  if (selection.empty()) {
    _show_preview_line(PREVIEW_NO_SELECTION);
    return;
  }
  // A run's copies are not what a run would start from.
  if (results_from_run) {
    _show_preview_line(PREVIEW_RUN_COPIES);
    return;
  }
  const std::string focus = interp_.call(tree, "focus").utf8();
  std::string row = selection.front().utf8();
  for (const Obj& id : selection) {
    if (id.utf8() == focus) row = focus;
  }
  const std::optional<std::filesystem::path> path = row_path(row);
  if (!path) {
    _show_preview_line(PREVIEW_NO_SELECTION);
    return;
  }
  // A preview only reads, so a job running beside it is no reason to refuse.
  FormFacts facts = _form_facts();
  facts.worker_running = false;
  FormCheck check = _validate_run(_read_job_inputs(*this), facts);
  if (check.refusal) {
    _show_preview_line(check.refusal->text);
    return;
  }
  if (!in_file_scope(*path, check.settings)) {
    _show_preview_line(PREVIEW_OUT_OF_SCOPE);
    return;
  }
  try {
    preview_worker_.request(preview_job, *path, std::move(check.settings));
  } catch (const std::system_error& error) {
    _show_preview_line("无法生成预览：" + describe_exception(error));
    return;
  }
  if (!keep_shown || !preview_stale_) _show_preview_line(PREVIEW_WORKING);
  preview_timer_ = interp_.create_timer(PREVIEW_POLL_MS, [this] { _poll_preview(); });
}

void BatchTextTool::_poll_preview() {
  std::optional<PreviewOutcome> outcome = preview_worker_.take();
  if (!outcome) {
    preview_timer_ = interp_.create_timer(PREVIEW_POLL_MS, [this] { _poll_preview(); });
    return;
  }
  if (outcome->error) {
    _show_preview_line(*outcome->error);
  } else {
    _show_preview(outcome->preview);
  }
}

void BatchTextTool::_show_preview_line(std::string_view line) {
  InsertWords words(preview_text);
  words.line(line);
  replace_text(interp_, preview_text, words);
  preview_stale_ = false;
}

void BatchTextTool::_show_preview(const ChangePreview& preview) {
  InsertWords words(preview_text);
  std::string header = "路径：" + display_path(preview.path) + "　编码：" + preview.encoding +
                       "　命中：" + std::to_string(preview.hits) + " 处　操作：" +
                       preview.operation;
  if (!preview.line_breaks_change.empty()) header += "　换行符：" + preview.line_breaks_change;
  words.line(header, PREVIEW_TAG_HEADER);
  if (preview.failure) words.line("执行时将失败：" + *preview.failure);
  if (!preview.note.empty()) words.line(preview.note);
  if (preview.entries.empty() && !preview.failure) words.line(PREVIEW_NOTHING);
  // No blank lines between entries: seven lines show little, and each starts with its caption.
  for (const PreviewEntry& entry : preview.entries) {
    words.line(line_caption(entry));
    words.line("改前：");
    words.segments(entry.before.segments);
    words.line("改后：");
    words.segments(entry.after.segments);
  }
  if (preview.more > 0) {
    words.line("还有 " + std::to_string(preview.more) + " 处未显示");
  }
  replace_text(interp_, preview_text, words);
  preview_stale_ = false;
}

}  // namespace tessivo
