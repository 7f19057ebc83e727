#!/usr/bin/env bash
# Decode speed: the module's -t against libdeflate-gzip -dc and gzip -dc of a
# gzip -6 stream of the same bytes, zstd -dc of a zstd stream of them, and
# lhasa t of the identical streams wrapped as "-lh7-". Three corpora of this
# machine (text: Python library files; ELF: shared libraries; packed:
# .gz and .png files, already compressed), each as an archive of 26,624-byte
# entries and as one large entry. The entries are also held against a gzip
# file of one member per entry, which libdeflate-gzip decodes member by
# member as the module does entry by entry. CPU is user + system time; each
# ratio is the module's median over the peer's median, the runs
# alternating. The libdeflate rows ("stream": one gzip stream; "members":
# one member per entry) come twice, on CPU and on user time alone ("user"):
# libdeflate-gzip maps whole files, and its page faults are system time
# that the module, with its small buffers, does not spend.
# Rows in the format of bench/ratios.sh. Not run by CTest.
# Usage: bench/decode.sh [--quick] [WORKDIR]
#   --quick          small corpora (8 MB each, a 32 MB large entry); also
#                    QEZ_BENCH_QUICK=1
#   QEZ_BENCH_MODULE=path   times another build of the module
#   QEZ_BENCH_BASELINE=path also times that build and prints its rows, as
#                           "before", beside the others
#   QEZ_BENCH_BASE=REV      the same for the module of commit REV (as
#                           bench/ratios.sh --base REV gives it), built once
#                           in a temporary git worktree and kept in
#                           build-bench/decode-base-<commit>
# The already-compressed entries are also packed as qezpack packs by
# default, each one stored that does not shrink: gzip stores such data in
# stored blocks too, which libdeflate copies rather than decodes, so the
# row of that archive ("entries packed by default") shows what a receiver
# sees.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/lib.sh"
quick=${QEZ_BENCH_QUICK:-0}
if [ "${1:-}" = --quick ]; then quick=1; shift; fi
build="$top/build-bench"
work=${1:-$build/decode}
WINDOW=26624
# Each timing of the module and of libdeflate-gzip holds WORK seconds of
# decoding at least (a short decode runs several times within it), so that
# the rows with goals hold from run to run; a row whose runs spread wider
# than its ratio lies from the goal is "undecided".
if [ $quick = 1 ]; then MB=8; BIG_MB=32; RUNS=5; WORK=0.1; work="$work-quick"; else MB=32; BIG_MB=256; RUNS=7; WORK=0.3; fi
GOAL_STREAM=1.00     # against one gzip stream
GOAL_MEMBERS=1.25    # the entries against a gzip file of per-entry members

for tool in gzip libdeflate-gzip zstd lhasa cmake; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (scripts/deps.sh bench)" >&2; exit 1; }
done

bench_build qezsfx qezpack qezbench
module=${QEZ_BENCH_MODULE:-$build/qezsfx}
baseline=${QEZ_BENCH_BASELINE:-}
base_rev=${QEZ_BENCH_BASE:-}
if [ -z "$baseline" ] && [ -n "$base_rev" ]; then
  commit=$(git -C "$top" rev-parse --verify --quiet "$base_rev^{commit}") ||
    { echo "bench: $base_rev is not a commit" >&2; exit 2; }
  if [ "$commit" != "$(git -C "$top" rev-parse HEAD)" ]; then
    baseline="$build/decode-base-$commit/qezsfx"
    if [ ! -x "$baseline" ]; then
      echo "bench: building qezsfx of ${commit:0:12} in a temporary worktree" >&2
      build_base() { bench_top="$1" bench_build_in "$build/decode-base-$commit" -- qezsfx; }
      with_commit_tree "$commit" build_base ||
        { echo "bench: qezsfx of ${commit:0:12} did not build" >&2; exit 1; }
    fi
  fi
fi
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
gather text "$MB" any /usr/lib/python3 /usr/lib/python3.* /usr/share/perl /usr/share/perl5 \( -name '*.py' -o -name '*.pm' -o -name '*.pl' \)
gather elf "$MB" elf /usr/lib/x86_64-linux-gnu -maxdepth 1 -name '*.so*'
gather packed "$MB" any /usr/share /usr/lib \( -name '*.gz' -o -name '*.png' \)

