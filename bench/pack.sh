#!/usr/bin/env bash
# The compressor against gzip -9, zopfli and jlha (-lh7-), per level, on
# two corpora: text (/usr/include headers, joined and cut into 26,624-byte
# files) and a tree of text files and ELF binaries as they are. Every file
# is compressed on its own, by packbench (the compressor alone, no archive)
# and by gzip -9 (one process for all files, each its own member); zopfli
# (the iterated parse of deflate, 15 iterations) compresses each text file
# once, for the sizes; jlha packs the tree into one archive. CPU is user +
# system time over all threads; qez and gzip runs alternate and the medians
# are compared. Sizes: the compressed data (a file that would not shrink
# counts as stored, as qezpack and jlha store it; the 18 bytes of header
# and trailer of gzip's and zopfli's files left out). Last, one large entry
# on several threads: the wall time against the CPU time; its bytes must be
# those of one thread.
# Rows in the format of bench/lib.sh. Not run by CTest.
# Usage: bench/pack.sh [--quick] [WORKDIR]   (default: build-bench/pack; the
# corpora are gathered once and kept there)
#   --quick   corpora of 0.5 MB (text) and 2 MB (tree), levels 3, 9 and 10
#             on text and 3 and 9 on the tree; also QEZ_BENCH_QUICK=1
# QEZ_BENCH_LEVELS (default: every level), QEZ_BENCH_RUNS (default 3),
# QEZ_BENCH_THREADS (default: the cores, at most 8; 0 leaves the large
# entry out), QEZ_BENCH_PACKBENCH (another build's packbench, for figures
# before a change).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/lib.sh"
quick=${QEZ_BENCH_QUICK:-0}
if [ "${1:-}" = --quick ]; then quick=1; shift; fi
work=${1:-$bench_dir/pack}
if [ "$quick" = 1 ]; then
  work="$work-quick"
  TEXT_BYTES=532480 TREE_TEXT_MB=1 TREE_BIN_MB=1
  levels=${QEZ_BENCH_LEVELS:-"3 9 10"}
  treeLevels=${QEZ_BENCH_LEVELS:-"3 9"}
else
  TEXT_BYTES=7999488 TREE_TEXT_MB=8 TREE_BIN_MB=6
  levels=${QEZ_BENCH_LEVELS:-"1 2 3 4 5 6 7 8 9 10"}
  treeLevels=$levels
fi
runs=${QEZ_BENCH_RUNS:-3}
cores=$(nproc)
threads=${QEZ_BENCH_THREADS:-$(( cores < 8 ? cores : 8 ))}
WINDOW=26624

# The level that must match gzip -9 for CPU and size, the level that must
# stay as small as before, and the best level, which must be as small as
# zopfli on text.
FAST_LEVEL=3
KEPT_LEVEL=9
BEST_LEVEL=10
# Level 9's size ÷ gzip -9 before the levels below it were told apart, on
# the corpora of this machine (text, tree; the quick corpora differ).
if [ "$quick" = 1 ]; then KEPT_TEXT=0.969 KEPT_TREE=0.971; else KEPT_TEXT=0.969 KEPT_TREE=0.964; fi

for tool in gzip zopfli jlha cmake awk; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing: scripts/deps.sh bench" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "bench: /usr/bin/time is missing" >&2; exit 1; }

bench_build packbench qezbench
packbench=${QEZ_BENCH_PACKBENCH:-$bench_dir/bench/packbench}
qezbench="$bench_dir/bench/qezbench"

# --- The corpora --------------------------------------------------------------
headers() {
  shuffled /usr/include \( -name '*.h' -o -name '*.hpp' -o -name '*.hh' -o -name '*.def' -o -name '*.inc' \)
}
if [ ! -d "$work/text" ]; then
  echo "bench: gathering the corpora in $work" >&2
  rm -rf "$work/text.new" "$work/tree.new"
  mkdir -p "$work/text.new"
  headers | tr '\n' '\0' | xargs -0 cat 2>/dev/null | head -c $TEXT_BYTES | (cd "$work/text.new" && split -b $WINDOW -a 4 - T) || true
  pick "$work/tree.new/text" T $TREE_TEXT_MB any < <(headers | tac)
  pick "$work/tree.new/bin" B $TREE_BIN_MB elf < <(shuffled /usr/bin /usr/lib -maxdepth 2)
  mv "$work/tree.new" "$work/tree"
  mv "$work/text.new" "$work/text"
fi
big="$work/big.bin"  # one large entry: the whole tree, joined
[ -f "$big" ] || find "$work/tree" -type f | LC_ALL=C sort | xargs cat > "$big"
for c in text tree; do
  (cd "$work/$c" && find . -type f | LC_ALL=C sort | sed 's|^\./||') > "$work/$c.list"
  sed "s|^|$work/$c/|" "$work/$c.list" > "$work/$c.paths"
