#!/usr/bin/env bash
# The compressor against gzip -9 and jlha (-lh7-), per level, on two
# corpora: text (/usr/include headers, joined and cut into 26,624-byte
# files) and a tree of text files and ELF binaries as they are. Every file
# is compressed on its own, by packbench (the compressor alone, no archive)
# and by gzip -9 (one process for all files, each its own member); jlha
# packs the tree into one archive. CPU is user + system time over all
# threads; qez and gzip runs alternate and the medians are compared.
# Sizes: the compressed data (a file that would not shrink counts as
# stored, as qezpack and jlha store it; gzip's 18 bytes of header and
# trailer left out). Last, one large entry on several threads: the wall
# time against the CPU time, and the bytes against one thread.
# Not run by CTest.
# Usage: bench/pack.sh [WORKDIR]   (default: build-bench/pack; the corpora
# are gathered once and kept there)
# QEZ_BENCH_LEVELS (default "1 2 3 5 9 10"), QEZ_BENCH_RUNS (default 3),
# QEZ_BENCH_THREADS (default: the cores, at most 8; 0 leaves the large
# entry out), QEZ_BENCH_PACKBENCH (another build's packbench, for figures
# before a change).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/lib.sh"
build="$top/build-bench"
work=${1:-$build/pack}
levels=${QEZ_BENCH_LEVELS:-"1 2 3 5 9 10"}
runs=${QEZ_BENCH_RUNS:-3}
cores=$(nproc)
threads=${QEZ_BENCH_THREADS:-$(( cores < 8 ? cores : 8 ))}
WINDOW=26624

# The level that must match gzip -9 for CPU and size, the level that must
# stay as small as before, and the best level.
FAST_LEVEL=3
KEPT_LEVEL=9
BEST_LEVEL=10
# Level 9's size ÷ gzip -9 before the fast levels came (text, tree).
KEPT_TEXT=0.9674
KEPT_TREE=0.9678

for tool in gzip jlha cmake awk; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing: scripts/deps.sh bench" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "bench: /usr/bin/time is missing" >&2; exit 1; }

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQEZ_TESTS=OFF >/dev/null
cmake --build "$build" -j8 --target packbench qezbench >/dev/null
packbench=${QEZ_BENCH_PACKBENCH:-$build/bench/packbench}
qezbench="$build/bench/qezbench"

# --- The corpora --------------------------------------------------------------
headers() {
  shuffled /usr/include \( -name '*.h' -o -name '*.hpp' -o -name '*.hh' -o -name '*.def' -o -name '*.inc' \)
}
if [ ! -d "$work/text" ]; then
  echo "bench: gathering the corpora in $work" >&2
  mkdir -p "$work/text.new"
  headers | tr '\n' '\0' | xargs -0 cat 2>/dev/null | head -c 8000000 | (cd "$work/text.new" && split -b $WINDOW -a 4 - T) || true
  pick "$work/tree.new/text" T 8 any < <(headers | tac)
  pick "$work/tree.new/bin" B 6 elf < <(shuffled /usr/bin /usr/lib -maxdepth 2)
  mv "$work/tree.new" "$work/tree"
  mv "$work/text.new" "$work/text"
fi
big="$work/big.bin"  # one large entry: the whole tree, joined
[ -f "$big" ] || find "$work/tree" -type f | LC_ALL=C sort | xargs cat > "$big"
for c in text tree; do
  (cd "$work/$c" && find . -type f | LC_ALL=C sort | sed 's|^\./||') > "$work/$c.list"
  sed "s|^|$work/$c/|" "$work/$c.list" > "$work/$c.paths"
  # The timed runs go through the files three times: the clock ticks in
  # hundredths of a second.
  cat "$work/$c.paths" "$work/$c.paths" "$work/$c.paths" > "$work/$c.timed"
done

# --- Helpers ----------------------------------------------------------------------
calc() { awk "BEGIN { printf \"%.${2:-4}f\", $1 }"; }
# cpu OUT COMMAND...: runs the command, output discarded; prints user + system seconds.
cpu() {
  local t=$work/time.txt
  /usr/bin/time -f '%U %S %e' -o "$t" "$@" > /dev/null
  awk '{ printf "%.3f\n", $1 + $2 }' "$t"
}
wall() { awk '{ print $3 }' "$work/time.txt"; }
# row TARGET MEASURE QEZ PEER PEERVALUE RATIO GOAL: one line of the table;
# GOAL "-" for a figure without a target.
row() {
  local verdict=""
  if [ "$7" != "-" ]; then
    if [ "$(calc "$6 <= $7" 0)" = 1 ]; then verdict=met; else verdict="NOT MET"; fi
  fi
  printf '%-22s %-26s qez=%-10s %s=%-10s ratio=%-7s goal=%-8s %s\n' "$1" "$2" "$3" "$4" "$5" "$6" \
    "$([ "$7" = - ] && echo - || echo "<= $7")" "$verdict"
}
# stored SIZES: the total of "original packed" lines, a file that would
# not shrink counted as stored.
stored() { awk '{ s += ($2 < $1 ? $2 : $1) } END { print s }' "$1"; }

