#!/usr/bin/env bash
# qezpack's own costs, each against a peer measured in the same run
# (alternating runs, medians; CPU = user + system over all threads):
#  1. 5,000 files of 4 to 6 bytes: the default against --method 0;
#  2. one large file, half text and half noise: peak memory and CPU of
#     qezpack against zstd -19 on the same file (both stream), on one thread
#     and on all;
#  3. a corpus of many files: --jobs N against --jobs 1 (wall and CPU), with
#     the test of the installer and without.
# Rows in the format of bench/lib.sh; none has a goal yet. Not run by CTest.
# Usage: bench/qezpack.sh [--quick] [large file MB]   (default 300)
#   --quick   1,000 tiny files, a 4 MB file, 100 files in the corpus and
#             3 runs each (also QEZ_BENCH_QUICK=1)
#   QEZ_BENCH_RUNS=n   runs of each program (default 5)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/lib.sh"
quick=${QEZ_BENCH_QUICK:-0}
if [ "${1:-}" = --quick ]; then quick=1; shift; fi
if [ "$quick" = 1 ]; then
  tiny=1000 largeMb=${1:-4} corpusFiles=100 runs=${QEZ_BENCH_RUNS:-3}
else
  tiny=5000 largeMb=${1:-300} corpusFiles=400 runs=${QEZ_BENCH_RUNS:-5}
fi
command -v zstd >/dev/null || { echo "bench: zstd is missing (scripts/deps.sh bench)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "bench: /usr/bin/time is missing" >&2; exit 1; }
bench_build qezsfx qezpack
qezpack="$bench_dir/tools/qezpack"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# measure NAME COMMAND...: one run, its cpu, wall and rss appended to the
# arrays NAME_cpu, NAME_wall and NAME_rss.
measure() {
  local name=$1; shift
  run_measured m "$@"
  eval "${name}_cpu+=(\"\$m_cpu\") ${name}_wall+=(\"\$m_wall\") ${name}_rss+=(\"\$m_rss\")"
}
# med NAME KIND: the median of NAME_KIND.
med() { local -n values="$1_$2"; echo "${values[*]}" | median; }

# --- 1. Tiny files --------------------------------------------------------------
mkdir -p "$work/tiny"
for ((i = 0; i < tiny; i++)); do
  printf '%*s' $((4 + i % 3)) "$i" > "$work/tiny/F$i.TXT"
done
for _ in $(seq "$runs"); do
  measure tinyDefault "$qezpack" --force -q --host -C "$work/tiny" "$work/tiny.bin"
  measure tinyStored "$qezpack" --force -q --host --method 0 -C "$work/tiny" "$work/tiny.bin"
done
label="$tiny tiny files, default / --method 0"
row qezpack "$(med tinyDefault cpu)" method-0 "$(med tinyStored cpu)" "" "$label"
row qezpack "$(med tinyDefault wall)" method-0 "$(med tinyStored wall)" "" "$label, wall"

# --- 2. One large file -----------------------------------------------------------
mkdir -p "$work/large"
# Text-like and incompressible halves: the stored fallback is exercised too.
find /usr/include -name '*.h' -type f 2>/dev/null | LC_ALL=C sort | xargs cat 2>/dev/null |
  head -c $((largeMb * 1048576 / 2)) > "$work/large/TEXT.DAT" || true
head -c $((largeMb * 1048576 / 2)) /dev/urandom > "$work/large/NOISE.DAT"
cat "$work/large/TEXT.DAT" "$work/large/NOISE.DAT" > "$work/large/BIG.DAT"
rm "$work/large/TEXT.DAT" "$work/large/NOISE.DAT"
mb=$(( $(stat -c %s "$work/large/BIG.DAT") / 1048576 ))
for _ in $(seq "$runs"); do
  measure largeQez "$qezpack" --force -q --no-verify --level 5 --jobs 1 -C "$work/large" "$work/large.qez" BIG.DAT
  measure largeZstd zstd -q -f -19 --single-thread "$work/large/BIG.DAT" -o "$work/large.zst"
  measure largeQezAll "$qezpack" --force -q --no-verify -C "$work/large" "$work/large.qez" BIG.DAT
  measure largeZstdAll zstd -q -f -19 -T0 "$work/large/BIG.DAT" -o "$work/large.zst"
done
label="$mb MB, level 5 / zstd -19, 1 thread"
row qezpack "$(med largeQez rss)" zstd-19 "$(med largeZstd rss)" "" "$label, peak KB"
row qezpack "$(med largeQez cpu)" zstd-19 "$(med largeZstd cpu)" "" "$label"
label="$mb MB, default / zstd -19 -T0, $(nproc) threads"
row qezpack "$(med largeQezAll rss)" zstd-19 "$(med largeZstdAll rss)" "" "$label, peak KB"
row qezpack "$(med largeQezAll wall)" zstd-19 "$(med largeZstdAll wall)" "" "$label, wall"
rm -rf "$work/large" "$work/large.qez" "$work/large.zst"

# --- 3. Threads over many files -----------------------------------------------------
mkdir -p "$work/corpus"
n=0
while IFS= read -r f; do
  n=$((n + 1))
  cp "$f" "$work/corpus/F$n"
  [ "$n" -ge "$corpusFiles" ] && break
done < <(shuffled /usr/include /usr/bin -maxdepth 2 -size +4k -size -400k)
echo "bench: the corpus of $n files holds $(du -sm "$work/corpus" | cut -f1) MB" >&2
jobs=$(nproc)
for _ in $(seq "$runs"); do
  measure corpus1 "$qezpack" --force -q --jobs 1 --host -C "$work/corpus" "$work/corpus.bin"
  measure corpusN "$qezpack" --force -q --jobs "$jobs" --host -C "$work/corpus" "$work/corpus.bin"
  measure corpus1nv "$qezpack" --force -q --no-verify --jobs 1 --host -C "$work/corpus" "$work/corpus.bin"
  measure corpusNnv "$qezpack" --force -q --no-verify --jobs "$jobs" --host -C "$work/corpus" "$work/corpus.bin"
done
label="$n files, --jobs $jobs / --jobs 1"
row qezpack "$(med corpusN wall)" jobs-1 "$(med corpus1 wall)" "" "$label, wall"
row qezpack "$(med corpusN cpu)" jobs-1 "$(med corpus1 cpu)" "" "$label"
row qezpack "$(med corpusNnv wall)" jobs-1 "$(med corpus1nv wall)" "" "$label, no test, wall"
row qezpack "$(med corpusNnv cpu)" jobs-1 "$(med corpus1nv cpu)" "" "$label, no test"
