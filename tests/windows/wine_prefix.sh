#!/usr/bin/env bash
# Readies the Wine prefix the Windows tests share (WINEPREFIX): creates it on first use and
# stands the CJK font Debian installs (fonts-wqy-microhei) in for the fonts the program asks for
# on Windows, so Chinese text renders as it would there; and turns off Wine's crash dialog.
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX names the prefix to set up}"
wineboot -i >/dev/null 2>&1 || true
for font in "Microsoft YaHei UI" "Microsoft YaHei" "SimSun" "NSimSun"; do
  wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$font" /t REG_SZ \
    /d "WenQuanYi Micro Hei" /f >/dev/null 2>&1
done
# A crashing program ends with its crash instead of waiting on Wine's crash dialog.
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
wineserver -w
