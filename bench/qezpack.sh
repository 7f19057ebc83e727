#!/usr/bin/env bash
# qezpack's own costs, each against a peer measured in the same run
# (alternating runs, medians; CPU = user + system over all threads):
#  1. 5,000 files of 4 to 6 bytes: the default against --method 0;
#  2. one large file: peak memory of qezpack against zstd -19 on the same
#     file (both stream), and the time of each, on one thread and on all;
#  3. a corpus of many files: --jobs N against --jobs 1 (wall and CPU).
# Usage: bench/qezpack.sh [build folder] [large file MB]  (default: build, 300)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
largeMb=${2:-300}
RUNS=${RUNS:-5}
qezpack="$build/tools/qezpack"
module="$build/qezsfx"
[ -x "$qezpack" ] && [ -x "$module" ] || { echo "build qezpack and qezsfx first: cmake --build $build" >&2; exit 1; }
command -v zstd >/dev/null || { echo "bench: zstd is missing (scripts/deps.sh bench)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# measure NAME COMMAND...: appends "wall cpu rss" of one run to $work/NAME.
measure() {
  local name=$1
  shift
  /usr/bin/time -f '%e %U %S %M' -o "$work/t" "$@" >/dev/null 2>&1
  awk '{ printf "%s %.3f %s\n", $1, $2 + $3, $4 }' "$work/t" >> "$work/$name"
}
# median NAME COLUMN: the median of that column (1 wall, 2 cpu, 3 rss KB).
median() {
  sort -g -k"$2" "$work/$1" | awk -v c="$2" '{ v[NR] = $c } END { print v[int((NR + 1) / 2)] }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

# --- 1. Tiny files --------------------------------------------------------------
mkdir -p "$work/tiny"
for ((i = 0; i < 5000; i++)); do
  printf '%*s' $((4 + i % 3)) "$i" > "$work/tiny/F$i.TXT"
done
for ((r = 0; r < RUNS; r++)); do
  measure tinyDefault "$qezpack" --force -q --host -C "$work/tiny" "$work/tiny.exe"
  measure tinyStored "$qezpack" --force -q --host --method 0 -C "$work/tiny" "$work/tiny.exe"
done
printf '%-44s %8s %8s %8s\n' "" "wall s" "cpu s" "ratio"
printf '%-44s %8s %8s\n' "5,000 tiny files, default" "$(median tinyDefault 1)" "$(median tinyDefault 2)"
printf '%-44s %8s %8s %8s\n' "5,000 tiny files, --method 0" "$(median tinyStored 1)" "$(median tinyStored 2)" \
  "$(ratio "$(median tinyDefault 1)" "$(median tinyStored 1)")"

# --- 2. One large file -----------------------------------------------------------
mkdir -p "$work/large"
# Text-like and incompressible halves: the stored fallback is exercised too.
find /usr/include -name '*.h' -type f 2>/dev/null | LC_ALL=C sort | xargs cat 2>/dev/null |
  head -c $((largeMb * 1048576 / 2)) > "$work/large/TEXT.DAT" || true
head -c $((largeMb * 1048576 / 2)) /dev/urandom > "$work/large/NOISE.DAT"
cat "$work/large/TEXT.DAT" "$work/large/NOISE.DAT" > "$work/large/BIG.DAT"
rm "$work/large/TEXT.DAT" "$work/large/NOISE.DAT"
size=$(stat -c %s "$work/large/BIG.DAT")
for ((r = 0; r < 3; r++)); do
  measure largeQez "$qezpack" --force -q --no-verify --level 5 --jobs 1 -C "$work/large" "$work/large.qez" BIG.DAT
  measure largeZstd zstd -q -f -19 --single-thread "$work/large/BIG.DAT" -o "$work/large.zst"
  measure largeQezAll "$qezpack" --force -q --no-verify -C "$work/large" "$work/large.qez" BIG.DAT
  measure largeZstdAll zstd -q -f -19 -T0 "$work/large/BIG.DAT" -o "$work/large.zst"
done
printf '\n%-44s %8s %8s %10s %8s\n' "one file of $((size / 1048576)) MB, one thread" "wall s" "cpu s" "peak KB" "ratio"
printf '%-44s %8s %8s %10s %8s\n' "qezpack --level 5" "$(median largeQez 1)" "$(median largeQez 2)" \
  "$(median largeQez 3)" "$(ratio "$(median largeQez 3)" "$(median largeZstd 3)")"
printf '%-44s %8s %8s %10s\n' "zstd -19 --single-thread" "$(median largeZstd 1)" "$(median largeZstd 2)" \
  "$(median largeZstd 3)"
printf '%-44s %8s %8s %10s %8s\n' "qezpack, default level, $(nproc) threads" "$(median largeQezAll 1)" \
  "$(median largeQezAll 2)" "$(median largeQezAll 3)" "$(ratio "$(median largeQezAll 3)" "$(median largeZstdAll 3)")"
printf '%-44s %8s %8s %10s\n' "zstd -19 -T0" "$(median largeZstdAll 1)" "$(median largeZstdAll 2)" \
  "$(median largeZstdAll 3)"
rm -rf "$work/large" "$work/large.qez" "$work/large.zst"

# --- 3. Threads over many files -----------------------------------------------------
mkdir -p "$work/corpus"
n=0
while IFS= read -r f; do
  n=$((n + 1))
  cp "$f" "$work/corpus/F$n"
  [ "$n" -ge 400 ] && break
done < <(find /usr/include /usr/bin -maxdepth 2 -type f -size +4k -size -400k 2>/dev/null | LC_ALL=C sort)
jobs=$(nproc)
for ((r = 0; r < 3; r++)); do
  measure corpus1 "$qezpack" --force -q --jobs 1 --host -C "$work/corpus" "$work/corpus.exe"
  measure corpusN "$qezpack" --force -q --jobs "$jobs" --host -C "$work/corpus" "$work/corpus.exe"
  measure corpus1nv "$qezpack" --force -q --no-verify --jobs 1 --host -C "$work/corpus" "$work/corpus.exe"
  measure corpusNnv "$qezpack" --force -q --no-verify --jobs "$jobs" --host -C "$work/corpus" "$work/corpus.exe"
done
printf '\n%-44s %8s %8s %8s\n' "$n files, $(du -sm "$work/corpus" | cut -f1) MB" "wall s" "cpu s" "speed-up"
printf '%-44s %8s %8s\n' "--jobs 1" "$(median corpus1 1)" "$(median corpus1 2)"
printf '%-44s %8s %8s %8s\n' "--jobs $jobs" "$(median corpusN 1)" "$(median corpusN 2)" \
  "$(ratio "$(median corpus1 1)" "$(median corpusN 1)")"
printf '%-44s %8s %8s\n' "--jobs 1 --no-verify" "$(median corpus1nv 1)" "$(median corpus1nv 2)"
printf '%-44s %8s %8s %8s\n' "--jobs $jobs --no-verify (the test runs alone)" "$(median corpusNnv 1)" \
  "$(median corpusNnv 2)" "$(ratio "$(median corpus1nv 1)" "$(median corpusNnv 1)")"
