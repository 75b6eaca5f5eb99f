// Tk's own texts (message-box buttons, the directory chooser) in Chinese, whatever the locale.
#pragma once

#include "window/tcl_bridge.h"

namespace tessivo {

// Switches Tk's message catalogue to Simplified Chinese for the rest of the program, so the
// buttons and labels Tk supplies itself read 是/否/确定/取消 even when LANG is unset or English,
// and mends the catalogue entries that would make a yes/no box read 确定/取消. Call it once,
// before the first dialog. Returns false, leaving Tk's texts as the environment chose them,
// when the msgcat package cannot be loaded. Never throws.
bool use_chinese_dialogs(tcl::Interp& interp);

}  // namespace tessivo
