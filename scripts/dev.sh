#!/usr/bin/env bash
# Sets up a Debian 12 machine for Tessivo and builds it.
#   scripts/dev.sh run    install what is missing, build a release binary, start the program
#   scripts/dev.sh test   install what is missing, check formatting and clang-tidy, build and test
#                         with ASan+UBSan (under Xvfb), with ThreadSanitizer (the jobs) and without
#                         DOCX and the detector, fuzz each target for 30 s, then build for Windows
#                         and run its tests under Wine; fails when any of these fails
#   scripts/dev.sh windows  install what is missing, build for Windows, make the installer and the
#                           portable zip in dist/
set -euo pipefail
cd "$(dirname "$0")/.."

# tests/setup/packages_named.sh checks that this list covers every file the build and the tests
# use. Entries no other package here pulls in: tcl-dev holds tcl.pc, which tk8.6.pc requires; tk
# holds the plain `wish` the window tests start (tk8.6 has only wish8.6); libclang-rt-14-dev holds
# clang's libFuzzer and sanitizer runtimes for the fuzz preset; clang-format-14 and clang-tidy-14
# (which holds run-clang-tidy-14) are the test command's checks. The last line is the Windows build:
# the cross compiler with POSIX threads, Wine for its tests, NSIS for its installer, and ICU's
# tools, which cross-building ICU runs on this machine.
packages=(
  cmake g++ make pkg-config clang libclang-rt-14-dev clang-format-14 clang-tidy-14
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
  prefix=$(scripts/windows_deps.sh | tail -1) || return 1
  export TESSIVO_WINDOWS_PREFIX=$prefix
  cmake --preset windows && cmake --build --preset windows
}

# Runs one named step of the test command, prints how long it took, and remembers a failure
# instead of stopping, so one run reports every step that failed. A step runs as the condition of
# an `if`, where `set -e` does not act: step functions chain their commands with && or return.
failed=()
step() {
  local name=$1 start=$SECONDS
  shift
  echo "==== $name"
  if "$@"; then
    echo "==== $name: passed in $((SECONDS - start)) s"
  else
    echo "==== $name: FAILED after $((SECONDS - start)) s"
    failed+=("$name")
  fi
}

# Every C++ source is formatted as .clang-format says. Found without git, which a fresh machine
# given a copy of the tree need not have.
check_format() {
  find src tests bench \( -name '*.cpp' -o -name '*.h' \) -print0 |
    xargs -0 clang-format-14 --dry-run --Werror
}

# .clang-tidy over every source the Linux build compiles (src/ and tests/), from the compile
# commands of the asan build, which needs only to be configured.
check_tidy() {
  cmake --preset asan >/dev/null || return 1
  run-clang-tidy-14 -p build/asan -j2 -quiet "$PWD/(src|tests)/" >build/asan/clang-tidy.log 2>&1 ||
    { grep -E -A3 'error:' build/asan/clang-tidy.log || tail -40 build/asan/clang-tidy.log; return 1; }
}

# Builds the fuzz preset and the seed corpus it writes from the test builders, then runs each
# target for 30 s over a fresh copy of its seeds. A crash leaves its input in build/fuzz/crashes.
fuzz() {
  cmake --preset fuzz && cmake --build --preset fuzz || return 1
  rm -rf build/fuzz/seeds build/fuzz/corpus
  mkdir -p build/fuzz/corpus build/fuzz/crashes
  build/fuzz/write_seeds build/fuzz/seeds || return 1
  local source name result=0
  for source in tests/fuzz/fuzz_*.cpp; do
    name=$(basename "$source" .cpp)
    cp -r "build/fuzz/seeds/$name" "build/fuzz/corpus/$name"
    echo "== $name"
    "build/fuzz/$name" -max_total_time=30 -print_final_stats=1 \
      -artifact_prefix="build/fuzz/crashes/$name-" "build/fuzz/corpus/$name" </dev/null ||
      result=1
  done
  return "$result"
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
    # The quick checks first. -a picks a free display; xvfb-run keeps X access control on, which
    # Tk's send needs.
    step format check_format
    step clang-tidy check_tidy
    step asan xvfb-run -a -s '-screen 0 1920x1200x24' cmake --workflow --preset ci
    step tsan cmake --workflow --preset tsan
    step minimal cmake --workflow --preset minimal
    step fuzz fuzz
    step windows-build build_windows
    if [[ " ${failed[*]} " != *" windows-build "* ]]; then
      step windows xvfb-run -a -s '-screen 0 1920x1200x24' ctest --preset windows
    fi
    if ((${#failed[@]} > 0)); then
      echo "FAILED: ${failed[*]}" >&2
      exit 1
    fi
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
