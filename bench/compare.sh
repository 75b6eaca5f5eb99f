#!/bin/sh
# Times, in one run, our scan beside ripgrep counting the same keyword (once without any
# decoding, once transcoding every file from GBK) and our run (replace) beside our scan, on the
# mixed tree and on a DOCX-only tree, all in one hyperfine session; then the peak memory of each
# job, DOCX documents against python-docx (bench_docx) and UTF-8 validation (bench_utf8). Needs
# ripgrep and hyperfine (apt-get install ripgrep hyperfine), python3-docx, and the bench_jobs,
# bench_docx and bench_utf8 programs of the bench preset.
#
#   bench/compare.sh [TREE] [BENCH_JOBS] [RUNS] [DOCX_TREE]
#   defaults: /tmp/perf-tree, build/bench/bench_jobs, 5, /tmp/perf-docx-tree (make the trees with
#   bench/make_tree.py TREE and bench/make_tree.py --docx-share 1 --scale 0.025 DOCX_TREE)
set -eu

TREE=${1:-/tmp/perf-tree}
BENCH=${2:-build/bench/bench_jobs}
RUNS=${3:-5}
DOCX_TREE=${4:-/tmp/perf-docx-tree}
BENCH_DIR=$(dirname "$BENCH")
KEYWORD=旧公司名称
REPLACEMENT=新公司名称
EXPORT=/tmp/tessivo-bench-export

for tool in rg hyperfine /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
[ -x "$BENCH" ] || { echo "missing: $BENCH (cmake --preset bench && cmake --build --preset bench --target bench_jobs)" >&2; exit 1; }
[ -d "$TREE" ] || { echo "missing tree: $TREE (python3 bench/make_tree.py $TREE)" >&2; exit 1; }
[ -d "$DOCX_TREE" ] || { echo "missing tree: $DOCX_TREE (python3 bench/make_tree.py --docx-share 1 --scale 0.025 $DOCX_TREE)" >&2; exit 1; }
for program in bench_docx bench_utf8; do
  [ -x "$BENCH_DIR/$program" ] || { echo "missing: $BENCH_DIR/$program" >&2; exit 1; }
done

SCAN="$BENCH scan $TREE $KEYWORD"
RUN="$BENCH run $TREE $KEYWORD $REPLACEMENT $EXPORT"
RG="rg -j1 -F -o $KEYWORD $TREE | wc -l"
RG_GBK="rg -j1 -E gbk -F -o $KEYWORD $TREE | wc -l"
DOCX_SCAN="$BENCH scan $DOCX_TREE $KEYWORD"
DOCX_RUN="$BENCH run $DOCX_TREE $KEYWORD $REPLACEMENT $EXPORT"

echo "== machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== the jobs' own figures"
$SCAN
rm -rf "$EXPORT"
$RUN
echo "== matches found by ripgrep: plain $(sh -c "$RG"), as GBK $(sh -c "$RG_GBK")"

echo "== wall time in one hyperfine session: each command warmed once, then run $RUNS times;"
echo "   the run's export folder is emptied before each timing (outside it)"
# One --prepare per command, in the order of the commands.
hyperfine --style basic --warmup 1 --runs "$RUNS" \
  --prepare ":" --prepare ":" --prepare ":" --prepare "rm -rf $EXPORT" \
  --prepare ":" --prepare "rm -rf $EXPORT" \
  -n "our scan" "$SCAN" \
  -n "rg -j1 -F -o" "$RG" \
  -n "rg -j1 -E gbk -F -o" "$RG_GBK" \
  -n "our run (replace)" "$RUN" \
  -n "our scan (DOCX tree)" "$DOCX_SCAN" \
  -n "our run (DOCX tree)" "$DOCX_RUN" \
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

echo "== DOCX documents against python-docx (bench_docx, $RUNS rounds)"
"$BENCH_DIR/bench_docx" 40 "$RUNS"

echo "== UTF-8 validation (bench_utf8)"
"$BENCH_DIR/bench_utf8"