done

# stored SIZES: the total of "original packed" lines, a file that would
# not shrink counted as stored.
stored() { awk '{ s += ($2 < $1 ? $2 : $1) } END { print s }' "$1"; }
# The two names of a level's corpus in the rows.
name() { [ "$1" = text ] && echo "text, 26,624-byte files" || echo "tree of text and ELF"; }

# --- Peers' sizes, once ------------------------------------------------------------
for c in text tree; do
  [ -s "$work/$c.gzip" ] || while IFS= read -r f; do
    echo "$(stat -c %s "$f") $(( $(gzip -9 -n -c "$f" | wc -c) - 18 ))"
  done < "$work/$c.paths" > "$work/$c.gzip"
done
if [ ! -s "$work/text.zopfli" ]; then
  echo "bench: zopfli compresses the text files once (slow)" >&2
  while IFS= read -r f; do
    echo "$(stat -c %s "$f") $(( $(zopfli -c "$f" | wc -c) - 18 ))"
  done < "$work/text.paths" > "$work/text.zopfli"
fi
zopfliBytes=$(awk '{ s += $2 } END { print s }' "$work/text.zopfli")
if [ ! -s "$work/tree.jlha" ]; then
  rm -f "$work/tree.lzh"
  (cd "$work/tree" && xargs jlha ao7q "$work/tree.lzh" < "$work/tree.list" > /dev/null 2>&1) || true
  "$qezbench" members "$work/tree.lzh" | awk '$1 != "-lhd-" { print $2, $3 }' > "$work/tree.jlha"
fi
jlhaBytes=$(awk '{ s += $2 } END { print s }' "$work/tree.jlha")
[ "$(wc -l < "$work/tree.jlha")" = "$(wc -l < "$work/tree.list")" ] ||
  echo "bench: jlha's archive does not hold every file of the tree" >&2

echo "bench: $runs alternating runs per level on $(wc -l < "$work/text.list") text files and a tree of $(wc -l < "$work/tree.list") files; medians" >&2
# --- Per level ----------------------------------------------------------------------
for c in text tree; do
  gzBytes=$(awk '{ s += $2 } END { print s }' "$work/$c.gzip")
  for level in $([ $c = text ] && echo "$levels" || echo "$treeLevels"); do
    q=() g=()
    for _ in $(seq "$runs"); do
      run_measured m "$packbench" --level="$level" "$work/$c.paths"; q+=("$m_cpu")
      run_measured m xargs -a "$work/$c.paths" -d '\n' gzip -9 -n -c; g+=("$m_cpu")
    done
    "$packbench" --level="$level" "$work/$c.paths" > "$work/$c.qez$level"
    qezBytes=$(stored "$work/$c.qez$level")
    cpuGoal=""; sizeGoal=""
    [ "$level" = "$FAST_LEVEL" ] && { cpuGoal=1.00; sizeGoal=1.00; }
    [ "$level" = "$KEPT_LEVEL" ] && sizeGoal=$([ $c = text ] && echo $KEPT_TEXT || echo $KEPT_TREE)
    row pack "$(echo "${q[*]}" | median)" gzip-9 "$(echo "${g[*]}" | median)" "$cpuGoal" "level $level CPU, $(name $c)"
    row pack "$qezBytes" gzip-9 "$gzBytes" "$sizeGoal" "level $level bytes, $(name $c)" 3
    [ $c = text ] && row pack "$qezBytes" zopfli "$zopfliBytes" "$([ "$level" = $BEST_LEVEL ] && echo 1.000)" \
      "level $level bytes, $(name $c)" 3
    [ $c = tree ] && row pack "$qezBytes" jlha "$jlhaBytes" "" "level $level bytes, $(name $c)" 3
  done
done

# --- One large entry on several threads ------------------------------------------------
[ "$threads" -gt 0 ] || exit 0
echo "$big" > "$work/big.paths"
"$packbench" --level=$KEPT_LEVEL --out="$work/big.one.qz" "$work/big.paths" > /dev/null
cpus=() walls=()
for _ in $(seq "$runs"); do
  run_measured m "$packbench" --level=$KEPT_LEVEL --threads="$threads" "$work/big.paths"
  cpus+=("$m_cpu"); walls+=("$m_wall")
done
"$packbench" --level=$KEPT_LEVEL --threads="$threads" --out="$work/big.many.qz" "$work/big.paths" > /dev/null
threadGoal=""
[ "$threads" -ge 4 ] && threadGoal=0.50
row pack "$(echo "${walls[*]}" | median)" cpu "$(echo "${cpus[*]}" | median)" "$threadGoal" \
  "level $KEPT_LEVEL wall / CPU, $threads threads, one entry"
if ! cmp -s "$work/big.one.qz" "$work/big.many.qz"; then
  echo "bench: the stream of $threads threads is not that of one thread" >&2
  exit 1
fi
