// The drop target on X11: tkdnd's XDND support, with two of its faults mended where they show.
#include <cstdio>

#include "engine/job_types.h"
#include "window/drop_target.h"

namespace tessivo {

namespace {

// tkdnd 2.6 on X11 has two faults in its drop-target code, mended here only where they show:
// - it looks for the drop target only among the toplevel's direct children, so the position is
//   handed to the deepest registered widget under the pointer instead (a tkdnd that already
//   names a registered widget is left alone);
// - it splits text/uri-list data at blanks and decodes %XX escapes one byte per character, so
//   the list is read line by line and escapes are decoded as UTF-8 (installed only when a probe
//   shows the fault).
constexpr char TKDND_MENDS[] = R"tcl(
namespace eval ::tessivo::dnd {
  proc decode_uri_list {data} {
    set text $data
    if {![regexp {[^\u0000-\u00ff]} $text]} {
      set text [encoding convertfrom utf-8 $text]
    }
    set files {}
    foreach line [split [string map [list \r {}] $text] \n] {
      if {$line eq "" || [string index $line 0] eq "#"} continue
      set bytes [encoding convertto utf-8 $line]
      set decoded ""
      set start 0
      while {[regexp -start $start -indices {%[0-9a-fA-F]{2}} $bytes match]} {
        lassign $match first last
        append decoded [string range $bytes $start [expr {$first - 1}]]
        append decoded [binary format H2 [string range $bytes [expr {$first + 1}] $last]]
        set start [expr {$last + 1}]
      }
      append decoded [string range $bytes $start end]
      set file [encoding convertfrom utf-8 $decoded]
      if {[regexp {^file://[^/]*(/.*)$} $file -> local]} { set file $local }
      lappend files $file
    }
    return $files
  }

  proc install {} {
    foreach ns {::tkdnd::xdnd ::xdnd} {
      if {![namespace exists $ns]} continue
      if {[llength [info procs ${ns}::_HandleXdndPosition]] &&
          ![llength [info procs ${ns}::_tessivo_position]]} {
        rename ${ns}::_HandleXdndPosition ${ns}::_tessivo_position
        proc ${ns}::_HandleXdndPosition {drop_target rootX rootY args} {
          if {[bind $drop_target <<DropTargetTypes>>] eq ""} {
            set w [winfo containing -displayof $drop_target $rootX $rootY]
            while {$w ne "" && [bind $w <<DropTargetTypes>>] eq ""} {
              set w [winfo parent $w]
            }
            if {$w ne ""} { set drop_target $w }
          }
          tailcall _tessivo_position $drop_target $rootX $rootY {*}$args
        }
      }
      set probe "file:///tmp/a%20b/%E6%8A%A5%E5%91%8A.txt\r\nfile:///tmp/c\r\n"
      if {[llength [info procs ${ns}::_normalise_data]] &&
          ![llength [info procs ${ns}::_tessivo_normalise_data]] &&
          [${ns}::_normalise_data text/uri-list $probe] ne [decode_uri_list $probe]} {
        rename ${ns}::_normalise_data ${ns}::_tessivo_normalise_data
        proc ${ns}::_normalise_data {type data} {
          if {[string match text/uri-list* $type]} {
            return [::tessivo::dnd::decode_uri_list $data]
          }
          tailcall _tessivo_normalise_data $type $data
        }
      }
    }
  }
}
::tessivo::dnd::install
)tcl";

}  // namespace

bool load_drop_support(tcl::Interp& interp) {
  if (!interp.try_call("package", "require", DND_PACKAGE_NAME)) return false;
  try {
    interp.script(TKDND_MENDS);
  } catch (const tcl::TclError& error) {
    std::fprintf(stderr, "tessivo: drag-and-drop mends not installed: %s\n", error.what());
  }
  return true;
}

bool register_drop_target(tcl::Interp& interp, const std::string& widget) {
  if (!interp.try_call("tkdnd::drop_target", "register", widget, "DND_Files")) return false;
  return interp.try_call("bind", widget, "<<Drop>>", "::tessivo::on_drop %D");
}

}  // namespace tessivo
