// The job form of the window read into one record.
#pragma once

#include <filesystem>
#include <string_view>

#include "engine/job_types.h"

namespace tessivo {

class BatchTextTool;

// The folder a typed (or pasted) path field names: the text itself when it is an existing folder,
// else the text trimmed; empty when the text holds only blanks. Reads the file system only to
// ask whether the untrimmed text is an existing folder, and only when trimming changes it.
// Never throws except std::bad_alloc.
std::filesystem::path typed_folder_path(std::string_view text);

// Every input of the job form, each window variable read once: the folders the root and export
// fields stand for (_root_path, _output_path; empty when blank), the dropped files, the file-type
// option with its extensions, the subfolder, backup and line-break boxes, the filters and their
// match mode, the operation, the find, replace and add texts exactly as typed, and the keyword's
// match options. Checks nothing. Throws tcl::TclError when the interpreter refuses a read.
JobSettings _read_job_inputs(BatchTextTool& app);

}  // namespace tessivo
