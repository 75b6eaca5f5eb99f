// Program entry: interpreter and Tk, the drag-and-drop probe, the window, the event loop.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "engine/job_types.h"
#include "window/batch_text_tool.h"
#include "window/locale.h"
#include "window/tcl_bridge.h"

int main(int /*argc*/, char** argv) {
  std::string error;
  std::unique_ptr<tessivo::tcl::Interp> interp =
      tessivo::tcl::Interp::create_with_tk(argv[0], error);
  if (!interp) {
    std::fprintf(stderr, "tessivo: cannot start Tk: %s\n", error.c_str());
    return 1;
  }
  // Tk's own dialogs in Chinese whatever the system locale; English ones are the fallback.
  tessivo::use_chinese_dialogs(*interp);
  tessivo::HAS_DND = tessivo::load_drag_and_drop(*interp);
  bool job_running = false;
  try {
    tessivo::BatchTextTool app(*interp);
    interp->main_loop();
    job_running = app.worker_running;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "tessivo: %s\n", failure.what());
    return 1;
  }
  if (job_running) {
    // The window is gone and a job thread still works on shared state: end the process now,
    // without running destructors under that thread.
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return 0;
}
