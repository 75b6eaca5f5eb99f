#!/bin/sh
# Starts the real program on a large tree, starts a run, closes the window while it works, and
# expects exit status 0 and an export folder that holds only complete copies.
set -eu
program=$1
here=$(cd "$(dirname "$0")" && pwd)
workdir=$(mktemp -d)
trap 'rm -rf "$workdir"' EXIT
wish "$here/program_close_during_run.tcl" make "$workdir"
cd "$workdir"
"$program" &
pid=$!
if ! wish "$here/program_close_during_run.tcl" drive "$workdir"; then
  kill "$pid" 2>/dev/null || true
  exit 1
fi
status=0
wait "$pid" || status=$?
if [ "$status" -ne 0 ]; then
  echo "the program ended with status $status" >&2
  exit 1
fi
wish "$here/program_close_during_run.tcl" check "$workdir"
