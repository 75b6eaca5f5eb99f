// The checks made on the window's settings before a scan or a run, the question asked before a
// run, and the export folder a run makes: plain functions of a JobSettings, with the texts of
// the boxes the window shows for them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "engine/job_types.h"

namespace tessivo {

// The facts besides the form that the checks depend on.
struct FormFacts {
  // A job is running.
  bool worker_running = false;
  // The export field was set by hand, so an empty one is not filled with the default.
  bool manual_output_dir = false;
  // The DOCX component can be used.
  bool has_docx = HAS_DOCX;
};

// A message for one modal box.
struct Notice {
  enum class Kind { info, warning };
  Kind kind = Kind::warning;
  std::string text;

  bool operator==(const Notice&) const = default;
};

// The outcome of the checks before a job.
struct FormCheck {
  // The first problem found, to be shown; nothing when the job may go on.
  std::optional<Notice> refusal;
  // The job's settings as checked: the form with the export folder filled in from the default
  // when its field was empty and, for a scan, the keyword trimmed.
  JobSettings settings;
  // The export field was empty and the checks went on with the default export folder: the
  // window shows that folder in the field (also when a later check refuses).
  bool output_dir_defaulted = false;
  // A yes/no question to ask before the run confirmation; answering no stops the run.
  std::optional<std::string> question;
};

// The checks shared by scans and runs on `form`, stopping at the first failure: a running job,
// an empty root, dropped files of which none is a file any more (file-list mode) or a root that
// is no folder (folder mode), DOCX chosen without the DOCX component, and an empty export folder
// (filled from _default_output_dir first unless set by hand). Reads the file system only to ask
// whether the dropped files and the root exist. Never throws except std::bad_alloc.
FormCheck _validate_base(JobSettings form, const FormFacts& facts);

// The common checks, then: no scan for the add operations, a keyword (the trimmed find text)
// that is not empty and holds nothing that no text can hold, and, when it is a regular
// expression, one that check_pattern accepts. Never throws except std::bad_alloc.
FormCheck _validate_scan(JobSettings form, const FormFacts& facts);

// The common checks, then the operation's own checks on its texts as typed, whether those
// texts can be stored in the chosen file types, for a replace or a delete whether check_pattern
// accepts the keyword and the replacement (empty for a delete), and whether the export folder
// would write into the sources (export_folder_conflict). An empty add text passes with a question
// to ask. Never throws except std::bad_alloc.
FormCheck _validate_run(JobSettings form, const FormFacts& facts);

// Creates `output_dir` with every missing ancestor (an existing folder is fine). Returns the
// text of an error box naming the folder and the reason in Chinese when it cannot, else
// nothing. Never throws except std::bad_alloc.
std::optional<std::string> _make_export_folder(const std::filesystem::path& output_dir);

// The question asked before a run: its settings, one per line, starting with what it works on
// (the source folder, or in file-list mode how many files were dropped and the folder they
// share) and the export folder, both as path_display_text shows them. A filter is shown in single
// quotes with backslashes, quotes and control characters escaped; the match options, when they
// are not the default, follow the keyword and name only what differs; a run limited to chosen
// targets says after the scope how many of them it will process and, when some will be passed
// over (_sort_chosen_targets, which asks the file system), how many; after the backup line,
// whether the line breaks are kept or made the platform's separator. Never throws except
// std::bad_alloc.
std::string _run_confirmation(const JobSettings& settings);

}  // namespace tessivo
