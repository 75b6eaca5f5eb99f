// The mouse wheel over the sidebar scrolls it, one unit per event, and never changes the value
// of a read-only combobox.
#include "window/batch_text_tool.h"

namespace tessivo {

using tcl::Obj;

namespace {

constexpr const char* WHEEL_EVENTS[] = {"<MouseWheel>", "<Button-4>", "<Button-5>"};

}  // namespace

void BatchTextTool::_bind_mousewheel_for_sidebar() {
  for (const std::string& widget : {side_canvas, side_inner}) {
    interp_.call("bind", widget, "<Enter>", "+::tessivo::bind_global_sidebar_wheel");
    interp_.call("bind", widget, "<Leave>", "+::tessivo::unbind_global_sidebar_wheel");
  }
}

void BatchTextTool::_bind_global_sidebar_wheel() {
  // Replaces rather than appends: entering from outside reaches both the canvas and its inner
  // frame, and an appended handler would then scroll twice per event.
  for (const char* event : WHEEL_EVENTS) {
    interp_.call("bind", "all", event, "::tessivo::on_sidebar_mousewheel %b %D");
  }
}

void BatchTextTool::_unbind_global_sidebar_wheel() {
  for (const char* event : WHEEL_EVENTS) interp_.try_call("bind", "all", event, "");
}

void BatchTextTool::_scroll_sidebar_from_wheel(std::int64_t button, std::int64_t delta) {
  int step = 0;
  if (button == 4) {
    step = -1;
  } else if (button == 5) {
    step = 1;
  } else if (delta != 0) {
    step = delta > 0 ? -1 : 1;
  }
  if (step != 0) interp_.call(side_canvas, "yview", "scroll", step, "units");
}

void BatchTextTool::_open_combobox(const std::string& combobox) {
  interp_.call("after", "idle",
               Obj::list({Obj::text("::tessivo::post_combobox"), Obj::text(combobox)}));
}

void BatchTextTool::_post_combobox(const std::string& combobox) {
  try {
    if (interp_.call(combobox, "cget", "-state").utf8() != "readonly") return;
    interp_.call("ttk::combobox::Post", combobox);
    _guard_combobox_popdown_wheel(combobox);
  } catch (const tcl::TclError&) {
    // The combobox may be gone or already posted; nothing to do then.
  }
}

void BatchTextTool::_guard_combobox_popdown_wheel(const std::string& combobox) {
  try {
    const std::string popdown = interp_.call("ttk::combobox::PopdownWindow", combobox).utf8();
    for (const char* event : WHEEL_EVENTS) {
      interp_.call("bind", popdown + ".f.l", event, "break");
    }
  } catch (const tcl::TclError&) {
    // Without a list box there is nothing to guard.
  }
}

}  // namespace tessivo
