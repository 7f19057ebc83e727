#!/usr/bin/env bash
# Decode speed: the module's -t against libdeflate-gzip -dc and gzip -dc of a
# gzip -6 stream of the same bytes, zstd -dc of a zstd stream of them, and
# lhasa t of the identical streams wrapped as "-lh7-". Three corpora (text,
# ELF binaries, a mix), each as an archive of 26,624-byte entries and as one
# large entry. CPU is user + system time; each ratio is the module's median
# over the peer's median, the runs alternating. Rows in the format of
# bench/ratios.sh. Not run by CTest.
# Usage: bench/decode.sh [--quick] [WORKDIR]
#   --quick          small corpora (8 MB each, a 32 MB large entry); also
#                    QEZ_BENCH_QUICK=1
#   QEZ_BENCH_MODULE=path   times another build of the module
#   QEZ_BENCH_BASELINE=path also times that build and prints its rows, as
#                           "before", beside the others
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/lib.sh"
quick=${QEZ_BENCH_QUICK:-0}
if [ "${1:-}" = --quick ]; then quick=1; shift; fi
build="$top/build-bench"
work=${1:-$build/decode}
WINDOW=26624
if [ $quick = 1 ]; then MB=8; BIG_MB=32; RUNS=5; work="$work-quick"; else MB=32; BIG_MB=256; RUNS=7; fi
GOAL_DEFLATE=1.25

for tool in gzip libdeflate-gzip zstd lhasa cmake; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (scripts/deps.sh bench)" >&2; exit 1; }
done

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQEZ_TESTS=OFF >/dev/null
cmake --build "$build" -j8 --target qezsfx qezpack qezbench >/dev/null
module=${QEZ_BENCH_MODULE:-$build/qezsfx}
baseline=${QEZ_BENCH_BASELINE:-}
qezpack="$build/tools/qezpack"
qezbench="$build/bench/qezbench"
mkdir -p "$work"

# --- The corpora: a fixed pick from what the machine has ----------------------
# gather NAME MEGABYTES ELF-ONLY FIND-ARGS...: concatenates the files found,
# in a fixed shuffled order, into NAME.raw until the budget is reached.
gather() {
  local name=$1 budget=$(( $2 * 1000000 )) elf=$3; shift 3
  local raw="$work/$name.raw" total=0 f size
  [ -s "$raw" ] && return 0
  : > "$raw.part"
  while IFS= read -r f; do
    [ -f "$f" ] && [ -r "$f" ] || continue
    if [ "$elf" = elf ] && ! is_elf "$f"; then continue; fi
    size=$(stat -c %s "$f")
    cat "$f" >> "$raw.part"
    total=$((total + size))
    [ "$total" -ge "$budget" ] && break
  done < <(find "$@" -type f -size +0 -size -4000k 2>/dev/null | LC_ALL=C sort |
           shuf --random-source=<(yes qezsfx) || true)
  head -c "$budget" "$raw.part" > "$raw"
  rm -f "$raw.part"
}
gather text "$MB" any /usr/include /usr/share/doc \( -name '*.h' -o -name '*.hpp' -o -name '*.txt' -o -name '*.html' -o -name 'README*' -o -name '*.md' -o -name 'copyright' -o -name 'changelog' \)
gather elf "$MB" elf /usr/bin /usr/lib /usr/libexec -maxdepth 3
if [ ! -s "$work/mixed.raw" ]; then
  { head -c $(( MB * 1000000 / 2 )) "$work/text.raw"; tail -c $(( MB * 1000000 / 2 )) "$work/elf.raw"; } > "$work/mixed.raw.part"
  # Interleaved by 64 KB pieces, so that every part of the entry is a mix.
  split -b 65536 -d -a 5 "$work/mixed.raw.part" "$work/mixed.piece."
  ls "$work"/mixed.piece.* | awk '{ print (NR % 2) * 100000 + NR, $0 }' | sort -n | cut -d' ' -f2 | xargs cat > "$work/mixed.raw"
  rm -f "$work"/mixed.piece.* "$work/mixed.raw.part"
fi

