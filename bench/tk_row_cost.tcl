# What Tk alone spends on the window's biggest holdings: a ttk::treeview row of five short
# values, and a line of the log's text widget. Prints the RSS growth per row and per line.
#
#   xvfb-run -a wish8.6 bench/tk_row_cost.tcl [N]
proc rss_kb {} {
  set status [open /proc/self/status]
  set text [read $status]
  close $status
  regexp {VmRSS:\s+(\d+)} $text -> kb
  return $kb
}

proc per_item {before count} {
  return [format %.0f [expr {([rss_kb] - $before) * 1024.0 / $count}]]
}

set count [expr {$argc > 0 ? [lindex $argv 0] : 100000}]

ttk::treeview .tree -columns {status hits type encoding path} -show headings
pack .tree
update
set before [rss_kb]
for {set i 0} {$i < $count} {incr i} {
  set path "/data/项目资料/子目录[expr {$i % 97}]/文件$i.txt"
  .tree insert {} end -id r$i -values [list 待处理 3 TXT UTF-8 $path]
}
update
puts "treeview: $count rows, [per_item $before $count] bytes per row"

text .log
pack .log
update
set before [rss_kb]
set lines ""
for {set i 0} {$i < $count} {incr i} {
  append lines "命中：/data/项目资料/子目录[expr {$i % 97}]/文件$i.txt（3 处）\n"
  if {($i + 1) % 2000 == 0} {
    .log insert end $lines
    .log see end
    set lines ""
  }
}
.log insert end $lines
update
puts "text: $count lines, [per_item $before $count] bytes per line"
exit
