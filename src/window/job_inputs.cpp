// Reading the job form: the one place that turns the window's variables into a JobSettings.
#include "window/job_inputs.h"

#include "engine/file_query.h"
#include "engine/path_terms.h"
#include "engine/text_util.h"
#include "window/batch_text_tool.h"

namespace tessivo {

// Turns the text and variables of the window's form into engine values. A typed folder is taken as
// written when it names an existing directory and trimmed otherwise, so a real folder whose name
// ends in a blank can still be reached. The reader then copies field after field into one record
// and judges none of them.
std::filesystem::path typed_folder_path(std::string_view text) {
  const std::string trimmed = trim(text);
  // Blanks alone never name a folder, whatever one a relative blank name would reach.
  if (trimmed.empty()) return {};
  if (trimmed.size() != text.size()) {
    std::filesystem::path untrimmed = path_from_utf8(text);
    if (is_existing_directory(untrimmed)) return untrimmed;
  }
  return path_from_utf8(trimmed);
}

JobSettings _read_job_inputs(BatchTextTool& app) {
  JobSettings settings;
  settings.root_dir = app._root_path();
  settings.dropped_file_paths = app.dropped_file_paths;
  settings.file_type = app.var_text("file_type_var");
  // Derived from the value just stored, not from a second read of the variable, so the extensions
  // and the file type in one record agree. It must stay below the line that sets file_type.
  settings.allowed_exts = _allowed_exts(settings.file_type);
  settings.docx_all_parts = app.var_flag("docx_all_parts_var");
  settings.include_subfolders = app.var_flag("include_subfolders_var");
  settings.filters = app._get_name_filters();
  settings.mode = app.var_text("match_mode_var");
  settings.skip_folders = app._get_skip_folders();
  settings.operation = app.var_text("operation_var");
  settings.find_text = app.var_text("find_var");
  settings.match.match_case = app.var_flag("match_case_var");
  settings.match.whole_word = app.var_flag("whole_word_var");
  settings.match.regex = app.var_flag("use_regex_var");
  settings.replace_text = app.var_text("replace_var");
  settings.add_text = app.var_text("add_var");
  settings.backup = app.var_flag("backup_var");
  settings.keep_line_breaks = app.var_flag("keep_line_breaks_var");
  settings.output_dir = app._output_path();
  return settings;
}

}  // namespace tessivo
