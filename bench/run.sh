#!/usr/bin/env bash
# Benchmark of the compressed format on real data found on this machine:
# sizes from qezpack, gzip -9 and jlha's "-lh7-" (whole corpus, and the
# files of at most 26,624 bytes, the window), and the speed of testing the
# data with the module's t, with lhasa on the identical streams wrapped as
# "-lh7-", and with gzip -d. Not run by CTest.
# Usage: bench/run.sh [WORKDIR]   (default: build-bench/work; the corpus is
# gathered once and kept there). QEZ_BENCH_MODULE=path times another build
# of the module.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/lib.sh"
build="$top/build-bench"
work=${1:-$build/work}
corpus="$work/corpus"
WINDOW=26624
RUNS=3

for tool in gzip lhasa jlha cmake; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (scripts/deps.sh test)" >&2; exit 1; }
done

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQEZ_TESTS=OFF >/dev/null
cmake --build "$build" -j4 --target qezsfx qezpack qezbench >/dev/null
module=${QEZ_BENCH_MODULE:-$build/qezsfx}
qezpack="$build/tools/qezpack"
qezbench="$build/bench/qezbench"

# --- The corpus: a fixed pick from what the machine has ---------------------
if [ ! -d "$corpus" ]; then
  echo "bench: gathering the corpus in $corpus" >&2
  pick "$corpus/text" T 24 any < <(shuffled /usr/include \( -name '*.h' -o -name '*.hpp' -o -name '*.hh' -o -name '*.def' -o -name '*.inc' \))
  pick "$corpus/bin" B 20 elf < <(shuffled /usr/bin /usr/lib -maxdepth 2)
  pick "$corpus/packed" P 8 any < <(shuffled /usr/share \( -name '*.gz' -o -name '*.png' -o -name '*.jar' -o -name '*.xz' -o -name '*.zip' -o -name '*.jpg' \))
fi

(cd "$corpus" && find . -type f | LC_ALL=C sort | sed 's|^\./||') > "$work/files.txt"
rm -rf "$work/out"
mkdir -p "$work/out/gz"
out="$work/out"

now() { date +%s.%N; }
calc() { awk "BEGIN { printf \"%.${2:-4}f\", $1 }"; }
# best TIME-VARIABLE COMMAND...: the best wall time of RUNS runs, in seconds.
best() {
  local var=$1 t0 t1 t b=""
  shift
  for _ in $(seq $RUNS); do
    t0=$(now)
    "$@" >/dev/null 2>&1 || { printf -v "$var" '%s' "failed"; return 0; }
    t1=$(now)
    t=$(calc "$t1 - $t0")
    if [ -z "$b" ] || [ "$(calc "$t < $b" 0)" = 1 ]; then b=$t; fi
  done
  printf -v "$var" '%s' "$b"
}

# --- Packing -----------------------------------------------------------------
echo "bench: packing with qezpack, gzip -9 and jlha" >&2
t0=$(now)
"$qezpack" --sfx "$module" -C "$corpus" "$out/BENCH.EXE" $(cat "$work/files.txt")
qezTime=$(calc "$(now) - $t0")
archiveBytes=$(( $(stat -c %s "$out/BENCH.EXE") - $(stat -c %s "$module") ))
# Every file compressed: the same streams as the LZH archive for lhasa.
"$qezpack" --sfx "$module" --method 1 -C "$corpus" "$out/BENCH1.EXE" $(cat "$work/files.txt")

(cd "$corpus" && "$qezbench" pack "$work/files.txt" "$out/qez-lh7.lzh") > "$out/qez-sizes.txt"

t0=$(now)
while IFS= read -r f; do
  g="$out/gz/$(echo "$f" | tr / _).gz"
  gzip -9 -n -c "$corpus/$f" > "$g"
  echo "$(stat -c %s "$corpus/$f") $(( $(stat -c %s "$g") - 18 ))"
done < "$work/files.txt" > "$out/gzip-sizes.txt"
gzipTime=$(calc "$(now) - $t0")

t0=$(now)
(cd "$corpus" && jlha ao7q "$out/jlha.lzh" $(cat "$work/files.txt") >/dev/null 2>&1)
jlhaTime=$(calc "$(now) - $t0")
"$qezbench" members "$out/jlha.lzh" | awk '$1 != "-lhd-" { print $2, $3 }' > "$out/jlha-sizes.txt"

