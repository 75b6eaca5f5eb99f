// Where the Tcl and Tk script libraries are when they ship with the program rather than with
// the system; one implementation per platform.
#pragma once

#include <optional>
#include <string>

namespace tessivo {

// The folder holding tcl8.6/ and tk8.6/ beside the program (UTF-8), or nothing when Tcl and Tk
// find their libraries themselves.
std::optional<std::string> bundled_script_library();

}  // namespace tessivo
