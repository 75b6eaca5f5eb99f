#!/usr/bin/env bash
# Sets up a Debian 12 machine for Tessivo and builds it.
#   scripts/dev.sh run    install what is missing, build a release binary, start the program
#   scripts/dev.sh test   install what is missing, build with ASan+UBSan, run every test under Xvfb
set -euo pipefail
cd "$(dirname "$0")/.."

# tests/setup/packages_named.sh checks that this list covers every file the build and the tests
# use. Entries no other package here pulls in: tcl-dev holds tcl.pc, which tk8.6.pc requires; tk
# holds the plain `wish` the window tests start (tk8.6 has only wish8.6); libclang-rt-14-dev holds
# clang's libFuzzer and sanitizer runtimes for the fuzz preset.
packages=(
  cmake g++ make pkg-config clang libclang-rt-14-dev
  tcl8.6-dev tcl-dev tk8.6-dev tk8.6 tk tkdnd xdotool
  libuchardet-dev libicu-dev libzip-dev libpugixml-dev libgtest-dev
  xvfb xauth fonts-wqy-microhei
  python3 python3-docx
  lintian dpkg-dev desktop-file-utils file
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
    # -a picks a free display; xvfb-run keeps X access control on, which Tk's send needs.
    exec xvfb-run -a -s '-screen 0 1920x1200x24' ctest --preset asan
    ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
