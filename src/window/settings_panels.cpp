// The operation panel (fields, match options, description and run caption follow the chosen
// operation) and the file-name filter box (its lines and the hint below it).
#include "engine/text_util.h"
#include "engine/utf8.h"
#include "window/batch_text_tool.h"
#include "window/layout.h"

namespace tessivo {

using layout::pad;
using tcl::Obj;

// Fits the operation panel to the chosen operation and turns the two multi-line boxes into lists.
// A selection is translated from its displayed name into operation_var, which the layout step then
// reads to decide which fields, description and button caption to show. The filter and folder
// boxes share one line splitter, and the hint is built from the same split list that a job gets,
// so the two agree.
void BatchTextTool::_on_mode_selected() {
  set_var("operation_var", mode_from_display_name(var_text("operation_display_var")));
  _refresh_mode_ui();
}

void BatchTextTool::_refresh_mode_ui() {
  // Take every field below the description off the grid; the widgets and their texts stay.
  const Obj slaves = interp_.call("grid", "slaves", action_inner);
  // The grid lists just the widgets it currently shows, so those taken off earlier do not turn up
  // again.
  for (const Obj& widget : interp_.to_list(slaves)) {
    const std::vector<Obj> info = interp_.to_list(interp_.call("grid", "info", widget));
    // The info is a flat list of option and value pairs, hence the step of two.
    for (std::size_t i = 0; i + 1 < info.size(); i += 2) {
      if (info[i].utf8() == "-row" && interp_.to_int(info[i + 1]) >= 2) {
        interp_.call("grid", "remove", widget);
      }
    }
  }

  const std::string operation = var_text("operation_var");
  int row = 2;
  // Puts a label and its entry on the current row and moves to the next. For a replacement the
  // keyword lands on row 2, the match options on row 3 and the replacement on row 4.
  const auto place = [&](const std::string& label, const std::string& entry, int top) {
    interp_.call("grid", label, "-row", row, "-column", 0, "-sticky", "w", "-padx", pad(0, 8),
                 "-pady", pad(top, 0));
    interp_.call("grid", entry, "-row", row, "-column", 1, "-sticky", "ew", "-pady", pad(top, 0));
    ++row;
  };
  if (operation == MODE_FIND || operation == MODE_REPLACE || operation == MODE_DELETE) {
    place(find_label, find_entry, 4);
    interp_.call("grid", match_options_frame, "-row", row, "-column", 0, "-columnspan", 2,
                 "-sticky", "w", "-pady", pad(6, 0));
    ++row;
  }
  if (operation == MODE_REPLACE) place(replace_label, replace_entry, 8);
  if (operation == MODE_ADD_START || operation == MODE_ADD_END) place(add_label, add_entry, 4);

  interp_.call(mode_desc_label, "configure", "-text", mode_description(operation));
  interp_.call(run_button, "configure", "-text", run_button_caption(operation));
}

namespace {

// The separators the filter box splits at, besides LF, CR LF and CR.
bool is_extra_line_break(char32_t c) {
  switch (c) {
    case 0x0B:
    case 0x0C:
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x85:
    case 0x2028:
    case 0x2029:
      return true;
    default:
      return false;
  }
}

// The trimmed, non-empty lines of the text widget `widget`, in order.
std::vector<std::string> text_lines(tcl::Interp& interp, const std::string& widget) {
  // A Tk text widget keeps a line break of its own at the end; end-1c leaves it out.
  const std::string content = trim(interp.call(widget, "get", "1.0", "end-1c").utf8());
  std::vector<std::string> filters;
  if (content.empty()) return filters;
  std::size_t start = 0;
  std::size_t pos = 0;
  const auto take_line = [&](std::size_t end) {
    std::string line = trim(std::string_view(content).substr(start, end - start));
    if (!line.empty()) filters.push_back(std::move(line));
  };
  while (pos < content.size()) {
    // The break's own position is kept because next_code_point moves pos past it. In a, CR LF, LF,
    // b the first line is bytes 0 to 1, the next starts and ends at 3 and is dropped as empty, and
    // b starts at 4.
    const std::size_t here = pos;
    const char32_t c = next_code_point(content, pos);
    if (c == '\r' && pos < content.size() && content[pos] == '\n') ++pos;  // CR LF is one break
    if (c == '\n' || c == '\r' || is_extra_line_break(c)) {
      take_line(here);
      start = pos;
    }
  }
  // The last line has no break after it, so the loop has not taken it yet.
  take_line(content.size());
  return filters;
}

}  // namespace

std::vector<std::string> BatchTextTool::_get_name_filters() {
  return text_lines(interp_, name_text);
}

std::vector<std::string> BatchTextTool::_get_skip_folders() {
  return text_lines(interp_, skip_text);
}

void BatchTextTool::_update_filter_hint() {
  const std::vector<std::string> filters = _get_name_filters();
  if (filters.empty()) {
    set_var("filter_hint_var", "当前未启用文件名筛选");
    return;
  }
  std::string preview;
  for (std::size_t i = 0; i < filters.size() && i < 3; ++i) {
    if (i > 0) preview += "，";
    preview += filters[i];
  }
  // The number is the total, not the remainder: filters a, b, c and d show as a，b，c 等 4 项.
  if (filters.size() > 3) preview += " 等 " + std::to_string(filters.size()) + " 项";
  set_var("filter_hint_var", "已启用：" +
                                 std::string(match_mode_display_name(var_text("match_mode_var"))) +
                                 " / " + preview);
}

}  // namespace tessivo
