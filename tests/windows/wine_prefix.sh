#!/usr/bin/env bash
# Readies the Wine prefix the Windows tests share (WINEPREFIX), or with "end" stops it.
#
# It creates the prefix on first use and stands the CJK font Debian installs (fonts-wqy-microhei)
# in for the fonts the program asks for on Windows, so Chinese text renders as it would there;
# turns off Wine's crash dialog; and leaves one wineserver running, with the prefix's services,
# for every test until "end".
#
# Why the server must outlive the tests: the Wine process that finds no server running starts
# wineserver and the prefix's services (services.exe, winedevice.exe, plugplay.exe, svchost.exe,
# rpcss.exe, explorer.exe), and they inherit its standard error. When that process is a test,
# CTest waits for that pipe to close, which is when the server shuts down: the first moment no
# Wine program runs in the prefix. Under ctest -j the next test starts before the last ends, so
# that moment may not come for minutes, and the test whose program had already passed and
# exited times out. A server that never shuts down (wineserver -p), started here with its
# services on /dev/null, is the one every test connects to.
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX names the prefix to set up}"

# Runs a Wine command with nothing of this script's standard streams, so that no server or
# service it starts holds CTest's pipes; exits naming the command when it fails.
detached() {
  "$@" </dev/null >/dev/null 2>&1 || { echo "wine_prefix: '$*' failed with $?" >&2; exit 1; }
}

# A server left by an earlier run, or started by the listing of the tests, goes first. The
# server changes into the prefix's folder, so that folder comes before it.
mkdir -p "$WINEPREFIX"
wineserver -k </dev/null >/dev/null 2>&1 || true
detached wineserver -w
if [[ ${1:-} == end ]]; then exit 0; fi

detached wineserver -p
wineboot -i </dev/null >/dev/null 2>&1 || true
for font in "Microsoft YaHei UI" "Microsoft YaHei" "SimSun" "NSimSun"; do
  detached wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$font" /t REG_SZ \
    /d "WenQuanYi Micro Hei" /f
done
# A crashing program ends with its crash instead of waiting on Wine's crash dialog.
detached wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f