# --- Testing -------------------------------------------------------------------
echo "bench: timing the module's t, lhasa t and gzip -d ($RUNS runs each, best kept)" >&2
best moduleT "$out/BENCH1.EXE" -t -y
best lhasaT lhasa t "$out/qez-lh7.lzh"
gzipAll() { find "$out/gz" -name '*.gz' -print0 | xargs -0 gzip -d -c >/dev/null; }
best gzipT gzipAll
lhasa t "$out/qez-lh7.lzh" >/dev/null 2>&1 && lhasaOk=yes || lhasaOk="NO: lhasa t failed"
moduleOk="NO: the module's t failed"
if "$out/BENCH1.EXE" -t -y > "$out/module-t.txt" 2>&1 &&
   [ "$(grep -c 'OK   $' "$out/module-t.txt")" = "$(wc -l < "$work/files.txt")" ] &&
   ! grep -q 'rror' "$out/module-t.txt"; then
  moduleOk=yes
else
  moduleT=failed
fi

# --- The table -------------------------------------------------------------------
# sums FILE: "total packed small-total small-packed count small-count" of
# lines "original packed".
sums() { awk -v w=$WINDOW '{ o += $1; p += $2; n++; if ($1 <= w) { so += $1; sp += $2; sn++ } }
  END { printf "%d %d %d %d %d %d\n", o, p, so, sp, n, sn }' "$1"; }
# qezpack by default stores a file whose stream would not be smaller.
awk '{ print $1, ($2 < $1 ? $2 : $1) }' "$out/qez-sizes.txt" > "$out/qezpack-sizes.txt"
read -r origAll qezAll origSmall qezSmall nAll nSmall < <(sums "$out/qezpack-sizes.txt")
read -r _ streamAll _ streamSmall _ _ < <(sums "$out/qez-sizes.txt")
read -r _ gzAll _ gzSmall _ _ < <(sums "$out/gzip-sizes.txt")
read -r jOrig jAll jOrigSmall jSmall jN jNSmall < <(sums "$out/jlha-sizes.txt")
[ "$jOrig" = "$origAll" ] && [ "$jN" = "$nAll" ] || echo "bench: jlha's archive does not hold the corpus ($jN files, $jOrig bytes)" >&2

mb() { calc "$1 / 1000000" 2; }
pct() { calc "100 * $1 / $2" 2; }
rel() { calc "$1 / $2" 4; }
speed() { [ "$1" = failed ] && echo "-" || calc "$origAll / $1 / 1000000" 1; }
secs() { [ "$1" = failed ] && echo "failed" || calc "$1" 3; }
vs() { { [ "$1" = failed ] || [ "$2" = failed ]; } && echo "-" || calc "$1 / $2" 2; }

cat <<EOF

Corpus: $(mb "$origAll") MB in $nAll files (text $(du -sb "$corpus/text" | cut -f1) B, binaries $(du -sb "$corpus/bin" | cut -f1) B, compressed $(du -sb "$corpus/packed" | cut -f1) B)
        $nSmall files of at most $WINDOW bytes, $(mb "$origSmall") MB

Compressed data (headers left out)   whole corpus                    files <= $WINDOW bytes
                                     bytes      % of orig  vs qez     bytes      % of orig  vs qez
EOF
row() { printf '%-36s %-10s %-10s %-10s %-10s %-10s %-10s\n' "$1" "$2" "$(pct "$2" "$origAll")" "$(rel "$2" "$qezAll")" \
  "$3" "$(pct "$3" "$origSmall")" "$(rel "$3" "$qezSmall")"; }
row "qezpack" "$qezAll" "$qezSmall"
row "qezpack --method 1 (no file stored)" "$streamAll" "$streamSmall"
row "gzip -9 (deflate data)" "$gzAll" "$gzSmall"
row "jlha -lh7- (64 KB window)" "$jAll" "$jSmall"
echo "(qezpack and jlha store a file that would not shrink; the data of gzip -9 is its"
echo " .gz file less 18 bytes of header and trailer)"
printf '%-36s %s bytes (%s%% of the corpus)\n' "qezpack archive with headers" "$archiveBytes" "$(pct "$archiveBytes" "$origAll")"

cat <<EOF

Packing time                         seconds
EOF
printf '%-36s %.2f\n' "qezpack" "$qezTime" "gzip -9 (one process per file)" "$gzipTime" "jlha ao7" "$jlhaTime"

cat <<EOF

Testing the whole corpus             seconds    MB/s       time / module's
(MB/s of original data; best of $RUNS runs)
EOF
printf '%-36s %-10s %-10s %-10s\n' "module t (qezsfx -t -y)" "$(secs "$moduleT")" "$(speed "$moduleT")" "1"
printf '%-36s %-10s %-10s %-10s\n' "lhasa t (same streams as -lh7-)" "$(secs "$lhasaT")" "$(speed "$lhasaT")" "$(vs "$lhasaT" "$moduleT")"
printf '%-36s %-10s %-10s %-10s\n' "gzip -d (to /dev/null)" "$(secs "$gzipT")" "$(speed "$gzipT")" "$(vs "$gzipT" "$moduleT")"
echo
echo "lhasa accepts every stream: $lhasaOk; the module's t passes: $moduleOk"
