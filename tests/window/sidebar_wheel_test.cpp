// The wheel scrolls the sidebar one unit per event and never changes a combobox's value.
#include <gtest/gtest.h>

#include "support/tk_fixture.h"

namespace tessivo {
namespace {

class WheelTest : public testing::TkTest {
 protected:
  BatchTextTool& make_short_window() {
    BatchTextTool& app = make_app();
    interp_->call("wm", "geometry", ".", "1120x720+0+0");
    update();
    // The real pointer may rest over the window from an earlier test: move it away, so only
    // the generated events below count.
    interp_->call("event", "generate", ".", "<Motion>", "-warp", 1, "-x", 1500, "-y", 1000);
    update();
    app._unbind_global_sidebar_wheel();
    return app;
  }
  // How far the sidebar is scrolled, in pixels.
  int sidebar_offset() {
    return static_cast<int>(interp_->to_double(interp_->call(app_->side_canvas, "canvasy", 0)));
  }
  int unit() {
    // With no scroll increment set, a canvas unit is a tenth of its height.
    return static_cast<int>(interp_->to_int(interp_->call("winfo", "height", app_->side_canvas))) /
           10;
  }
  void wheel(const std::string& widget, const std::string& event, int delta = 0) {
    if (event == "<MouseWheel>") {
      interp_->call("event", "generate", widget, event, "-delta", delta, "-x", 5, "-y", 5);
    } else {
      interp_->call("event", "generate", widget, event, "-x", 5, "-y", 5);
    }
    update();
  }
  void enter_sidebar() {
    interp_->call("event", "generate", app_->side_canvas, "<Enter>");
    update();
  }
  void leave_sidebar() {
    interp_->call("event", "generate", app_->side_canvas, "<Leave>");
    update();
  }
  // Moves the real pointer to (`x`, `y`) inside `widget`, so the server sends every crossing
  // event a hand on the mouse would cause.
  void warp_into(const std::string& widget, int x, int y) {
    const auto root = [&](const char* axis, const std::string& w) {
      return static_cast<int>(interp_->to_int(interp_->call("winfo", axis, w)));
    };
    interp_->call("event", "generate", ".", "<Motion>", "-warp", 1, "-x",
                  root("rootx", widget) - root("rootx", ".") + x, "-y",
                  root("rooty", widget) - root("rooty", ".") + y);
    update();
    update();
  }
  // The widget under the pointer, which is where the server sends a wheel event.
  std::string under_pointer() {
    const std::vector<tcl::Obj> xy = interp_->to_list(interp_->call("winfo", "pointerxy", "."));
    return interp_->call("winfo", "containing", xy.at(0), xy.at(1)).utf8();
  }
};

TEST_F(WheelTest, OverAComboboxTheSidebarScrollsAndTheValueStays) {
  BatchTextTool& app = make_short_window();
  enter_sidebar();
  const struct {
    const char* event;
    int delta;
    int direction;
  } cases[] = {
      {"<Button-5>", 0, 1},    {"<Button-5>", 0, 1},      {"<Button-4>", 0, -1},
      {"<MouseWheel>", -1, 1}, {"<MouseWheel>", -360, 1}, {"<MouseWheel>", 3, -1},
      {"<MouseWheel>", 0, 0},
  };
  int expected = 0;
  for (const auto& c : cases) {
    wheel(app.file_type_combo, c.event, c.delta);
    expected += c.direction * unit();
    EXPECT_NEAR(sidebar_offset(), expected, 1) << c.event << " " << c.delta;
    EXPECT_EQ(app.var_text("file_type_var"), "全部（含DOCX）");
  }
  wheel(app.operation_combo, "<Button-5>");
  EXPECT_EQ(app.var_text("operation_display_var"), "查找并替换");
}

TEST_F(WheelTest, GlobalBindingsLiveOnlyWhileThePointerIsInTheSidebar) {
  BatchTextTool& app = make_short_window();
  wheel(app.tree, "<Button-5>");
  EXPECT_EQ(sidebar_offset(), 0);
  enter_sidebar();
  wheel(app.tree, "<Button-5>");
  EXPECT_NEAR(sidebar_offset(), unit(), 1);
  leave_sidebar();
  EXPECT_EQ(eval_text({"bind", "all", "<Button-5>"}), "");
  wheel(app.tree, "<Button-5>");
  wheel(app.log_text, "<Button-5>");
  EXPECT_NEAR(sidebar_offset(), unit(), 1);
}

TEST_F(WheelTest, APointerComingInFromOutsideScrollsOneUnitPerNotch) {
  BatchTextTool& app = make_short_window();
  // Coming in from outside, the pointer enters the canvas and its inner frame at once; both
  // bind the wheel, and the binding must still be held only once.
  const struct {
    const char* from;
    std::string start;
    const char* onto;
    std::string target;
    int x, y;
    const char* event;
    int delta;
  } cases[] = {
      {"the results", app.tree, "the inner frame", app.side_inner, 2, 2, "<Button-5>", 0},
      {"the results", app.tree, "a field", app.folder_entry, 5, 5, "<MouseWheel>", -120},
      {"the sidebar's scrollbar", app.side_frame + ".vsb", "the inner frame", app.side_inner, 2, 2,
       "<MouseWheel>", -120},
      {"the log", app.log_text, "a button", app.choose_folder_button, 5, 5, "<Button-5>", 0},
  };
  for (const auto& c : cases) {
    const std::string where = std::string("from ") + c.from + " onto " + c.onto + " " + c.event;
    interp_->call(app.side_canvas, "yview", "moveto", 0);
    warp_into(c.start, 5, 5);
    warp_into(c.target, c.x, c.y);
    const std::string widget = under_pointer();
    ASSERT_EQ(widget.rfind(app.side_inner, 0), 0u) << where << ": pointer over " << widget;
    wheel(widget, c.event, c.delta);
    EXPECT_NEAR(sidebar_offset(), unit(), 1)
        << where << ": yview " << eval_text({app.side_canvas, "yview"});
    // Leaving for the start again takes the global binding away.
    warp_into(c.start, 5, 5);
    EXPECT_EQ(eval_text({"bind", "all", "<Button-5>"}), "") << where;
  }
}

TEST_F(WheelTest, AClickOpensTheListWhichIgnoresTheWheel) {
  BatchTextTool& app = make_short_window();
  interp_->call("event", "generate", app.file_type_combo, "<Button-1>", "-x", 5, "-y", 5);
  interp_->call("event", "generate", app.file_type_combo, "<ButtonRelease-1>", "-x", 5, "-y", 5);
  update();
  const std::string popdown =
      interp_->call("ttk::combobox::PopdownWindow", app.file_type_combo).utf8();
  EXPECT_TRUE(interp_->to_bool(interp_->call("winfo", "ismapped", popdown)));
  for (const char* event : {"<MouseWheel>", "<Button-4>", "<Button-5>"}) {
    EXPECT_EQ(eval_text({"bind", popdown + ".f.l", event}), "break") << event;
  }
  interp_->call("ttk::combobox::Unpost", app.file_type_combo);
  update();
  EXPECT_EQ(app.var_text("file_type_var"), "全部（含DOCX）");
}

}  // namespace
}  // namespace tessivo
