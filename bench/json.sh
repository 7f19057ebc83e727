#!/usr/bin/env bash
# qezx --json over a long archive holds no more than qezx --list of the same
# archive: the largest resident set of each (GNU time's %M, in KB), the runs
# alternating, medians. The archive has 20,000 small entries in 40 folders.
# Rows in the format of bench/ratios.sh. Not run by CTest.
# Usage: bench/json.sh [--quick] [WORKDIR]   (default: build-bench/json/COUNT)
#   --quick             2,000 entries, 3 runs (also QEZ_BENCH_QUICK=1)
#   QEZ_BENCH_RUNS=n    runs of each (default 5)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/lib.sh"
quick=${QEZ_BENCH_QUICK:-0}
if [ "${1:-}" = --quick ]; then quick=1; shift; fi
runs=${QEZ_BENCH_RUNS:-5}
count=20000
if [ "$quick" = 1 ]; then
  count=2000
  runs=${QEZ_BENCH_RUNS:-3}
fi
work=${1:-$bench_dir/json/$count}
GOAL_LIST=1.0
[ -x /usr/bin/time ] || { echo "bench: GNU time is missing (scripts/deps.sh bench)" >&2; exit 1; }

bench_build qezx qezpack
qezx="$bench_dir/tools/qezx/qezx"
qezpack="$bench_dir/tools/qezpack"
mkdir -p "$work"
work=$(cd "$work" && pwd)
if [ ! -f "$work/LONG.QEZ" ]; then
  rm -rf "$work/src"
  awk -v n="$count" -v dir="$work/src" 'BEGIN {
    for (i = 0; i < n; i++) {
      d = sprintf("%s/D%03d", dir, i % 40)
      if (i < 40) system("mkdir -p " d)
      f = sprintf("%s/F%04d.TXT", d, int(i / 40))
      print "entry " i > f
      close(f)
    }
  }'
  "$qezpack" -q --no-verify -C "$work/src" "$work/LONG.QEZ"
fi

# rss VAR ARGS...: qezx's largest resident set in KB for one run.
rss() {
  local var=$1; shift
  local kb
  kb=$( { /usr/bin/time -f '%M' "$qezx" "$@" "$work/LONG.QEZ" >/dev/null; } 2>&1 | tail -1) || kb=failed
  printf -v "$var" '%s' "$kb"
}
js=() ls=()
for ((i = 0; i < runs; i++)); do
  rss k --json; js+=("$k")
  rss k --list; ls+=("$k")
done
row json "$(echo "${js[*]}" | median)" list "$(echo "${ls[*]}" | median)" "$GOAL_LIST" \
  "--json of $count entries, max RSS KB"
