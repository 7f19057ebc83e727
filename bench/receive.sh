#!/usr/bin/env bash
# Checking a collection of installers as a receiver does: qezx --test over
# 500 small DOS installers, one process, against unzip -tqq over 500 zip
# files of the same contents (unzip given the archives as one wildcard, one
# process too). CPU is user + system time; the runs alternate; each ratio
# is qezx's median over unzip's. Rows in the format of bench/ratios.sh. Not
# run by CTest.
# Usage: bench/receive.sh [--quick] [WORKDIR]   (default: build-bench/receive/500)
#   --quick             50 installers, 3 runs (also QEZ_BENCH_QUICK=1)
#   QEZ_BENCH_RUNS=n    runs of each program (default 9)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/lib.sh"
quick=${QEZ_BENCH_QUICK:-0}
if [ "${1:-}" = --quick ]; then quick=1; shift; fi
build="$top/build-bench"
runs=${QEZ_BENCH_RUNS:-9}
count=500
if [ "$quick" = 1 ]; then
  count=50
  runs=${QEZ_BENCH_RUNS:-3}
fi
work=${1:-$build/receive/$count}
GOAL_UNZIP=1.0

for tool in zip unzip cmake awk; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (scripts/deps.sh bench)" >&2; exit 1; }
done

bench_build qezx qezpack qezsfx
bench_build qezsfx-exe 2>/dev/null || true   # the DOS build, when it can be made
qezx="$build/tools/qezx/qezx"
qezpack="$build/tools/qezpack"
module="$build/QEZSFX.EXE"
[ -f "$module" ] || module="$build/qezsfx"   # no DOS build here: the Linux module

mkdir -p "$work"
work=$(cd "$work" && pwd)

# --- The collection, made once and kept -------------------------------------
# Installer i holds 2 to 6 text files of a few hundred bytes to 4 KB, one of
# them in a folder; the zip file i holds the same files.
if [ ! -f "$work/made" ]; then
  rm -rf "$work/src" "$work/installers" "$work/zips"
  mkdir -p "$work/src" "$work/installers" "$work/zips"
  for ((i = 0; i < count; i++)); do
    src="$work/src/$i"
    mkdir -p "$src/DOCS"
    awk -v i="$i" -v dir="$src" 'BEGIN {
      files = 2 + i % 5
      for (k = 0; k < files; k++) {
        f = sprintf(k == 0 ? "%s/DOCS/README.TXT" : "%s/FILE%d.TXT", dir, k)
        lines = 5 + (i * 13 + k * 7) % 60
        for (l = 0; l < lines; l++)
          printf "installer %d file %d line %d: each entry is tested against its CRC-32\n", i, k, l > f
        close(f)
      }
    }'
    name=$(printf 'SETUP%03d' "$i")
    "$qezpack" -q --no-verify --sfx "$module" -C "$src" "$work/installers/$name.EXE"
    (cd "$src" && zip -qr "$work/zips/$name.zip" .)
  done
  touch "$work/made"
fi

# measure VAR COMMAND...: CPU seconds of one run; console text to a file.
measure() {
  local var=$1; shift
  local t
  t=$( { TIMEFORMAT='%3U %3S'; time ("$@" >"$work/console.txt" 2>&1 </dev/null); } 2>&1 ) ||
    { printf -v "$var" failed; return 0; }
  printf -v "$var" '%s' "$(awk -v t="$t" 'BEGIN { split(t, a, " "); printf "%.3f", a[1] + a[2] }')"
}

installers=("$work"/installers/*.EXE)
run_qezx() { "$qezx" --test --quiet "${installers[@]}"; }
run_unzip() { unzip -tqq "$work/zips/*.zip"; }

# Both must pass every file before they are timed.
run_qezx >/dev/null || { echo "bench: qezx --test failed on the collection" >&2; exit 1; }
run_unzip >/dev/null || { echo "bench: unzip -tqq failed on the collection" >&2; exit 1; }

qc=() uc=()
for ((i = 0; i < runs; i++)); do
  measure c run_qezx; qc+=("$c")
  measure c run_unzip; uc+=("$c")
done
row receive "$(echo "${qc[*]}" | median)" unzip "$(echo "${uc[*]}" | median)" "$GOAL_UNZIP" \
  "test $count installers in one run, CPU"
