#!/usr/bin/env bash
# Installs Tessivo under Wine with its setup program, checks what a user gets, starts the program,
# and uninstalls it again; then does the same with the portable zip.
#
#   tests/windows/installer_test.sh SETUP_EXE [ZIP]    a Tessivo-<version>-setup.exe (and the zip)
#   tests/windows/installer_test.sh BUILD_DIR          packages a built Windows folder first
#                                                      (scripts/package_windows.sh) and tests both
#
# Wine runs every program elevated, so a plain /S install is the all-users one.
#   1. all users, English: the files, the Start-menu shortcut (the file it points at, its icon,
#      a working folder outside the program's own), the uninstall key and its values; the program
#      started as the shortcut starts it shows its window and exits with 0 when the window is
#      closed; the silent uninstall leaves no file, shortcut, key or folder behind.
#   2. the current user (/CurrentUser), Chinese system language, installed twice (the second run
#      removes the first through its uninstaller and installs again): the same checks, the Chinese
#      display name, and nothing left after the silent uninstall.
#   3. the portable zip unpacked into a folder with Chinese and a space in its name: one top folder
#      tessivo-<version>-win64 with the installer's files, and the program runs from there.
#
# Runs in its own Wine prefix in a temporary folder, removed at the end. Needs wine, xdotool,
# python3 and a display (run it under xvfb-run -a); makensis and cmake for BUILD_DIR.
# Exits 0 when every check passes, 1 with the reason when one fails, 77 when a tool is missing.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
started=$SECONDS

