#!/usr/bin/env bash
# Takes docs/screenshot.png: the window of a release build under Xvfb, in a sample folder.
# Needs x11-apps (xwd) and imagemagick (convert), which it installs when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

if [[ "${1:-}" == --inside ]]; then
  # Runs under Xvfb: start the program in the sample folder and grab the screen.
  cd "$2"
  "$root/build/release/tessivo" &
  app=$!
  sleep 3
  xwd -root -silent | convert xwd:- -crop 1280x840+0+0 +repage "$root/docs/screenshot.png"
  kill "$app"
  exit 0
fi

for package in x11-apps imagemagick xvfb xauth fonts-wqy-microhei; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$package"
done
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null

sample=$(mktemp -d /tmp/tessivo-shot-XXXXXX)/项目资料
mkdir -p "$sample"
trap 'rm -rf "$(dirname "$sample")"' EXIT

xvfb-run -a -s '-screen 0 1280x840x24' "$0" --inside "$sample"
echo "wrote docs/screenshot.png"
