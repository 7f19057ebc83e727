#!/usr/bin/env bash
# Extraction of many files: the module's -y into an empty folder against
# tar -xzf and unzip -q of the same files, on two trees: 30,000 tiny files
# in one folder, and a nested tree of small text files in 976 folders
# (three levels, eight files a folder). Then the module built without
# inotify (QEZ_HOST_INOTIFY off) against the module with it, on 20,000
# tiny files in one folder and on the nested tree. CPU is user + system
# time of the process and the children it waited for (tar's gzip); wall is
# the elapsed time. Each ratio is the module's median over the peer's
# median, the runs alternating. Beside each tree a row of system calls per
# file (strace -c -f, one run each, outside the timed runs). The module's
# console text goes to a file, as it would from a script. Rows in the
# format of bench/lib.sh's row. Not run by CTest.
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
build_off="$top/build-bench-noinotify"
work=${1:-$build/extract}
runs=${QEZ_BENCH_RUNS:-7}
flat=30000 flat_off=20000 top_dirs=16 sub_dirs=12 leaf_dirs=4 per_dir=8
if [ "$quick" = 1 ]; then
  flat=3000 flat_off=2000 top_dirs=4 sub_dirs=6 leaf_dirs=4 per_dir=8
  runs=${QEZ_BENCH_RUNS:-3}
fi
GOAL_TAR_CPU=1.0 GOAL_TAR_WALL=1.15 GOAL_NESTED=1.0 GOAL_OFF=1.5

for tool in tar gzip zip unzip cmake awk; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (scripts/deps.sh bench)" >&2; exit 1; }
done

bench_build qezsfx qezpack
bench_build_in "$build_off" -DQEZ_HOST_INOTIFY=OFF -- qezsfx
module=${QEZ_BENCH_MODULE:-$build/qezsfx}
module_off=$build_off/qezsfx
baseline=${QEZ_BENCH_BASELINE:-}
qezpack="$build/tools/qezpack"

mkdir -p "$work"
work=$(cd "$work" && pwd)

# --- The trees, made once and kept ---------------------------------------
# Tiny files: a line or a few, 20 to 300 bytes. Nested files: text of a few
# hundred bytes to 4 KB, each a little different.
make_flat() {
  local dir=$1 n=$2
  [ -f "$dir.done" ] && return 0
  rm -rf "$dir" && mkdir -p "$dir"
  awk -v n="$n" -v dir="$dir" 'BEGIN {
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
  awk -v a="$top_dirs" -v b="$sub_dirs" -v c="$leaf_dirs" -v n="$per_dir" -v dir="$dir" 'BEGIN {
    split("DOCS MAN EXAMPLES LOCALE", leaf, " ")
    for (i = 0; i < a; i++)
      for (j = 0; j < b; j++)
        for (m = 1; m <= c; m++) {
          d = sprintf("%s/PART%02d/SUB%02d/%s", dir, i, j, leaf[m])
          system("mkdir -p " d)
          for (k = 0; k < n; k++) {
            f = sprintf("%s/N%03d.TXT", d, k)
            lines = 4 + (i * 31 + j * 7 + m * 3 + k) % 60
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

# calls VAR FILES COMMAND...: system calls per file of one run (strace -c
# -f, children included), or "failed" without strace.
calls() {
  local var=$1 files=$2; shift 2
  rm -rf "$work/out" && mkdir "$work/out"
  local total=failed
  if command -v strace >/dev/null &&
     (cd "$work/out" && strace -f -c -o "$work/strace.txt" "$@" >"$work/console.txt" 2>&1 </dev/null); then
    total=$(awk -v n="$files" '$NF == "total" { printf "%.1f", $(NF - 2) / n }' "$work/strace.txt")
  fi
  printf -v "$var" '%s' "${total:-failed}"
}

for shape in flat nested; do
  src="$work/$shape"
  if [ "$shape" = flat ]; then make_flat "$src" "$flat"; else make_nested "$src"; fi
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
  calls qcalls "$count" "$installer" -y
  calls tcalls "$count" tar -xzf "$work/$shape.tar.gz"
  label="$shape, $count files"
  if [ "$shape" = flat ]; then goal_cpu=$GOAL_TAR_CPU goal_wall=$GOAL_TAR_WALL; else goal_cpu=$GOAL_NESTED goal_wall=$GOAL_NESTED; fi
  mqc=$(echo "${qc[*]}" | median) mqw=$(echo "${qw[*]}" | median)
  row extract "$mqc" tar "$(echo "${tc[*]}" | median)" "$goal_cpu" "$label, CPU" 2 "$(spread "${qc[*]}" "${tc[*]}")"
  row extract "$mqw" tar "$(echo "${tw[*]}" | median)" "$goal_wall" "$label, wall" 2 "$(spread "${qw[*]}" "${tw[*]}")"
  row extract "$qcalls" tar "$tcalls" "" "$label, system calls per file"
  row extract "$mqc" unzip "$(echo "${uc[*]}" | median)" "" "$label, CPU"
  row extract "$mqw" unzip "$(echo "${uw[*]}" | median)" "" "$label, wall"
  if [ -n "$before_installer" ]; then
    mbc=$(echo "${bc[*]}" | median) mbw=$(echo "${bw[*]}" | median)
    row extract "$mbc" tar "$(echo "${tc[*]}" | median)" "$goal_cpu" "$label, CPU (before)" 2 "$(spread "${bc[*]}" "${tc[*]}")"
    row extract "$mbw" tar "$(echo "${tw[*]}" | median)" "$goal_wall" "$label, wall (before)" 2 "$(spread "${bw[*]}" "${tw[*]}")"
    row extract "$mqc" before "$mbc" "" "$label, CPU after/before"
  fi
done

# --- Without inotify: the module built without it against the one with it.
for shape in flat-off nested; do
  src="$work/$shape"
  [ "$shape" = flat-off ] && make_flat "$src" "$flat_off"
  count=$(find "$src" -type f | wc -l)
  on="$work/$shape-on-installer" off="$work/$shape-off-installer"
  "$qezpack" --sfx "$module" -C "$src" "$on"
  "$qezpack" --sfx "$module_off" -C "$src" "$off"
  measure c w "$off" -y; check "$src" "module without inotify"
  fc=() fw=() nc=() nw=()
  for ((i = 0; i < runs; i++)); do
    measure c w "$off" -y; fc+=("$c"); fw+=("$w")
    measure c w "$on" -y; nc+=("$c"); nw+=("$w")
  done
  calls ocalls "$count" "$off" -y
  calls icalls "$count" "$on" -y
  label="${shape%-off}, $count files, inotify off"
  # The goal is the one folder's; the nested tree's rows have none.
  goal=""; [ "$shape" = flat-off ] && goal=$GOAL_OFF
  row extract "$(echo "${fc[*]}" | median)" on "$(echo "${nc[*]}" | median)" "$goal" "$label, CPU" 2 "$(spread "${fc[*]}" "${nc[*]}")"
  row extract "$(echo "${fw[*]}" | median)" on "$(echo "${nw[*]}" | median)" "$goal" "$label, wall" 2 "$(spread "${fw[*]}" "${nw[*]}")"
  row extract "$ocalls" on "$icalls" "" "$label, system calls per file"
done
rm -rf "$work/out"
