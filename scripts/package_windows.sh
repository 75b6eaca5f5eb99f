#!/usr/bin/env bash
# Packages a Windows build: the installer made by NSIS from packaging/windows/tessivo.nsi, and a
# portable zip holding the program in one folder. Prints, on standard output, one line per file:
# its path and its size; progress goes to standard error.
#
#   scripts/package_windows.sh BUILD_DIR DIST_DIR [VERSION]
#
# BUILD_DIR is a built Windows folder (the windows preset); VERSION defaults to the project version
# in its CMakeCache.txt. DIST_DIR gets
#   Tessivo-<version>-setup.exe     the installer
#   tessivo-<version>-win64.zip     tessivo-<version>-win64/ with the program's layout inside
# Needs cmake, makensis and python3.
set -euo pipefail

if (($# < 2 || $# > 3)); then
  echo "usage: $0 BUILD_DIR DIST_DIR [VERSION]" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
mkdir -p "$2"
dist=$(cd "$2" && pwd)

if [[ ! -f $build/CMakeCache.txt ]]; then
  echo "package_windows: $build/CMakeCache.txt is missing: configure and build that folder first" >&2
  exit 1
fi
version=${3:-$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")}
if [[ ! $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]]; then
  echo "package_windows: '$version' is not a MAJOR.MINOR.PATCH version" >&2
  exit 1
fi
for tool in cmake makensis python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "package_windows: $tool is missing (Debian: apt-get install cmake nsis python3)" >&2
    exit 1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
name=tessivo-$version-win64
stage=$work/$name
setup=Tessivo-$version-setup.exe
zip=$name.zip

echo "== cmake --install $build" >&2
cmake --install "$build" --prefix "$stage" --strip >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; exit 1; }
for file in tessivo.exe tcl86.dll tk86.dll tessivo.ico lib/tcl8.6/init.tcl lib/tk8.6/tk.tcl; do
  if [[ ! -f $stage/$file ]]; then
    echo "package_windows: the installed layout lacks $file" >&2
    exit 1
  fi
done

echo "== makensis $setup" >&2
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DSTAGE="$stage" -DOUTFILE="$work/$setup" \
  "$root/packaging/windows/tessivo.nsi" >&2

echo "== $zip" >&2
# Entries in a fixed order, each with its folder first, under the one top folder.
python3 - "$work" "$name" "$work/$zip" <<'EOF'
import os
import sys
import zipfile

base, top, output = sys.argv[1:]
with zipfile.ZipFile(output, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
    for folder, dirnames, filenames in os.walk(os.path.join(base, top)):
        dirnames.sort()
        archive.write(folder, os.path.relpath(folder, base))
        for filename in sorted(filenames):
            path = os.path.join(folder, filename)
            archive.write(path, os.path.relpath(path, base))
EOF

# Into place only when both are whole.
mv -f "$work/$setup" "$dist/$setup"
mv -f "$work/$zip" "$dist/$zip"
for file in "$dist/$setup" "$dist/$zip"; do
  bytes=$(stat -c %s "$file")
  printf '%s\t%d bytes (%s MiB)\n' "$file" "$bytes" "$(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1048576 }')"
done
