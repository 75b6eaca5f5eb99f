// The platform's drop target for files, one implementation per platform: tkdnd over XDND on X11,
// an OLE drop target of our own on Windows. Both hand a drop to the Tcl command
// `::tessivo::on_drop` with one argument, the Tcl list of the dropped paths.
#pragma once

#include <string>

#include "window/tcl_bridge.h"

namespace tessivo {

// Makes drops possible in `interp`'s window thread (once per interpreter, before any
// register_drop_target). Returns whether drops can be received; false leaves the program
// working without them. Never throws.
bool load_drop_support(tcl::Interp& interp);

// Makes the Tk widget `widget` (a path name) a target for dropped files and folders until the
// widget is destroyed. Returns false, changing nothing, when the widget does not exist or the
// platform refuses it. Never throws.
bool register_drop_target(tcl::Interp& interp, const std::string& widget);

}  // namespace tessivo