# make SHAPE CORPUS: the module's archive (bare, without a module), the .gz,
# the .zst and the .lzh of the same bytes, made once.
make_shape() {
  local shape=$1 corpus=$2 dir="$work/$1-$2"
  # Made once; a folder from before the members file was made is made again.
  [ -s "$dir/qez.arc" ] && { [ "$shape" != entries ] || [ -s "$dir/members.gz" ]; } &&
    { [ "$shape-$corpus" != entries-packed ] || [ -s "$dir/qez-chosen.arc" ]; } && return 0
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
  if [ "$shape-$corpus" = entries-packed ]; then
    "$qezpack" -C "$dir/files" "$dir/qez-chosen.arc" $(cat "$dir/list.txt")
  fi
  (cd "$dir/files" && "$qezbench" pack "$dir/list.txt" "$dir/qez.lzh" >/dev/null)
  cat "$dir"/files/* | gzip -6 -n > "$dir/data.gz"
  if [ "$shape" = entries ]; then
    for f in $(cat "$dir/list.txt"); do gzip -6 -n < "$dir/files/$f"; done > "$dir/members.gz"
  fi
  cat "$dir"/files/* | zstd -q -3 > "$dir/data.zst"
  rm -rf "$dir/files"
}

# cpu VAR USERVAR COMMAND...: user + system seconds of one run, and user
# seconds alone, output discarded.
cpu() {
  local var=$1 uvar=$2 t; shift 2
  t=$( { TIMEFORMAT='%3U %3S'; time "$@" >/dev/null 2>&1; } 2>&1 ) ||
    { printf -v "$var" failed; printf -v "$uvar" failed; return 0; }
  printf -v "$var" '%s' "$(awk -v t="$t" 'BEGIN { split(t, a, " "); printf "%.3f", a[1] + a[2] }')"
  printf -v "$uvar" '%s' "${t%% *}"
}

med() { echo "$@" | median; }

for corpus in text elf packed; do
  for shape in entries large; do
    make_shape "$shape" "$corpus"
    dir="$work/$shape-$corpus"
    cat "$module" "$dir/qez.arc" > "$dir/QEZ.EXE" && chmod +x "$dir/QEZ.EXE"
    "$dir/QEZ.EXE" -t -i -y > "$dir/t.txt" 2>&1 || { echo "bench: the module's t failed on $dir" >&2; exit 1; }
    grep -q 'rror' "$dir/t.txt" && { echo "bench: the module's t reports errors on $dir" >&2; exit 1; }
    if [ -n "$baseline" ]; then
      cat "$baseline" "$dir/qez.arc" > "$dir/BASE.EXE" && chmod +x "$dir/BASE.EXE"
    fi
    chosen=
    if [ -s "$dir/qez-chosen.arc" ]; then
      chosen="$dir/CHOSEN.EXE"
      cat "$module" "$dir/qez-chosen.arc" > "$chosen" && chmod +x "$chosen"
    fi
    run_repeated once 1 "$dir/QEZ.EXE" -t -i -y
    k=$(repeats "$once_cpu" "$WORK")
    q=() qu=() qc=() b=() bu=() ld=() ldu=() lm=() lmu=() gz=() zs=() lh=()
    for _ in $(seq $RUNS); do
      run_repeated m "$k" "$dir/QEZ.EXE" -t -i -y; q+=("$m_cpu"); qu+=("$m_user")
      if [ -n "$chosen" ]; then run_repeated m "$k" "$chosen" -t -i -y; qc+=("$m_cpu"); fi
      run_repeated m "$k" libdeflate-gzip -dc "$dir/data.gz"; ld+=("$m_cpu"); ldu+=("$m_user")
      if [ "$shape" = entries ]; then
        run_repeated m "$k" libdeflate-gzip -dc "$dir/members.gz"; lm+=("$m_cpu"); lmu+=("$m_user")
      fi
      if [ -n "$baseline" ]; then run_repeated m "$k" "$dir/BASE.EXE" -t -i -y; b+=("$m_cpu"); bu+=("$m_user"); fi
      cpu v u gzip -dc "$dir/data.gz"; gz+=("$v")
      cpu v u zstd -dc "$dir/data.zst"; zs+=("$v")
      cpu v u lhasa t "$dir/qez.lzh"; lh+=("$v")
    done
    mq=$(med "${q[*]}") mqu=$(med "${qu[*]}")
    label="-t, $corpus, $([ $shape = entries ] && echo "26,624 B entries" || echo "one ${BIG_MB} MB entry")"
    row decode "$mq" libdeflate-gzip "$(med "${ld[*]}")" "$GOAL_STREAM" "$label, stream" 2 "$(spread "${q[*]}" "${ld[*]}")"
    row decode "$mqu" libdeflate-gzip "$(med "${ldu[*]}")" "$GOAL_STREAM" "$label, stream, user" 2 \
      "$(spread "${qu[*]}" "${ldu[*]}")"
    if [ "$shape" = entries ]; then
      row decode "$mq" libdeflate-gzip "$(med "${lm[*]}")" "$GOAL_MEMBERS" "$label, members" 2 \
        "$(spread "${q[*]}" "${lm[*]}")"
      row decode "$mqu" libdeflate-gzip "$(med "${lmu[*]}")" "$GOAL_MEMBERS" "$label, members, user" 2 \
        "$(spread "${qu[*]}" "${lmu[*]}")"
    fi
    if [ -n "$chosen" ]; then
      row decode "$(med "${qc[*]}")" libdeflate-gzip "$(med "${lm[*]}")" "" "-t, $corpus, entries packed by default, members"
    fi
    if [ -n "$baseline" ]; then
      mb=$(med "${b[*]}")
      row decode "$mb" libdeflate-gzip "$(med "${ld[*]}")" "$GOAL_STREAM" "$label, stream (before)" 2 \
        "$(spread "${b[*]}" "${ld[*]}")"
      row decode "$mq" before "$mb" "" "$label, after/before"
      row decode "$mqu" before "$(med "${bu[*]}")" "" "$label, after/before, user"
    fi
    row decode "$mq" gzip "$(med "${gz[*]}")" "" "$label"
    row decode "$mq" zstd "$(med "${zs[*]}")" "" "$label"
    row decode "$mq" lhasa "$(med "${lh[*]}")" "" "$label"
  done
done
