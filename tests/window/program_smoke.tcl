# Driven by program_smoke.sh: finds the running program, checks its start-up state, closes it.
wm withdraw .
set workdir [lindex $argv 0]
set target ""
for {set i 0} {$i < 200 && $target eq ""} {incr i} {
  foreach name [winfo interps] {
    if {[string match tessivo* $name]} { set target $name }
  }
  if {$target eq ""} { after 50 }
}
if {$target eq ""} { puts stderr "program window never appeared"; exit 1 }
# Wait for the window to be built.
for {set i 0} {$i < 200} {incr i} {
  if {![catch {send $target {winfo exists .outer}} ok] && $ok} break
  after 50
}
set failures 0
proc expect {what got want} {
  if {$got ne $want} { puts stderr "$what: got {$got}, want {$want}"; incr ::failures }
}
expect title [send $target {wm title .}] "Tessivo  https://tessivo.cn"
expect root [send $target {set ::root_dir_var}] $workdir
expect output [send $target {set ::output_dir_var}] "${workdir}_处理结果"
expect status [send $target {set ::status_var}] "就绪（支持拖入文件/文件夹）"
catch {send -async $target {destroy .}}
exit [expr {$failures > 0}]
