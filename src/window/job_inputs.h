// The job form of the window read into one record.
#pragma once

#include "engine/job_types.h"

namespace tessivo {

class BatchTextTool;

// Every input of the job form, each window variable read once: the trimmed root and export
// fields as paths (empty when blank), the dropped files, the file-type option with its
// extensions, the subfolder, backup and line-break boxes, the filters and their match mode, the
// operation, the find, replace and add texts exactly as typed, and the keyword's match options.
// Checks nothing. Throws tcl::TclError when the interpreter refuses a read.
JobSettings _read_job_inputs(BatchTextTool& app);

}  // namespace tessivo