# --- Peers' sizes, once ------------------------------------------------------------
for c in text tree; do
  [ -s "$work/$c.gzip" ] || while IFS= read -r f; do
    echo "$(stat -c %s "$f") $(( $(gzip -9 -n -c "$f" | wc -c) - 18 ))"
  done < "$work/$c.paths" > "$work/$c.gzip"
done
rm -f "$work/tree.lzh"
(cd "$work/tree" && xargs jlha ao7q "$work/tree.lzh" < "$work/tree.list" > /dev/null 2>&1) || true
"$qezbench" members "$work/tree.lzh" | awk '$1 != "-lhd-" { print $2, $3 }' > "$work/tree.jlha"
jlhaBytes=$(awk '{ s += $2 } END { print s }' "$work/tree.jlha")
[ "$(wc -l < "$work/tree.jlha")" = "$(wc -l < "$work/tree.list")" ] ||
  echo "bench: jlha's archive does not hold every file of the tree" >&2

echo "bench: $runs alternating runs per level on $(wc -l < "$work/text.list") text files and a tree of $(wc -l < "$work/tree.list") files; medians" >&2
echo
# --- Per level ----------------------------------------------------------------------
for c in text tree; do
  gzBytes=$(awk '{ s += $2 } END { print s }' "$work/$c.gzip")
  for level in $levels; do
    : > "$work/qez.cpu"
    : > "$work/gz.cpu"
    for _ in $(seq "$runs"); do
      cpu "$packbench" --level="$level" "$work/$c.timed" >> "$work/qez.cpu"
      cpu xargs gzip -9 -n -c < "$work/$c.timed" >> "$work/gz.cpu"
    done
    "$packbench" --level="$level" "$work/$c.paths" > "$work/$c.qez$level"
    qezCpu=$(median < "$work/qez.cpu")
    gzCpu=$(median < "$work/gz.cpu")
    qezBytes=$(stored "$work/$c.qez$level")
    cpuGoal=-; sizeGoal=-
    [ "$level" = "$FAST_LEVEL" ] && { cpuGoal=1.00; sizeGoal=1.00; }
    [ "$level" = "$KEPT_LEVEL" ] && sizeGoal=$([ $c = text ] && echo $KEPT_TEXT || echo $KEPT_TREE)
    [ "$level" = "$BEST_LEVEL" ] && [ $c = text ] && sizeGoal=0.97
    row "pack $c L$level" "CPU / gzip -9" "${qezCpu}s" "gzip-9" "${gzCpu}s" "$(calc "$qezCpu / $gzCpu" 3)" $cpuGoal
    row "pack $c L$level" "size / gzip -9 per file" "$qezBytes" "gzip-9" "$gzBytes" "$(calc "$qezBytes / $gzBytes" 4)" $sizeGoal
    [ $c = tree ] &&
      row "pack $c L$level" "size / jlha -lh7-" "$qezBytes" "jlha" "$jlhaBytes" "$(calc "$qezBytes / $jlhaBytes" 4)" -
  done
done

# --- One large entry on several threads ------------------------------------------------
[ "$threads" -gt 0 ] || exit 0
echo "$big" > "$work/big.paths"
"$packbench" --level=$KEPT_LEVEL --out="$work/big.one.qz" "$work/big.paths" > "$work/big.one"
: > "$work/big.cpu"; : > "$work/big.wall"
for _ in $(seq "$runs"); do
  cpu "$packbench" --level=$KEPT_LEVEL --threads="$threads" "$work/big.paths" >> "$work/big.cpu"
  wall >> "$work/big.wall"
done
"$packbench" --level=$KEPT_LEVEL --threads="$threads" --out="$work/big.many.qz" "$work/big.paths" > "$work/big.many"
bigCpu=$(median < "$work/big.cpu")
bigWall=$(median < "$work/big.wall")
threadGoal=-
[ "$threads" -ge 4 ] && threadGoal=0.50
row "pack entry L$KEPT_LEVEL" "wall / CPU, $threads threads" "${bigWall}s" "cpu" "${bigCpu}s" "$(calc "$bigWall / $bigCpu" 3)" $threadGoal
differ=$(cmp -l "$work/big.one.qz" "$work/big.many.qz" 2>/dev/null | wc -l || true)
cmp -s "$work/big.one.qz" "$work/big.many.qz" || [ "$differ" -gt 0 ] || differ=1  # sizes differ
row "pack entry L$KEPT_LEVEL" "bytes unlike 1 thread" "$(awk '{ print $2 }' "$work/big.many")" "one" \
  "$(awk '{ print $2 }' "$work/big.one")" "$differ" 0
