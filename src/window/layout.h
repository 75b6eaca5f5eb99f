// Small value builders for widget options: padding pairs, frame paddings and fonts.
#pragma once

#include <string_view>

#include "window/tcl_bridge.h"

namespace tessivo::layout {

inline constexpr std::string_view FONT_FAMILY = "Microsoft YaHei UI";

// A (before, after) pad pair.
inline tcl::Obj pad(int before, int after) {
  return tcl::Obj::list({tcl::Obj::integer(before), tcl::Obj::integer(after)});
}

// A frame padding (left, top, right, bottom).
inline tcl::Obj padding(int left, int top, int right, int bottom) {
  return tcl::Obj::list({tcl::Obj::integer(left), tcl::Obj::integer(top), tcl::Obj::integer(right),
                         tcl::Obj::integer(bottom)});
}

// A font description of the base family.
inline tcl::Obj font(int size, bool bold = false) {
  if (bold) {
    return tcl::Obj::list(
        {tcl::Obj::text(FONT_FAMILY), tcl::Obj::integer(size), tcl::Obj::text("bold")});
  }
  return tcl::Obj::list({tcl::Obj::text(FONT_FAMILY), tcl::Obj::integer(size)});
}

// A command prefix made of a widget path and a subcommand, such as ".tree yview".
inline tcl::Obj widget_command(std::string_view widget, std::string_view subcommand) {
  return tcl::Obj::list({tcl::Obj::text(widget), tcl::Obj::text(subcommand)});
}

}  // namespace tessivo::layout