# make SHAPE CORPUS: the module's archive (bare, without a module), the .gz,
# the .zst and the .lzh of the same bytes, made once.
make_shape() {
  local shape=$1 corpus=$2 dir="$work/$1-$2"
  [ -s "$dir/qez.arc" ] && return 0
  rm -rf "$dir" && mkdir -p "$dir/files"
  if [ "$shape" = entries ]; then
    split -b $WINDOW -d -a 6 "$work/$corpus.raw" "$dir/files/E"
  else
    local n=$(( BIG_MB * 1000000 / $(stat -c %s "$work/$corpus.raw") + 1 ))
    for _ in $(seq "$n"); do cat "$work/$corpus.raw"; done | head -c $(( BIG_MB * 1000000 )) > "$dir/files/BIG" || true
  fi
  (cd "$dir/files" && ls | LC_ALL=C sort) > "$dir/list.txt"
  echo "bench: packing $shape of $corpus" >&2
  # Every entry compressed, so that lhasa gets the identical streams.
  "$qezpack" --method 1 -C "$dir/files" "$dir/qez.arc" $(cat "$dir/list.txt")
  (cd "$dir/files" && "$qezbench" pack "$dir/list.txt" "$dir/qez.lzh" >/dev/null)
  cat "$dir"/files/* | gzip -6 -n > "$dir/data.gz"
  cat "$dir"/files/* | zstd -q -3 > "$dir/data.zst"
  rm -rf "$dir/files"
}

# cpu VAR COMMAND...: user + system seconds of one run, output discarded.
cpu() {
  local var=$1 t; shift
  t=$( { TIMEFORMAT='%3U %3S'; time "$@" >/dev/null 2>&1; } 2>&1 ) || { printf -v "$var" failed; return 0; }
  printf -v "$var" '%s' "$(awk -v t="$t" 'BEGIN { split(t, a, " "); printf "%.3f", a[1] + a[2] }')"
}

for corpus in text elf mixed; do
  for shape in entries large; do
    make_shape "$shape" "$corpus"
    dir="$work/$shape-$corpus"
    cat "$module" "$dir/qez.arc" > "$dir/QEZ.EXE" && chmod +x "$dir/QEZ.EXE"
    "$dir/QEZ.EXE" -t -i -y > "$dir/t.txt" 2>&1 || { echo "bench: the module's t failed on $dir" >&2; exit 1; }
    grep -q 'rror' "$dir/t.txt" && { echo "bench: the module's t reports errors on $dir" >&2; exit 1; }
    if [ -n "$baseline" ]; then
      cat "$baseline" "$dir/qez.arc" > "$dir/BASE.EXE" && chmod +x "$dir/BASE.EXE"
    fi
    q=() b=() ld=() gz=() zs=() lh=()
    for _ in $(seq $RUNS); do
      cpu v "$dir/QEZ.EXE" -t -i -y; q+=("$v")
      cpu v libdeflate-gzip -dc "$dir/data.gz"; ld+=("$v")
      if [ -n "$baseline" ]; then cpu v "$dir/BASE.EXE" -t -i -y; b+=("$v"); fi
      cpu v gzip -dc "$dir/data.gz"; gz+=("$v")
      cpu v zstd -dc "$dir/data.zst"; zs+=("$v")
      cpu v lhasa t "$dir/qez.lzh"; lh+=("$v")
    done
    mq=$(echo "${q[*]}" | median)
    label="-t CPU, $corpus, $([ $shape = entries ] && echo "26,624-byte entries" || echo "one ${BIG_MB} MB entry")"
    row decode "$mq" libdeflate-gzip "$(echo "${ld[*]}" | median)" "$GOAL_DEFLATE" "$label"
    if [ -n "$baseline" ]; then
      row decode "$(echo "${b[*]}" | median)" libdeflate-gzip "$(echo "${ld[*]}" | median)" "$GOAL_DEFLATE" "$label (before)"
      row decode "$mq" before "$(echo "${b[*]}" | median)" "" "$label, after/before"
    fi
    row decode "$mq" gzip "$(echo "${gz[*]}" | median)" "" "$label"
    row decode "$mq" zstd "$(echo "${zs[*]}" | median)" "" "$label"
    row decode "$mq" lhasa "$(echo "${lh[*]}" | median)" "" "$label"
  done
done
