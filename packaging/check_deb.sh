#!/usr/bin/env bash
# Builds the Debian package with scripts/package.sh and checks it: the files it installs, its
# control fields, its desktop entry and icon sizes, and a lintian run without errors.
#   packaging/check_deb.sh BUILD-FOLDER VERSION
# Needs dpkg-dev, lintian, desktop-file-utils and file.
set -euo pipefail
build=$1
version=$2
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

deb=$("$source_dir/scripts/package.sh" "$build")
echo "package: $deb"
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"

# Every file the package must install.
expected_files=(
  usr/bin/tessivo
  usr/share/applications/tessivo.desktop
  usr/share/icons/hicolor/scalable/apps/tessivo.svg
  usr/share/icons/hicolor/16x16/apps/tessivo.png
  usr/share/icons/hicolor/32x32/apps/tessivo.png
  usr/share/icons/hicolor/48x48/apps/tessivo.png
  usr/share/icons/hicolor/64x64/apps/tessivo.png
  usr/share/icons/hicolor/128x128/apps/tessivo.png
  usr/share/icons/hicolor/256x256/apps/tessivo.png
  usr/share/doc/tessivo/copyright
  usr/share/doc/tessivo/changelog.gz
  usr/share/man/man1/tessivo.1.gz
)
listing=$(dpkg-deb -c "$deb")
for file in "${expected_files[@]}"; do
  grep -q " \./$file\$" <<<"$listing" || fail "the package lacks /$file"
done
# And nothing else: no stray headers, libraries or build leftovers.
while read -r file; do
  printf '%s\n' "${expected_files[@]}" | grep -qx "$file" || fail "unexpected file /$file"
done < <(cd "$unpacked" && find . -type f -o -type l | sed 's|^\./||' | sort)
[[ -x $unpacked/usr/bin/tessivo ]] || fail "/usr/bin/tessivo is not executable"
if file "$unpacked/usr/bin/tessivo" | grep -q 'not stripped'; then
  fail "/usr/bin/tessivo is not stripped"
fi

# Control fields: exact values, then the dependencies each runtime library brings.
field() { dpkg-deb -f "$deb" "$1"; }
while IFS='|' read -r name want; do
  got=$(field "$name")
  [[ $got == "$want" ]] || fail "control field $name is '$got', expected '$want'"
done <<EOT
Package|tessivo
Version|$version
Architecture|$(dpkg --print-architecture)
Section|utils
Priority|optional
EOT
for name in Maintainer Description; do
  [[ -n $(field "$name") ]] || fail "control field $name is empty"
done
depends=$(field Depends)
IFS=',' read -ra depend_items <<<"$depends"
# Names only; a library's package name carries its soname version (libicu72, libzip4).
for library in libtcl8.6 libtk8.6 tkdnd libuchardet libicu libzip libpugixml libstdc++6 libc6; do
  found=0
  for item in "${depend_items[@]}"; do
    item=${item# }
    [[ ${item%% *} == "$library"* ]] && found=1
  done
  ((found)) || fail "Depends lacks $library: $depends"
done
grep -q 'fonts-wqy-microhei' <<<"$(field Recommends)" ||
  fail "Recommends lacks fonts-wqy-microhei: $(field Recommends)"

# The desktop entry starts the program without arguments and names it in both languages.
desktop=$unpacked/usr/share/applications/tessivo.desktop
for line in 'Type=Application' 'Name=Tessivo' 'Exec=tessivo' 'Icon=tessivo' 'Terminal=false' \
            'Categories=Utility;TextTools;'; do
  grep -qxF "$line" "$desktop" || fail "desktop entry lacks the line $line"
done
for key in 'Name\[zh_CN\]' 'GenericName' 'GenericName\[zh_CN\]' 'Comment' 'Comment\[zh_CN\]'; do
  grep -Eq "^$key=.+" "$desktop" || fail "desktop entry lacks $key"
done
grep -Eq '^Name\[zh_CN\]=.*[^ -~]' "$desktop" || fail "the Chinese name has no Chinese in it"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the desktop entry"

# Each PNG has the size its folder names.
for size in 16 32 48 64 128 256; do
  png=$unpacked/usr/share/icons/hicolor/${size}x${size}/apps/tessivo.png
  file "$png" | grep -q "PNG image data, $size x $size" || fail "$png: $(file -b "$png")"
done

# lintian: errors fail the test; warnings and lesser tags are shown.
if ! lintian --fail-on error --display-level '>=info' "$deb"; then
  fail "lintian reports errors"
fi

if ((failures > 0)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package checks passed"
