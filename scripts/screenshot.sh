#!/usr/bin/env bash
# Takes docs/screenshot.png: a release build under Xvfb, tall enough to show the whole sidebar,
# after a scan of a small sample folder, with the change preview of the first result in front.
# Needs x11-apps (xwd) and imagemagick (convert), which it installs when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
width=1280
height=1450

if [[ "${1:-}" == --inside ]]; then
  # Runs under Xvfb: start the program in the sample folder, scan, grab the screen.
  cd "$2"
  "$root/build/release/tessivo" &
  app=$!
  wish <(cat <<TCL
wm withdraw .
for {set i 0} {\$i < 100 && [lsearch [winfo interps] tessivo] < 0} {incr i} { after 100 }
after 500
send tessivo {wm geometry . ${width}x${height}+0+0}
send tessivo {set ::find_var 旧公司名称}
send tessivo {set ::replace_var 新公司名称}
send tessivo {::tessivo::start_scan}
after 2000
# The preview tab in front, showing the changes of the first result.
send tessivo {.outer.left.log.body.tabs select .outer.left.log.body.tabs.preview}
send tessivo {
  set tree .outer.left.results.trees.tree
  set row [lindex [\$tree children {}] 0]
  \$tree selection set [list \$row]
  \$tree focus \$row
}
after 1500
exit
TCL
)
  xwd -root -silent | convert xwd:- -crop "${width}x${height}+0+0" +repage "$root/docs/screenshot.png"
  kill "$app"
  exit 0
fi

for package in x11-apps imagemagick xvfb xauth fonts-wqy-microhei tk8.6; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$package"
done
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null

sample=$(mktemp -d /tmp/tessivo-shot-XXXXXX)/项目资料
trap 'rm -rf "$(dirname "$sample")"' EXIT
mkdir -p "$sample/合同" "$sample/网站/css" "$sample/配置"
printf '旧公司名称 年度报告\n联系人：张三\n' > "$sample/年度报告.txt"
printf '# 说明\n本项目由旧公司名称维护。\n' > "$sample/README.md"
printf '甲方：旧公司名称\r\n乙方：某某有限公司\r\n' > "$sample/合同/采购合同.txt"
printf '\xbe\xc9\xb9\xab\xcb\xbe\xc3\xfb\xb3\xc6 GBK 编码的旧文件\n' > "$sample/合同/旧档案.txt"
printf '<footer>© 旧公司名称</footer>\n' > "$sample/网站/index.html"
printf 'body { font-family: sans-serif; }\n' > "$sample/网站/css/site.css"
printf '{"company": "旧公司名称", "city": "上海"}\n' > "$sample/配置/app.json"
printf '[main]\nname = 其他\n' > "$sample/配置/settings.ini"
xvfb-run -a -s "-screen 0 ${width}x${height}x24" "$0" --inside "$sample"
echo "wrote docs/screenshot.png"
