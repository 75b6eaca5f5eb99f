# Driven by program_close_during_run.sh: "make" writes the source tree, "drive" starts a run in
# the running program and closes its window while the run works, "check" compares the export
# folder with the sources.
wm withdraw .
lassign $argv mode workdir
set src [file join $workdir src]
set out "${src}_处理结果"
set count 3000

proc source_text {i} { return "hit $i [string repeat x [expr {200 + $i % 700}]]\n" }
proc big_text {} { return "hit big [string repeat y [expr {32 << 20}]]\n" }
proc write_bytes {path text} {
  set f [open $path w]
  fconfigure $f -translation binary
  puts -nonewline $f $text
  close $f
}
proc read_bytes {path} {
  set f [open $path r]
  fconfigure $f -translation binary
  set text [read $f]
  close $f
  return $text
}
proc expected_source {name} {
  if {$name eq "big.txt"} { return [big_text] }
  if {![regexp {^f([0-9]+)\.txt$} $name -> i]} { return "" }
  return [source_text $i]
}

switch -- $mode {
  make {
    file mkdir $src
    for {set i 0} {$i < $count} {incr i} { write_bytes [file join $src f$i.txt] [source_text $i] }
    write_bytes [file join $src big.txt] [big_text]
    exit 0
  }
  check {
    set failures 0
    foreach path [glob -nocomplain -directory $src *] {
      if {[read_bytes $path] ne [expected_source [file tail $path]]} {
        puts stderr "source changed: $path"; incr failures
      }
    }
    set copies 0
    set paths [concat [glob -nocomplain -directory $out -types f *] \
        [glob -nocomplain -directory $out -types {f hidden} *]]
    set unfinished 0
    foreach path $paths {
      set name [file tail $path]
      # An unfinished write under a name of its own.
      if {[string match .tessivo-* $name]} { incr unfinished; continue }
      set backup [string match *.bak $name]
      set want [expected_source [expr {$backup ? [file rootname $name] : $name}]]
      if {!$backup} { set want [string map {hit changed} $want] }
      if {$want eq "" || [read_bytes $path] ne $want} {
        puts stderr "incomplete or unexpected copy: $path"; incr failures
      }
      incr copies
    }
    if {$copies == 0} { puts stderr "no copy was exported"; incr failures }
    puts "$copies complete copies, $unfinished unfinished temporary files"
    exit [expr {$failures > 0}]
  }
}

set target ""
for {set i 0} {$i < 200 && $target eq ""} {incr i} {
  foreach name [winfo interps] {
    if {[string match tessivo* $name]} { set target $name }
  }
  if {$target eq ""} { after 50 }
}
if {$target eq ""} { puts stderr "program window never appeared"; exit 1 }
for {set i 0} {$i < 200} {incr i} {
  if {![catch {send $target {winfo exists .outer}} ok] && $ok} break
  after 50
}
# Every question is answered yes, so the run starts without a box on the screen.
send $target {proc ::tk_messageBox {args} { return yes }}
send $target [list set ::root_dir_var $src]
send $target [list set ::output_dir_var $out]
send $target {set ::operation_var replace}
send $target {set ::find_var hit}
send $target {set ::replace_var changed}
send $target ::tessivo::start_run
if {![string match 正在执行* [send $target {set ::status_var}]]} {
  puts stderr "the run did not start: [send $target {set ::status_var}]"
  exit 1
}
# Close once copies are coming out, long before the run can end.
set seen 0
for {set i 0} {$i < 6000 && $seen < 100} {incr i} {
  after 10
  set seen [llength [glob -nocomplain -directory $out *]]
}
if {$seen < 100} { puts stderr "no copies came out"; exit 1 }
catch {send -async $target {destroy .}}
exit 0
