#!/usr/bin/env bash
# The compressor against gzip -9, zopfli and jlha (-lh7-), per level, on the
# corpora of this machine: text (Python and Perl library files), ELF
# (shared libraries and programs) and source (C headers of /usr/include),
# each as its files and as the same bytes cut into 26,624-byte files, and
# files compressed already (.gz, .png). Every file is compressed on its
# own, by packbench (the compressor alone, no archive) and by gzip -9 (one
# process for all files, each its own member); zopfli (the iterated parse of
# deflate, 15 iterations) compresses each text piece once, for the sizes;
# jlha packs each corpus of files into one archive. CPU is user + system
# time over all threads; qez and gzip runs alternate, each timing holds
# WORK seconds at least (a quick run is repeated within it), and the medians
# are compared; a row whose runs spread wider than its ratio lies from the
# goal is "undecided". Sizes: the compressed data (a file that would not
# shrink counts as stored, as qezpack and jlha store it; the 18 bytes of
# header and trailer of gzip's and zopfli's files left out). Last, one
# large entry on several threads: the wall time against the CPU time; its
# bytes must be those of one thread; and qezpack on a tree of many files,
# four jobs against one on four cores.
# Rows in the format of bench/lib.sh. Not run by CTest.
# Usage: bench/pack.sh [--quick] [WORKDIR]   (default: build-bench/pack2; the
# corpora are gathered once and kept there)
#   --quick   corpora of 1 MB, levels 3 and 9 (and 10 on text pieces); also
#             QEZ_BENCH_QUICK=1
# QEZ_BENCH_LEVELS (default: every level), QEZ_BENCH_RUNS (default 3),
# QEZ_BENCH_THREADS (default: the cores, at most 8; 0 leaves the large
# entry out), QEZ_BENCH_PACKBENCH (another build's packbench, for figures
# before a change).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/lib.sh"
quick=${QEZ_BENCH_QUICK:-0}
if [ "${1:-}" = --quick ]; then quick=1; shift; fi
work=${1:-$bench_dir/pack2}
if [ "$quick" = 1 ]; then
  work="$work-quick"
  MB=1 WORK=0.1
  levels=${QEZ_BENCH_LEVELS:-"3 9"}
  extraLevels=${QEZ_BENCH_LEVELS:-10}  # on text pieces, against zopfli
else
  MB=6 WORK=0.3
  levels=${QEZ_BENCH_LEVELS:-"1 2 3 4 5 6 7 8 9 10"}
  extraLevels=""
fi
runs=${QEZ_BENCH_RUNS:-3}
cores=$(nproc)
threads=${QEZ_BENCH_THREADS:-$(( cores < 8 ? cores : 8 ))}
WINDOW=26624

# The level that must beat gzip -9 on CPU and size, the level that must stay
# as small as it was, the best level, which must be within 1% of zopfli on
# text; every level on files compressed already: at most 1.5 times gzip
# -9's CPU for no more bytes.
FAST_LEVEL=3
KEPT_LEVEL=9 KEPT_BYTES=0.975
BEST_LEVEL=10 BEST_BYTES=1.010
PACKED_CPU=1.50

for tool in gzip zopfli jlha cmake awk; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing: scripts/deps.sh bench" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "bench: /usr/bin/time is missing" >&2; exit 1; }

bench_build packbench qezbench qezpack qezsfx
packbench=${QEZ_BENCH_PACKBENCH:-$bench_dir/bench/packbench}
qezbench="$bench_dir/bench/qezbench"
qezpack="$bench_dir/tools/qezpack"

# --- The corpora --------------------------------------------------------------
corpora="text-files text-pieces elf-files elf-pieces source-files source-pieces packed-files"
if [ ! -d "$work/packed-files" ]; then
  echo "bench: gathering the corpora in $work" >&2
  rm -rf "$work" && mkdir -p "$work"
  pick "$work/text-files" T "$MB" any < <(shuffled /usr/lib/python3 /usr/lib/python3.* /usr/share/perl /usr/share/perl5 \
    \( -name '*.py' -o -name '*.pm' -o -name '*.pl' \))
  pick "$work/elf-files" E "$MB" elf < <(shuffled /usr/lib/x86_64-linux-gnu /usr/bin -maxdepth 1)
  pick "$work/source-files" S "$MB" any < <(shuffled /usr/include \( -name '*.h' -o -name '*.hpp' \))
  for c in text elf source; do
    mkdir -p "$work/$c-pieces"
    find "$work/$c-files" -type f | LC_ALL=C sort | xargs cat | (cd "$work/$c-pieces" && split -b $WINDOW -a 4 - P)
  done
  pick "$work/packed-files.new" Z "$MB" any < <(shuffled /usr/share /usr/lib \( -name '*.gz' -o -name '*.png' \) -size +4k)
  mv "$work/packed-files.new" "$work/packed-files"
fi
big="$work/big.bin"  # one large entry: text, ELF and source, joined
[ -f "$big" ] || find "$work/text-files" "$work/elf-files" "$work/source-files" -type f | LC_ALL=C sort | xargs cat > "$big"
for c in $corpora; do
  (cd "$work/$c" && find . -type f | LC_ALL=C sort | sed 's|^\./||') > "$work/$c.list"
  sed "s|^|$work/$c/|" "$work/$c.list" > "$work/$c.paths"
done

# stored SIZES: the total of "original packed" lines, a file that would
# not shrink counted as stored.
stored() { awk '{ s += ($2 < $1 ? $2 : $1) } END { print s }' "$1"; }
name() {
  case $1 in
    *-files) echo "${1%-files} files" ;;
    *-pieces) echo "${1%-pieces}, 26,624 B files" ;;
  esac
}

