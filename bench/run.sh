#!/usr/bin/env bash
# The compressed format on real data found on this machine (text, ELF
# binaries and files that are compressed already): the sizes that qezpack,
# gzip -9 and jlha's "-lh7-" make of it (the whole corpus, and the files of
# at most 26,624 bytes, the window), the CPU of packing it, and the CPU of
# testing it with the module's -t against lhasa t of the identical streams
# wrapped as "-lh7-" and gzip -d of the .gz files. Sizes leave headers out:
# qezpack and jlha store a file that would not shrink; gzip's data is its
# .gz file less 18 bytes. CPU is user + system time, medians of alternating
# runs. Rows in the format of bench/lib.sh. Not run by CTest.
# Usage: bench/run.sh [--quick] [WORKDIR]   (default: build-bench/work; the
# corpus is gathered once and kept there)
#   --quick   a corpus of 8 MB rather than 52 MB (also QEZ_BENCH_QUICK=1)
#   QEZ_BENCH_MODULE=path   times another build of the module
#   QEZ_BENCH_RUNS=n        runs of each program (default 3)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/lib.sh"
quick=${QEZ_BENCH_QUICK:-0}
if [ "${1:-}" = --quick ]; then quick=1; shift; fi
work=${1:-$bench_dir/work}
if [ "$quick" = 1 ]; then work="$work-quick" TEXT_MB=3 BIN_MB=3 PACKED_MB=2; else TEXT_MB=24 BIN_MB=20 PACKED_MB=8; fi
corpus="$work/corpus"
runs=${QEZ_BENCH_RUNS:-3}
WINDOW=26624

for tool in gzip lhasa jlha cmake; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (scripts/deps.sh bench)" >&2; exit 1; }
done
bench_build qezsfx qezpack qezbench
module=${QEZ_BENCH_MODULE:-$bench_dir/qezsfx}
qezpack="$bench_dir/tools/qezpack"
qezbench="$bench_dir/bench/qezbench"

# --- The corpus: a fixed pick from what the machine has ---------------------
if [ ! -d "$corpus" ]; then
  echo "bench: gathering the corpus in $corpus" >&2
  pick "$corpus.new/text" T $TEXT_MB any < <(shuffled /usr/include \( -name '*.h' -o -name '*.hpp' -o -name '*.hh' -o -name '*.def' -o -name '*.inc' \))
  pick "$corpus.new/bin" B $BIN_MB elf < <(shuffled /usr/bin /usr/lib -maxdepth 2)
  pick "$corpus.new/packed" P $PACKED_MB any < <(shuffled /usr/share \( -name '*.gz' -o -name '*.png' -o -name '*.jar' -o -name '*.xz' -o -name '*.zip' -o -name '*.jpg' \))
  mv "$corpus.new" "$corpus"
fi
(cd "$corpus" && find . -type f | LC_ALL=C sort | sed 's|^\./||') > "$work/files.txt"
out="$work/out"
rm -rf "$out" && mkdir -p "$out/gz"

# --- Packing ---------------------------------------------------------------------
echo "bench: packing with qezpack, gzip -9 and jlha" >&2
# Every file compressed in BENCH1: the same streams as the LZH archive for lhasa.
"$qezpack" -q --force --sfx "$module" -C "$corpus" --files-from="$work/files.txt" "$out/BENCH"
"$qezpack" -q --force --sfx "$module" --method 1 -C "$corpus" --files-from="$work/files.txt" "$out/BENCH1"
(cd "$corpus" && "$qezbench" pack "$work/files.txt" "$out/qez-lh7.lzh") > "$out/qez-sizes.txt"
while IFS= read -r f; do
  g="$out/gz/$(echo "$f" | tr / _).gz"
  gzip -9 -n -c "$corpus/$f" > "$g"
  echo "$(stat -c %s "$corpus/$f") $(( $(stat -c %s "$g") - 18 ))"
done < "$work/files.txt" > "$out/gzip-sizes.txt"
(cd "$corpus" && xargs -a "$work/files.txt" -d '\n' jlha ao7q "$out/jlha.lzh" >/dev/null 2>&1) || true
"$qezbench" members "$out/jlha.lzh" | awk '$1 != "-lhd-" { print $2, $3 }' > "$out/jlha-sizes.txt"

