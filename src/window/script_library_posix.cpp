// On Linux Tcl and Tk are the system's, and so are their script libraries.
#include "window/script_library.h"

namespace tessivo {

std::optional<std::string> bundled_script_library() { return std::nullopt; }

}  // namespace tessivo
