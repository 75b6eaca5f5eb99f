#!/usr/bin/env bash
# Sets up a Debian 12 machine for Tessivo and builds it.
#   scripts/dev.sh run    install what is missing, build a release binary, start the program
#   scripts/dev.sh test   install what is missing, build with ASan+UBSan and for Windows, run every
#                         test under Xvfb: the Linux ones, then the Windows ones under Wine
#   scripts/dev.sh windows  install what is missing, build for Windows, make the installer and the
#                           portable zip in dist/
set -euo pipefail
cd "$(dirname "$0")/.."

# tests/setup/packages_named.sh checks that this list covers every file the build and the tests
# use. Entries no other package here pulls in: tcl-dev holds tcl.pc, which tk8.6.pc requires; tk
# holds the plain `wish` the window tests start (tk8.6 has only wish8.6); libclang-rt-14-dev holds
# clang's libFuzzer and sanitizer runtimes for the fuzz preset. The last line is the Windows build:
# the cross compiler with POSIX threads, Wine for its tests, NSIS for its installer, and ICU's
# tools, which cross-building ICU runs on this machine.
packages=(
  cmake g++ make pkg-config clang libclang-rt-14-dev
  tcl8.6-dev tcl-dev tk8.6-dev tk8.6 tk tkdnd xdotool
  libuchardet-dev libicu-dev libzip-dev libpugixml-dev libgtest-dev
  xvfb xauth fonts-wqy-microhei
  python3 python3-docx
  lintian dpkg-dev desktop-file-utils file
  g++-mingw-w64-x86-64-posix wine wine64 nsis icu-devtools
)

install_missing() {
  local missing=()
  for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  if ((${#missing[@]} == 0)); then
    return
  fi
  local sudo=()
  if ((EUID != 0)); then sudo=(sudo); fi
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
}

# The Windows libraries (scripts/windows_deps.sh, cached outside the clone), then the program and
# its tests, cross-compiled.
build_windows() {
  local prefix
  prefix=$(scripts/windows_deps.sh | tail -1)
  export TESSIVO_WINDOWS_PREFIX=$prefix
  cmake --preset windows
  cmake --build --preset windows
}

case "${1:-}" in
  run)
    install_missing
    cmake --preset release
    cmake --build --preset release
    exec build/release/tessivo
    ;;
  test)
    install_missing
    cmake --preset asan
    cmake --build --preset asan
    build_windows
    # -a picks a free display; xvfb-run keeps X access control on, which Tk's send needs.
    status=0
    xvfb-run -a -s '-screen 0 1920x1200x24' ctest --preset asan || status=1
    xvfb-run -a -s '-screen 0 1920x1200x24' ctest --preset windows || status=1
    exit "$status"
    ;;
  windows)
    install_missing
    build_windows
    exec scripts/package_windows.sh build/windows dist
    ;;
  *)
    echo "usage: $0 run|test|windows" >&2
    exit 2
    ;;
esac
