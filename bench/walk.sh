#!/usr/bin/env bash
# Walks stored archives of 1,000 and 10,000 entries with the module: list,
# test, a selection that passes every entry over, and an extraction with -y
# into an empty folder. The goals: the memory does not grow with the
# entries (peak resident size of 10,000 entries within 10% of 1,000), and
# the extraction does not slow down with the files already in the folder
# (CPU per entry of 10,000 entries within 25% of 1,000; a start-up cost
# counts in the smaller run only). The other runs' CPU per entry informs.
# Medians of alternating runs. Rows in the format of bench/lib.sh. Not run
# by CTest.
# Usage: bench/walk.sh [--quick]   (also QEZ_BENCH_QUICK=1: 3 runs, not 7)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/lib.sh"
quick=${QEZ_BENCH_QUICK:-0}
if [ "${1:-}" = --quick ]; then quick=1; shift; fi
if [ "$quick" = 1 ]; then runs=3; else runs=7; fi
SMALL=1000 LARGE=10000
GOAL_RSS=1.10 GOAL_EXTRACT=1.25

[ -x /usr/bin/time ] || { echo "bench: /usr/bin/time is missing" >&2; exit 1; }
bench_build qezsfx qezpack
module="$bench_dir/qezsfx"
qezpack="$bench_dir/tools/qezpack"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for n in $SMALL $LARGE; do
  mkdir -p "$work/files$n"
  for ((i = 0; i < n; i++)); do
    printf 'entry %d of a stored archive\n' "$i" > "$work/files$n/F$i.TXT"
  done
  "$qezpack" -q --no-verify --method 0 --sfx "$module" -C "$work/files$n" "$work/walk$n"
done

# walk N RUN...: one run of the module on the archive of N entries in the
# folder out, emptied first; sets cpu and rss.
walk() {
  local n=$1; shift
  rm -rf "$work/out" && mkdir "$work/out"
  run_measured w bash -c 'cd "$1" && shift && exec "$@"' - "$work/out" "$work/walk$n" "$@"
  # shellcheck disable=SC2154  # run_measured sets them
  cpu=$w_cpu rss=$w_rss
}

# The first extraction of each is checked: every entry became a file.
for n in $SMALL $LARGE; do
  walk "$n" -y
  made=$(find "$work/out" -type f | wc -l)
  [ "$made" -eq "$n" ] || { echo "bench: the extraction made $made of $n files" >&2; exit 1; }
done

for run in "-l" "-t" "-yx NOMATCH.*" "-y"; do
  sc=() sr=() lc=() lr=()
  for _ in $(seq $runs); do
    # shellcheck disable=SC2086
    walk $SMALL $run; sc+=("$cpu"); sr+=("$rss")
    # shellcheck disable=SC2086
    walk $LARGE $run; lc+=("$cpu"); lr+=("$rss")
  done
  smallCpu=$(echo "${sc[*]}" | median) largeCpu=$(echo "${lc[*]}" | median)
  # CPU per 1,000 entries of the large run against the small run's.
  perThousand=$(awk -v c="$largeCpu" -v n=$LARGE -v s=$SMALL 'BEGIN { if (c == "failed") print c; else printf "%.3f", c * s / n }')
  row walk "$(echo "${lr[*]}" | median)" small "$(echo "${sr[*]}" | median)" "$GOAL_RSS" \
    "${run%% *}, peak KB, 10,000 / 1,000 entries"
  row walk "$perThousand" small "$smallCpu" "$([ "$run" = -y ] && echo $GOAL_EXTRACT)" \
    "${run%% *}, CPU per 1,000 entries, 10,000 / 1,000"
done
