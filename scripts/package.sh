#!/usr/bin/env bash
# Builds the Debian package: configures the release preset, builds it, runs CPack, and prints
# the path of the .deb (the only line on standard output; progress goes to standard error).
#   scripts/package.sh [build-folder]     the folder defaults to build/release
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
cmake --preset release -B "$build" >&2
cmake --build "$build" --parallel 2 >&2
rm -f "$build"/tessivo_*.deb
(cd "$build" && cpack -G DEB) >&2
debs=("$build"/tessivo_*.deb)
if [[ ! -f ${debs[0]} ]]; then
  echo "package.sh: CPack made no tessivo_*.deb in $build" >&2
  exit 1
fi
realpath "${debs[0]}"