# --- Peers' sizes, once ------------------------------------------------------------
for c in $corpora; do
  [ -s "$work/$c.gzip" ] || while IFS= read -r f; do
    echo "$(stat -c %s "$f") $(( $(gzip -9 -n -c "$f" | wc -c) - 18 ))"
  done < "$work/$c.paths" > "$work/$c.gzip"
done
if [ ! -s "$work/text-pieces.zopfli" ]; then
  echo "bench: zopfli compresses the text pieces once (slow)" >&2
  while IFS= read -r f; do
    echo "$(stat -c %s "$f") $(( $(zopfli -c "$f" | wc -c) - 18 ))"
  done < "$work/text-pieces.paths" > "$work/text-pieces.zopfli"
fi
zopfliBytes=$(awk '{ s += $2 } END { print s }' "$work/text-pieces.zopfli")
for c in text-files elf-files source-files; do
  [ -s "$work/$c.jlha" ] && continue
  rm -f "$work/$c.lzh"
  (cd "$work/$c" && xargs jlha ao7q "$work/$c.lzh" < "$work/$c.list" > /dev/null 2>&1) || true
  "$qezbench" members "$work/$c.lzh" | awk '$1 != "-lhd-" { print $2, $3 }' > "$work/$c.jlha"
  [ "$(wc -l < "$work/$c.jlha")" = "$(wc -l < "$work/$c.list")" ] ||
    echo "bench: jlha's archive of $c does not hold every file" >&2
done

echo "bench: $runs alternating runs per level, each timing at least $WORK s; medians" >&2
# --- Per level ----------------------------------------------------------------------
gzip_all() { xargs -a "$1" -d '\n' gzip -9 -n -c; }
for c in $corpora; do
  gzBytes=$(stored "$work/$c.gzip")
  run_repeated once 1 gzip_all "$work/$c.paths"
  kg=$(repeats "$once_cpu" "$WORK")
  these=$levels
  [ "$c" = text-pieces ] && these="$levels $extraLevels"
  for level in $these; do
    "$packbench" --level="$level" "$work/$c.paths" > "$work/$c.qez$level"
    run_repeated once 1 "$packbench" --level="$level" "$work/$c.paths"
    kq=$(repeats "$once_cpu" "$WORK")
    q=() g=()
    for _ in $(seq "$runs"); do
      run_repeated m "$kq" "$packbench" --level="$level" "$work/$c.paths"; q+=("$m_cpu")
      run_repeated m "$kg" gzip_all "$work/$c.paths"; g+=("$m_cpu")
    done
    qezBytes=$(stored "$work/$c.qez$level")
    cpuGoal="" sizeGoal=""
    if [ "$c" = packed-files ]; then
      cpuGoal=$PACKED_CPU sizeGoal=1.00
    elif [ "$level" = "$FAST_LEVEL" ]; then
      cpuGoal=1.00 sizeGoal=1.00
    elif [ "$level" = "$KEPT_LEVEL" ]; then
      sizeGoal=$KEPT_BYTES
    fi
    row pack "$(echo "${q[*]}" | median)" gzip-9 "$(echo "${g[*]}" | median)" "$cpuGoal" \
      "level $level CPU, $(name "$c")" 2 "$(spread "${q[*]}" "${g[*]}")"
    row pack "$qezBytes" gzip-9 "$gzBytes" "$sizeGoal" "level $level bytes, $(name "$c")" 3
    if [ "$c" = text-pieces ]; then
      row pack "$qezBytes" zopfli "$zopfliBytes" "$([ "$level" = $BEST_LEVEL ] && echo $BEST_BYTES)" \
        "level $level bytes, $(name "$c")" 3
    fi
    if [ -s "$work/$c.jlha" ]; then
      row pack "$qezBytes" jlha "$(awk '{ s += $2 } END { print s }' "$work/$c.jlha")" "" "level $level bytes, $(name "$c")" 3
    fi
  done
done

# --- A tree of many files on four cores ---------------------------------------------------
# qezpack --jobs 4 against --jobs 1, both held to the same four cores, on the
# text, ELF and source corpora, whole and in pieces (level 9, so that one
# job takes a while); the wall time must fall to a third.
if [ "$(nproc)" -ge 4 ] && command -v taskset >/dev/null; then
  four=$(taskset -pc $$ | sed 's/.*: //' | awk -F, '{ n = 0; for (i = 1; i <= NF && n < 4; i++) { split($i, r, "-"); hi = r[2] == "" ? r[1] : r[2]; for (c = r[1]; c <= hi && n < 4; c++) { out = out (n ? "," : "") c; n++ } } print out }')
  one=() many=()
  for _ in $(seq "$runs"); do
    for j in 1 4; do
      run_measured m taskset -c "$four" "$qezpack" --force -q --level=9 --jobs=$j --host --dos-names --name=TREE \
        -C "$work" "$work/tree.j$j" text-files elf-files source-files text-pieces elf-pieces source-pieces
      if [ $j = 1 ]; then one+=("$m_wall"); else many+=("$m_wall"); fi
    done
  done
  cmp -s "$work/tree.j1" "$work/tree.j4" || { echo "bench: qezpack's tree of 4 jobs is not that of 1" >&2; exit 1; }
  row pack "$(echo "${many[*]}" | median)" jobs-1 "$(echo "${one[*]}" | median)" 0.33 \
    "qezpack wall, tree, --jobs 4 / --jobs 1, 4 cores" 2 "$(spread "${many[*]}" "${one[*]}")"
fi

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
  "level $KEPT_LEVEL wall / CPU, $threads threads, one entry" 2 "$(spread "${walls[*]}" "${cpus[*]}")"
if ! cmp -s "$work/big.one.qz" "$work/big.many.qz"; then
  echo "bench: the stream of $threads threads is not that of one thread" >&2
  exit 1
fi
