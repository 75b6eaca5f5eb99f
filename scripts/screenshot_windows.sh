#!/usr/bin/env bash
# Takes docs/screenshot-windows.png: the Windows build (BUILD-DIR, default build/windows, from
# `scripts/dev.sh windows` or `scripts/dev.sh test`) installed into a fresh folder and started under Wine in a
# Wine virtual desktop under Xvfb, in a small sample folder, with the CJK font Debian installs
# standing in for the Windows fonts. Needs x11-apps (xwd) and imagemagick (convert), which it
# installs when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
width=1280
height=960

#   scripts/screenshot_windows.sh [BUILD-DIR]
if [[ "${1:-}" == --inside ]]; then
  # Runs under Xvfb: start the program in the sample folder, wait for its window, grab it.
  cd "$2"
  wine explorer "/desktop=tessivo,${width}x${height}" "$3/tessivo.exe" &
  for _ in $(seq 300); do
    xdotool search --name '^Tessivo  https://tessivo.cn$' >/dev/null 2>&1 && break
    sleep 0.2
  done
  sleep 3
  xwd -root -silent | convert xwd:- -crop "${width}x${height}+0+0" +repage \
    "$root/docs/screenshot-windows.png"
  wine taskkill /im tessivo.exe >/dev/null 2>&1 || true
  # The virtual desktop's explorer outlives the program.
  wineserver -k
  exit 0
fi

for package in x11-apps imagemagick xvfb xauth xdotool fonts-wqy-microhei wine wine64; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$package"
done
build=${1:-build/windows}
[[ -f $build/tessivo.exe ]] || { echo "build the Windows program first ($build)" >&2; exit 1; }

scratch=$(mktemp -d /tmp/tessivo-shot-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
export WINEPREFIX=$scratch/wine WINEDEBUG=-all
tests/windows/wine_prefix.sh
cmake --install "$build" --prefix "$scratch/Tessivo" >/dev/null
sample=$scratch/项目资料
mkdir -p "$sample/合同" "$sample/网站/css" "$sample/配置"
printf '旧公司名称 年度报告\r\n联系人：张三\r\n' > "$sample/年度报告.txt"
printf '# 说明\r\n本项目由旧公司名称维护。\r\n' > "$sample/README.md"
printf '甲方：旧公司名称\r\n乙方：某某有限公司\r\n' > "$sample/合同/采购合同.txt"
printf '<footer>© 旧公司名称</footer>\r\n' > "$sample/网站/index.html"
printf '{"company": "旧公司名称", "city": "上海"}\r\n' > "$sample/配置/app.json"
xvfb-run -a -s "-screen 0 ${width}x${height}x24" "$0" --inside "$sample" "$scratch/Tessivo"
echo "wrote docs/screenshot-windows.png"
