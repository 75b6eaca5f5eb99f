// Tk's message catalogue set to Simplified Chinese at start-up, independent of the environment.
#include "window/locale.h"

#include <cstdio>
#include <exception>

namespace tessivo {

bool use_chinese_dialogs(tcl::Interp& interp) {
  try {
    interp.script("package require msgcat");
    // Changing the locale loads Tk's zh_cn catalogue from $tk_library/msgs for the ::tk
    // namespace, where the dialogs look their texts up.
    interp.script("::msgcat::mclocale zh_cn");
    // Tk 8.6's catalogue gives "&Yes" as 确定 and "&No" as 取消, so a yes/no/cancel box would
    // show 取消 twice and a yes/no question would not read as one. These entries come after
    // the locale change, which would otherwise load the catalogue over them.
    interp.script(
        "namespace eval ::tk {\n"
        "  ::msgcat::mcset zh_cn &Yes &是\n"
        "  ::msgcat::mcset zh_cn &No &否\n"
        "}");
    return true;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tessivo: Tk's texts stay as the locale chose them: %s\n", error.what());
    return false;
  }
}

}  // namespace tessivo
