#!/usr/bin/env bash
# Extraction of many files: the module's -y into an empty folder against
# tar -xzf and unzip -q of the same files, on two trees: 50,000 tiny files
# in one folder, and a nested tree of 10,240 small text files (4 levels).
# CPU is user + system time of the process and the children it waited for
# (tar's gzip); wall is the elapsed time. Each ratio is the module's median
# over the peer's median, the runs alternating. The module's console text
# goes to a file, as it would from a script. Rows in the format of
# bench/ratios.sh. Not run by CTest.
# Usage: bench/extract.sh [--quick] [WORKDIR]   (default: build-bench/extract)
#   --quick                 a tenth of the files, 3 runs (also QEZ_BENCH_QUICK=1,
#                           as bench/ratios.sh --quick passes it)
#   QEZ_BENCH_RUNS=n        runs of each program (default 7)
#   QEZ_BENCH_MODULE=path   times another build of the module
#   QEZ_BENCH_BASELINE=path also times that build, as "before"
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/lib.sh"
quick=${QEZ_BENCH_QUICK:-0}
if [ "${1:-}" = --quick ]; then quick=1; shift; fi
build="$top/build-bench"
work=${1:-$build/extract}
runs=${QEZ_BENCH_RUNS:-7}
flat=50000 top_dirs=16 sub_dirs=8 per_dir=80
if [ "$quick" = 1 ]; then
  flat=5000 top_dirs=4 sub_dirs=4 per_dir=64
  runs=${QEZ_BENCH_RUNS:-3}
fi
GOAL_TAR=1.0

for tool in tar gzip zip unzip cmake awk; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (scripts/deps.sh bench)" >&2; exit 1; }
done

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQEZ_TESTS=OFF >/dev/null
cmake --build "$build" -j4 --target qezsfx qezpack >/dev/null
module=${QEZ_BENCH_MODULE:-$build/qezsfx}
baseline=${QEZ_BENCH_BASELINE:-}
qezpack="$build/tools/qezpack"

mkdir -p "$work"
work=$(cd "$work" && pwd)

# --- The trees, made once and kept ---------------------------------------
# Tiny files: a line or a few, 20 to 300 bytes. Nested files: text of a few
# hundred bytes to 4 KB, each a little different.
make_flat() {
  local dir=$1
  [ -f "$dir.done" ] && return 0
  rm -rf "$dir" && mkdir -p "$dir"
  awk -v n="$flat" -v dir="$dir" 'BEGIN {
    for (i = 0; i < n; i++) {
      f = sprintf("%s/F%05d.TXT", dir, i)
      lines = 1 + (i * 7) % 9
      for (k = 0; k < lines; k++)
        printf "file %d line %d: the window is also the output buffer\n", i, k > f
      close(f)
    }
  }'
  touch "$dir.done"
}
make_nested() {
  local dir=$1
  [ -f "$dir.done" ] && return 0
  rm -rf "$dir" && mkdir -p "$dir"
  awk -v a="$top_dirs" -v b="$sub_dirs" -v n="$per_dir" -v dir="$dir" 'BEGIN {
    for (i = 0; i < a; i++)
      for (j = 0; j < b; j++) {
        d = sprintf("%s/PART%02d/SUB%02d/DOCS", dir, i, j)
        system("mkdir -p " d)
        for (k = 0; k < n; k++) {
          f = sprintf("%s/N%03d.TXT", d, k)
          lines = 4 + (i * 31 + j * 7 + k) % 60
          for (l = 0; l < lines; l++)
            printf "part %d sub %d file %d line %d: entries are read strictly forward, one header at a time\n", i, j, k, l > f
          close(f)
        }
      }
  }'
  touch "$dir.done"
}

# cpu_wall VAR-CPU VAR-WALL COMMAND...: one run in the folder out (emptied
# first); console text to a file.
measure() {
  local cpu_var=$1 wall_var=$2; shift 2
  rm -rf "$work/out" && mkdir "$work/out"
  local t
  t=$( { TIMEFORMAT='%3R %3U %3S'; time (cd "$work/out" && "$@" >"$work/console.txt" 2>&1 </dev/null); } 2>&1 ) ||
    { printf -v "$cpu_var" failed; printf -v "$wall_var" failed; return 0; }
  printf -v "$cpu_var" '%s' "$(awk -v t="$t" 'BEGIN { split(t, a, " "); printf "%.3f", a[2] + a[3] }')"
  printf -v "$wall_var" '%s' "$(awk -v t="$t" 'BEGIN { split(t, a, " "); printf "%.3f", a[1] }')"
}

# Checks that an extraction made every file of the tree, byte for byte.
check() {
  if ! diff -r "$1" "$work/out" >/dev/null; then
    echo "bench: $2 did not extract the tree exactly" >&2
    exit 1
  fi
}

for shape in flat nested; do
  src="$work/$shape"
  "make_$shape" "$src"
  count=$(find "$src" -type f | wc -l)
  # Archives of the same files, each as its tool writes them by default.
  installer="$work/$shape-installer"
  "$qezpack" --sfx "$module" -C "$src" "$installer"
  [ -f "$work/$shape.tar.gz" ] || tar -C "$src" -czf "$work/$shape.tar.gz" .
  [ -f "$work/$shape.zip" ] || (cd "$src" && zip -qr "$work/$shape.zip" .)
  before_installer=""
  if [ -n "$baseline" ]; then
    before_installer="$work/$shape-before-installer"
    "$qezpack" --sfx "$baseline" -C "$src" "$before_installer"
  fi

  measure c w "$installer" -y; check "$src" module
  measure c w tar -xzf "$work/$shape.tar.gz"; check "$src" tar
  measure c w unzip -q "$work/$shape.zip"; check "$src" unzip

  qc=() qw=() tc=() tw=() uc=() uw=() bc=() bw=()
  for ((i = 0; i < runs; i++)); do
    measure c w "$installer" -y; qc+=("$c"); qw+=("$w")
    measure c w tar -xzf "$work/$shape.tar.gz"; tc+=("$c"); tw+=("$w")
    measure c w unzip -q "$work/$shape.zip"; uc+=("$c"); uw+=("$w")
    if [ -n "$before_installer" ]; then
      measure c w "$before_installer" -y; bc+=("$c"); bw+=("$w")
    fi
  done
  label="$shape, $count files"
  mqc=$(echo "${qc[*]}" | median) mqw=$(echo "${qw[*]}" | median)
  row extract "$mqc" tar "$(echo "${tc[*]}" | median)" "$GOAL_TAR" "$label, CPU"
  row extract "$mqw" tar "$(echo "${tw[*]}" | median)" "$GOAL_TAR" "$label, wall"
  row extract "$mqc" unzip "$(echo "${uc[*]}" | median)" "" "$label, CPU"
  row extract "$mqw" unzip "$(echo "${uw[*]}" | median)" "" "$label, wall"
  if [ -n "$before_installer" ]; then
    mbc=$(echo "${bc[*]}" | median) mbw=$(echo "${bw[*]}" | median)
    row extract "$mbc" tar "$(echo "${tc[*]}" | median)" "$GOAL_TAR" "$label, CPU (before)"
    row extract "$mbw" tar "$(echo "${tw[*]}" | median)" "$GOAL_TAR" "$label, wall (before)"
    row extract "$mqc" before "$mbc" "" "$label, CPU after/before"
  fi
done
rm -rf "$work/out"
