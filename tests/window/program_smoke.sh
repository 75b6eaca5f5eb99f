#!/bin/sh
# Starts the real program, checks its window through Tk's send, closes it, and expects a clean
# exit. Needs a display with X access control on (xvfb-run provides both).
set -eu
program=$1
here=$(cd "$(dirname "$0")" && pwd)
workdir=$(mktemp -d)
trap 'rm -rf "$workdir"' EXIT
cd "$workdir"
"$program" &
pid=$!
if ! wish "$here/program_smoke.tcl" "$workdir"; then
  kill "$pid" 2>/dev/null || true
  exit 1
fi
wait "$pid"
