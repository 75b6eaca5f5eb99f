#!/usr/bin/env bash
# Readies the Wine prefix the Windows tests share (WINEPREFIX) and lets its server end; with
# "serve" leaves one wineserver running for the tests instead, which "end" stops.
#
# Readying creates the prefix on first use and stands the CJK font Debian installs
# (fonts-wqy-microhei) in for the fonts the program asks for on Windows, so Chinese text renders
# as it would there, and turns off Wine's crash dialog.
#
# Why the tests need "serve": the Wine process that finds no server running starts wineserver
# and the prefix's services (services.exe, winedevice.exe, plugplay.exe, svchost.exe, rpcss.exe,
# explorer.exe), and they inherit its standard error. When that process is a test, CTest waits
# for that pipe to close, which is when the server shuts down: the first moment no Wine program
# runs in the prefix. Under ctest -j the next test starts before the last has ended, so that
# moment may not come for minutes, and the test, whose program had passed and exited, times
# out. A server that never shuts down (wineserver -p; Debian's wrapper puts its own -p0 before
# it, and the last one counts), started here with its services on /dev/null, is the one every
# test connects to.
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX names the prefix to set up}"
mode=${1:-ready}
[[ $mode =~ ^(ready|serve|end)$ ]] || { echo "usage: $0 [serve|end]" >&2; exit 2; }

# Runs a Wine command with none of this script's standard streams, so that no server or service
# it starts holds CTest's pipes; exits naming the command and showing its output when it fails.
output=$(mktemp)
trap 'rm -f "$output"' EXIT
detached() {
  local status=0
  "$@" </dev/null >"$output" 2>&1 || status=$?
  if ((status != 0)); then
    echo "wine_prefix: '$*' failed with $status:" >&2
    cat "$output" >&2
    exit 1
  fi
}

# A server left by an earlier run, or started by the listing of the tests, goes first. The
# server changes into the prefix's folder, so that folder comes before it.
mkdir -p "$WINEPREFIX"
wineserver -k </dev/null >/dev/null 2>&1 || true
detached wineserver -w
if [[ $mode == end ]]; then exit 0; fi

if [[ $mode == serve ]]; then detached wineserver -p; fi
wineboot -i </dev/null >/dev/null 2>&1 || true
for font in "Microsoft YaHei UI" "Microsoft YaHei" "SimSun" "NSimSun"; do
  detached wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$font" /t REG_SZ \
    /d "WenQuanYi Micro Hei" /f
done
# A crashing program ends with its crash instead of waiting on Wine's crash dialog.
detached wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f
if [[ $mode == ready ]]; then detached wineserver -w; fi