if (($# < 1 || $# > 2)); then
  echo "usage: $0 SETUP_EXE [ZIP] | BUILD_DIR" >&2
  exit 2
fi
skip() {
  echo "SKIP: $*"
  exit 77
}
needed=(wine wineserver winepath xdotool python3)
[[ -d $1 ]] && needed+=(cmake makensis)
for tool in "${needed[@]}"; do
  command -v "$tool" >/dev/null || skip "$tool is missing"
done
[[ -n ${DISPLAY:-} ]] || skip "no display: run the test under xvfb-run -a"

tmp=$(mktemp -d)
log=$tmp/wine.log
program_pid=
cleanup() {
  if [[ -n $program_pid ]]; then kill "$program_pid" 2>/dev/null || true; fi
  # Ends what still runs in this test's own prefix, and nothing else.
  if [[ -d $tmp/wine ]]; then
    WINEPREFIX=$tmp/wine wineserver -k 2>/dev/null || true
    WINEPREFIX=$tmp/wine timeout 30 wineserver -w 2>/dev/null || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  if [[ -s $log ]]; then
    echo "-- the end of Wine's output:" >&2
    tail -20 "$log" >&2
  fi
  exit 1
}
step() { echo "== $* ($((SECONDS - started)) s)"; }

if [[ -d $1 ]]; then
  step "packaging $1"
  "$root/scripts/package_windows.sh" "$1" "$tmp/dist" >"$tmp/package.out" 2>"$tmp/package.err" ||
    { cat "$tmp/package.err" >&2; fail "scripts/package_windows.sh $1 failed"; }
  cat "$tmp/package.out"
  setup=$(ls "$tmp"/dist/Tessivo-*-setup.exe)
  zip=$(ls "$tmp"/dist/tessivo-*-win64.zip)
else
  setup=$(realpath "$1")
  zip=${2:+$(realpath "$2")}
fi
[[ -f $setup ]] || fail "$setup is not a file"
[[ $(basename "$setup") =~ ^Tessivo-([0-9]+\.[0-9]+\.[0-9]+)-setup\.exe$ ]] ||
  fail "$setup is not named Tessivo-<version>-setup.exe"
version=${BASH_REMATCH[1]}

# Wine's user folders go into the temporary folder, not into the caller's home; mono and gecko are
# not needed; winemenubuilder would write the Start menu into the caller's desktop files.
export WINEPREFIX=$tmp/wine WINEDEBUG=-all HOME=$tmp/home LC_ALL=C.UTF-8
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"
mkdir -p "$HOME"
title='Tessivo  https://tessivo.cn'
title_pattern='^Tessivo  https://tessivo\.cn$'
uninstall_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\Tessivo'
name_english='Tessivo batch text tool'
name_chinese='Tessivo 批量文本处理'
# Files any Tessivo installation holds, the uninstaller aside.
layout_files=(tessivo.exe tcl86.dll tk86.dll tessivo.ico lib/tcl8.6/init.tcl lib/tk8.6/tk.tcl)

# Reads a .lnk file (MS-SHLLINK): prints target=, workdir= and icon= lines. The target is the
# LinkInfo's local path (Unicode when the link holds it), else the relative path.
cat >"$tmp/lnk.py" <<'EOF'
import struct
import sys

data = open(sys.argv[1], "rb").read()
if data[:4] != b"\x4c\0\0\0":
    sys.exit(f"{sys.argv[1]}: not a shell link")
flags = struct.unpack_from("<I", data, 0x14)[0]
pos = 0x4C
if flags & 0x1:  # HasLinkTargetIDList
    pos += 2 + struct.unpack_from("<H", data, pos)[0]

def c_string(at, wide):
    if wide:
        end = at
        while data[end:end + 2] != b"\0\0":
            end += 2
        return data[at:end].decode("utf-16-le")
    return data[at:data.index(b"\0", at)].decode("cp1252", "replace")

target = ""
if flags & 0x2:  # HasLinkInfo
    size, header, info_flags, _, base, _, suffix = struct.unpack_from("<7I", data, pos)
    if info_flags & 0x1:  # VolumeIDAndLocalBasePath
        if header >= 0x24:
            base_wide, suffix_wide = struct.unpack_from("<2I", data, pos + 28)
            target = c_string(pos + base_wide, True) + c_string(pos + suffix_wide, True)
        else:
            target = c_string(pos + base, False) + c_string(pos + suffix, False)
    pos += size
strings = {}
for bit, key in ((0x4, "name"), (0x8, "relative"), (0x10, "workdir"), (0x20, "args"), (0x40, "icon")):
    if flags & bit:
        count = struct.unpack_from("<H", data, pos)[0]
        pos += 2
        if flags & 0x80:  # IsUnicode
            strings[key] = data[pos:pos + 2 * count].decode("utf-16-le").rstrip("\0")
            pos += 2 * count
        else:
            strings[key] = data[pos:pos + count].decode("cp1252", "replace").rstrip("\0")
            pos += count
print("target=" + (target or strings.get("relative", "")))
print("workdir=" + strings.get("workdir", ""))
print("icon=" + strings.get("icon", ""))
EOF

# Reads a `reg export` file (UTF-16): prints name=value lines, DWORDs in decimal.
cat >"$tmp/reg.py" <<'EOF'
import re
import sys

text = open(sys.argv[1], "rb").read().decode("utf-16")
for line in text.splitlines():
    match = re.match(r'^"((?:[^"\\]|\\.)*)"=(.*)$', line)
    if not match:
        continue
    name, value = match.group(1), match.group(2)
    if value.startswith('"'):
        value = re.sub(r"\\(.)", r"\1", value[1:-1])
    elif value.startswith("dword:"):
        value = str(int(value[6:], 16))
    print(f"{name}={value}")
EOF

# Each Wine command's own output goes to the log; only what it prints on purpose is read.
wine_run() { wine "$@" 2>>"$log"; }
unix_path() { winepath -u "$1" 2>>"$log" | tr -d '\r'; }

# Starts the program in a working folder, waits for its window, closes it as a user would and
# expects exit code 0.
run_program() {
  local exe=$1 folder=$2 label=$3 window='' waited=0 status=0
  (cd "$(unix_path "$folder")" && exec wine "$exe") >>"$log" 2>&1 &
  program_pid=$!
  # Wine gives each window the process id of its program, so the search finds this one only.
  until window=$(xdotool search --onlyvisible --pid "$program_pid" --name "$title_pattern" \
    2>/dev/null | head -1) && [[ -n $window ]]; do
    if ! kill -0 "$program_pid" 2>/dev/null; then
      wait "$program_pid" || status=$?
      program_pid=
      fail "$label: tessivo.exe ended with exit code $status before its window '$title' showed"
    fi
    ((waited++ < 120)) || fail "$label: no window titled '$title' within 120 s"
    sleep 1
  done
  echo "$label: window '$title' shown after about $waited s"
  # Alt+F4 is the keyboard's close button; Wine turns it into SC_CLOSE and WM_CLOSE.
  timeout 10 xdotool windowfocus --sync "$window" 2>/dev/null || true
  xdotool key --clearmodifiers alt+F4
  if ! wait_for_exit 30; then
    echo "$label: Alt+F4 did not close the window; sending WM_CLOSE with taskkill (not /f)"
    wine_run taskkill /im tessivo.exe >>"$log" || true
    if ! wait_for_exit 30; then
      wine_run taskkill /f /im tessivo.exe >>"$log" || true
      fail "$label: tessivo.exe still ran 60 s after its window was asked to close"
    fi
  fi
  wait "$program_pid" || status=$?
  program_pid=
  ((status == 0)) || fail "$label: tessivo.exe exited with code $status after its window was closed"
  echo "$label: closed, exit code 0"
}
wait_for_exit() {
  local seconds=$1
  while ((seconds-- > 0)); do
    kill -0 "$program_pid" 2>/dev/null || return 0
    sleep 1
  done
  return 1
}

# Checks one installation. Arguments: label, install folder, HKLM or HKCU, the Start menu's
# Programs folder, the display name the installer's language gives.
check_installed() {
  local label=$1 folder=$2 hive=$3 programs=$4 display_name=$5
  local unix_folder file
  unix_folder=$(unix_path "$folder")
  for file in "${layout_files[@]}" uninstall.exe; do
    [[ -f $unix_folder/$file ]] || fail "$label: $folder\\$file is missing after the install"
  done
  if [[ -n $zip ]]; then
    # Exactly the portable zip's files, plus the uninstaller.
    (cd "$unix_folder" && find . -type f ! -path ./uninstall.exe | sed 's|^\./||' | sort) >"$tmp/installed"
    python3 -c '
import sys, zipfile
top = sys.argv[2] + "/"
for name in sorted(n[len(top):] for n in zipfile.ZipFile(sys.argv[1]).namelist()
                   if n.startswith(top) and not n.endswith("/")):
    print(name)' "$zip" "tessivo-$version-win64" | LC_ALL=C sort >"$tmp/zipped"
    LC_ALL=C sort -o "$tmp/installed" "$tmp/installed"
    diff "$tmp/zipped" "$tmp/installed" >"$tmp/layout.diff" ||
      fail "$label: the installed files differ from the zip's (< zip only, > installed only):
$(head -20 "$tmp/layout.diff")"
  fi

  wine_run reg export "$hive\\$uninstall_key" "$tmp/key.reg" /y >>"$log" ||
    fail "$label: no key $hive\\$uninstall_key"
  declare -A values=()
  local line
  while IFS= read -r line; do values[${line%%=*}]=${line#*=}; done < <(python3 "$tmp/reg.py" "$tmp/key.reg")
  local uninstaller="\"$folder\\uninstall.exe\""
  local -a expected=(
    "DisplayName=$display_name" "DisplayVersion=$version" "Publisher=Tessivo"
    "DisplayIcon=$folder\\tessivo.exe,0" "InstallLocation=$folder" "UninstallString=$uninstaller"
    "QuietUninstallString=$uninstaller /S" "NoModify=1" "NoRepair=1")
  local pair
  for pair in "${expected[@]}"; do
    [[ ${values[${pair%%=*}]-<missing>} == "${pair#*=}" ]] ||
      fail "$label: $hive\\$uninstall_key: ${pair%%=*} is '${values[${pair%%=*}]-<missing>}', not '${pair#*=}'"
  done
  [[ ${values[EstimatedSize]:-0} -gt 1000 ]] ||
    fail "$label: EstimatedSize is '${values[EstimatedSize]-<missing>}' KiB"
  local other=HKCU
  [[ $hive == HKCU ]] && other=HKLM
  if wine_run reg query "$other\\$uninstall_key" >>"$log"; then
    fail "$label: the install also wrote $other\\$uninstall_key"
  fi

  local link=$programs\\Tessivo.lnk unix_link
  unix_link=$(unix_path "$link")
  [[ -f $unix_link ]] || fail "$label: no Start-menu shortcut $link"
  declare -A shortcut=()
  while IFS= read -r line; do shortcut[${line%%=*}]=${line#*=}; done < <(python3 "$tmp/lnk.py" "$unix_link")
  [[ ${shortcut[target],,} == "${folder,,}\\tessivo.exe" ]] ||
    fail "$label: $link points at '${shortcut[target]}', not $folder\\tessivo.exe"
  [[ -f $(unix_path "${shortcut[target]}") ]] || fail "$label: $link points at a missing file"
  [[ ${shortcut[icon],,} == "${folder,,}\\tessivo.ico" ]] ||
    fail "$label: $link takes its icon from '${shortcut[icon]}'"
  # The working folder is the folder the program first offers to change: never its own.
  shortcut_folder=$(wine_run cmd /c echo "${shortcut[workdir]}" | tr -d '\r')
  [[ -n ${shortcut[workdir]} && -d $(unix_path "$shortcut_folder") ]] ||
    fail "$label: $link starts in '${shortcut[workdir]}', which is no folder"
  [[ ${shortcut_folder,,} != "${folder,,}"* ]] ||
    fail "$label: $link starts in the program's own folder $shortcut_folder"
  echo "$label: files, uninstall key and shortcut in place ($folder; starts in $shortcut_folder)"
  shortcut_target=${shortcut[target]}
}

# Runs the uninstaller silently and checks nothing of the installation is left. The uninstaller
# copies itself elsewhere, starts that copy and returns at once; the copy removes the key last, so
# the wait, bounded, is for the key to go.
uninstall_and_check() {
  local label=$1 folder=$2 hive=$3 programs=$4
  local unix_folder waited=0
  unix_folder=$(unix_path "$folder")
  wine_run "$folder\\uninstall.exe" /S || fail "$label: the uninstaller failed with exit code $?"
  while wine_run reg query "$hive\\$uninstall_key" >>"$log"; do
    ((waited++ < 120)) || fail "$label: $hive\\$uninstall_key is still there 120 s after the uninstall"
    sleep 1
  done
  if [[ -e $unix_folder ]]; then
    fail "$label: $folder is still there after the uninstall, holding:
$(cd "$unix_folder" && find . | head -20)"
  fi
  [[ ! -e $(unix_path "$programs\\Tessivo.lnk") ]] || fail "$label: the Start-menu shortcut is left"
  echo "$label: uninstalled, nothing left"
}

step "starting a Wine prefix"
timeout 300 wineboot -i 2>>"$log" || fail "wineboot -i failed"
timeout 300 wineserver -w || fail "the new Wine prefix did not settle within 300 s"
# One server for the whole test: otherwise each short Wine command starts the prefix's services
# again. The cleanup ends it.
wineserver -p
IFS='|' read -r program_files program_data app_data local_app_data < <(
  wine_run cmd /c 'echo %ProgramFiles%^|%ProgramData%^|%APPDATA%^|%LOCALAPPDATA%' | tr -d '\r')
[[ -n $local_app_data ]] || fail "cannot read Wine's folder variables"
start_menu='Microsoft\Windows\Start Menu\Programs'

step "1. all users, English"
folder="$program_files\\Tessivo"
programs="$program_data\\$start_menu"
wine_run "$setup" /S || fail "the all-users install (setup /S) failed with exit code $?"
check_installed "all users" "$folder" HKLM "$programs" "$name_english"
run_program "$shortcut_target" "$shortcut_folder" "all users"
uninstall_and_check "all users" "$folder" HKLM "$programs"

step "2. the current user, Chinese, installed twice"
folder="$local_app_data\\Programs\\Tessivo"
programs="$app_data\\$start_menu"
for round in first second; do
  env LC_ALL=zh_CN.UTF-8 wine "$setup" /S /CurrentUser 2>>"$log" ||
    fail "the $round current-user install (setup /S /CurrentUser) failed with exit code $?"
done
check_installed "current user" "$folder" HKCU "$programs" "$name_chinese"
uninstall_and_check "current user" "$folder" HKCU "$programs"

if [[ -n $zip ]]; then
  step "3. the portable zip"
  portable_parent='C:\测试 目录'
  python3 - "$zip" "$(unix_path "$portable_parent")" "tessivo-$version-win64" <<'EOF' ||
import sys
import zipfile

archive, target, top = sys.argv[1:]
names = zipfile.ZipFile(archive).namelist()
tops = {name.split("/")[0] for name in names}
if tops != {top}:
    sys.exit(f"{archive}: the top folders are {sorted(tops)}, not only {top}")
zipfile.ZipFile(archive).extractall(target)
EOF
    fail "the portable zip is not laid out as expected"
  portable="$portable_parent\\tessivo-$version-win64"
  for file in "${layout_files[@]}"; do
    [[ -f $(unix_path "$portable\\$file") ]] || fail "portable: the zip lacks $file"
  done
  run_program "$portable\\tessivo.exe" "$portable" "portable"
fi

echo "PASS: installer test of $(basename "$setup")${zip:+ and $(basename "$zip")} in $((SECONDS - started)) s"
