#!/bin/sh
# Times, in one run and on one tree, our scan beside ripgrep counting the same keyword (once
# without any decoding, once transcoding every file from GBK), and our run (replace) beside our
# scan; then the peak memory of each. Needs ripgrep and hyperfine (apt-get install ripgrep
# hyperfine) and the bench_jobs program of the bench preset.
#
#   bench/compare.sh [TREE] [BENCH_JOBS] [RUNS]
#   defaults: /tmp/perf-tree, build/bench/bench_jobs, 5 (make the tree with bench/make_tree.py)
set -eu

TREE=${1:-/tmp/perf-tree}
BENCH=${2:-build/bench/bench_jobs}
RUNS=${3:-5}
KEYWORD=旧公司名称
REPLACEMENT=新公司名称
EXPORT=/tmp/tessivo-bench-export

for tool in rg hyperfine /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
[ -x "$BENCH" ] || { echo "missing: $BENCH (cmake --preset bench && cmake --build --preset bench --target bench_jobs)" >&2; exit 1; }
[ -d "$TREE" ] || { echo "missing tree: $TREE (python3 bench/make_tree.py $TREE)" >&2; exit 1; }

SCAN="$BENCH scan $TREE $KEYWORD"
RUN="$BENCH run $TREE $KEYWORD $REPLACEMENT $EXPORT"
RG="rg -j1 -F -o $KEYWORD $TREE | wc -l"
RG_GBK="rg -j1 -E gbk -F -o $KEYWORD $TREE | wc -l"

echo "== machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== the jobs' own figures"
$SCAN
rm -rf "$EXPORT"
$RUN
echo "== matches found by ripgrep: plain $(sh -c "$RG"), as GBK $(sh -c "$RG_GBK")"

echo "== wall time in one hyperfine session: each command warmed once, then run $RUNS times;"
echo "   the run's export folder is emptied before each timing (outside it)"
hyperfine --style basic --warmup 1 --runs "$RUNS" \
  -n "our scan" "$SCAN" \
  -n "rg -j1 -F -o" "$RG" \
  -n "rg -j1 -E gbk -F -o" "$RG_GBK" \
  --prepare "rm -rf $EXPORT" -n "our run (replace)" "$RUN" \
  --export-markdown /tmp/tessivo-compare.md
cat /tmp/tessivo-compare.md

echo "== peak memory (/usr/bin/time -v, maximum resident set)"
for name in scan rg rg_gbk run; do
  case $name in
    scan) cmd=$SCAN ;;
    rg) cmd=$RG ;;
    rg_gbk) cmd=$RG_GBK ;;
    run) rm -rf "$EXPORT"; cmd=$RUN ;;
  esac
  kb=$( { /usr/bin/time -v sh -c "$cmd" >/dev/null; } 2>&1 | sed -n 's/.*Maximum resident set size (kbytes): //p')
  echo "  $name: $((kb / 1024)) MiB"
done
rm -rf "$EXPORT"