# The module's test must pass on every entry, and lhasa's on every stream.
"$out/BENCH1" -t -y > "$out/module-t.txt" 2>&1 && ! grep -q 'rror' "$out/module-t.txt" &&
  [ "$(grep -c 'OK   $' "$out/module-t.txt")" = "$(wc -l < "$work/files.txt")" ] ||
  { echo "bench: the module's -t failed on the corpus" >&2; exit 1; }
lhasa t "$out/qez-lh7.lzh" >/dev/null 2>&1 || { echo "bench: lhasa t failed on the module's streams" >&2; exit 1; }

# --- Sizes ---------------------------------------------------------------------------
# sums FILE: "total packed small-total small-packed count small-count" of
# lines "original packed".
sums() { awk -v w=$WINDOW '{ o += $1; p += $2; n++; if ($1 <= w) { so += $1; sp += $2; sn++ } }
  END { printf "%d %d %d %d %d %d\n", o, p, so, sp, n, sn }' "$1"; }
awk '{ print $1, ($2 < $1 ? $2 : $1) }' "$out/qez-sizes.txt" > "$out/qezpack-sizes.txt"
read -r origAll qezAll _ qezSmall nAll nSmall < <(sums "$out/qezpack-sizes.txt")
read -r _ gzAll _ gzSmall _ _ < <(sums "$out/gzip-sizes.txt")
read -r jOrig jAll _ jSmall jN _ < <(sums "$out/jlha-sizes.txt")
[ "$jOrig" = "$origAll" ] && [ "$jN" = "$nAll" ] || echo "bench: jlha's archive does not hold the corpus ($jN files, $jOrig bytes)" >&2
echo "bench: the corpus holds $origAll bytes in $nAll files, $nSmall of them of at most $WINDOW bytes" >&2
row corpus "$qezAll" gzip-9 "$gzAll" "" "bytes, every file" 3
row corpus "$qezAll" jlha "$jAll" "" "bytes, every file" 3
row corpus "$qezSmall" gzip-9 "$gzSmall" "" "bytes, files of at most 26,624 B" 3
row corpus "$qezSmall" jlha "$jSmall" "" "bytes, files of at most 26,624 B" 3

# --- CPU ----------------------------------------------------------------------------
echo "bench: $runs alternating runs of packing and of testing; medians" >&2
gzipAll() { find "$out/gz" -name '*.gz' -print0 | xargs -0 gzip -d -c; }
export -f gzipAll; export out
pq=() pg=() pj=() tq=() tl=() tg=()
for _ in $(seq "$runs"); do
  run_measured m "$qezpack" -q --force --jobs 1 --no-verify -C "$corpus" --files-from="$work/files.txt" "$out/PACKED"; pq+=("$m_cpu")
  run_measured m bash -c 'cd "$1" && xargs -a "$2" -d "\n" gzip -9 -n -c' - "$corpus" "$work/files.txt"; pg+=("$m_cpu")
  rm -f "$out/again.lzh"
  run_measured m bash -c 'cd "$1" && xargs -a "$2" -d "\n" jlha ao7q "$3"' - "$corpus" "$work/files.txt" "$out/again.lzh"; pj+=("$m_cpu")
  run_measured m "$out/BENCH1" -t -y; tq+=("$m_cpu")
  run_measured m lhasa t "$out/qez-lh7.lzh"; tl+=("$m_cpu")
  run_measured m bash -c gzipAll; tg+=("$m_cpu")
done
row corpus "$(echo "${pq[*]}" | median)" gzip-9 "$(echo "${pg[*]}" | median)" "" "packing CPU (qezpack, one thread, no test)"
row corpus "$(echo "${pq[*]}" | median)" jlha "$(echo "${pj[*]}" | median)" "" "packing CPU (qezpack, one thread, no test)"
row corpus "$(echo "${tq[*]}" | median)" lhasa "$(echo "${tl[*]}" | median)" "" "-t CPU, every file compressed"
row corpus "$(echo "${tq[*]}" | median)" gzip-d "$(echo "${tg[*]}" | median)" "" "-t CPU, every file compressed"
