#!/usr/bin/env bash
# Installs tessivo.exe from the build folder into a folder whose path holds Chinese characters
# and blanks, starts it under Wine, finds its window by its title, closes it as Windows does
# (WM_CLOSE, through taskkill without /f) and expects the program to exit with code 0.
# Needs WINEPREFIX and a display (xvfb-run); exits 77 when xdotool is missing.
set -euo pipefail
build=$1
command -v xdotool >/dev/null || { echo "needs xdotool"; exit 77; }
title='Tessivo  https://tessivo.cn'

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
home="$work/程序 目录/Tessivo 工具"
cmake --install "$build" --prefix "$home" >/dev/null
mkdir -p "$work/工作 区"
cd "$work/工作 区"

wine "$home/tessivo.exe" &
program=$!
window=""
for _ in $(seq 600); do
  window=$(xdotool search --name "^${title}\$" 2>/dev/null | head -1 || true)
  [[ -n $window ]] && break
  kill -0 "$program" 2>/dev/null || break
  sleep 0.1
done
if [[ -z $window ]]; then
  echo "the program's window never appeared"
  kill "$program" 2>/dev/null || true
  wait "$program" || echo "tessivo.exe exited with $?"
  exit 1
fi
echo "window $window: $(xdotool getwindowname "$window")"
wine taskkill /im tessivo.exe >/dev/null
status=0
wait "$program" || status=$?
echo "tessivo.exe exited with $status"
exit "$status"
