# shellcheck shell=bash
# Helpers that the bench scripts share; sourced, not run.
#
# Every bench prints its results as rows on standard output, one ratio a
# row, in this one format (made by `row`, checked by `is_row`):
#
#   <target> <measure> qez=<value> <peer>=<value> ratio=<x> goal=<<=y> <verdict>
#
#   target    one word: decode, extract, pack, dos, walk, qezpack, corpus or
#             web
#   measure   what is measured and on what, in words (may hold blanks)
#   qez=      the module's or qezpack's median: a plain number, in seconds
#             of CPU (user + system over all threads) unless the measure
#             names another unit (wall, bytes, KB); "failed" if it failed
#   <peer>=   the peer's median in the same unit, the peer's name (one word
#             without "=") before "="
#   ratio=    qez / peer, two decimals (three for sizes, where a tenth of a
#             percent counts); below 1 means we are faster or smaller; "-"
#             when a value failed or the peer's is 0
#   goal=     "<=y" then "met" or "NOT MET", judged on the ratio as printed;
#             a row that only informs has "goal=-" and "-"
#
# The columns are padded with blanks; nothing follows the verdict. Lines
# that are not rows (what was gathered, what is missing, why a run failed)
# are notes and go to standard error.

# shuffled FIND-ARGS...: the regular files of 1 byte to 2 MB that find
# selects, in an order that is shuffled but the same on every run.
shuffled() {
  find "$@" -type f -size +0 -size -2000k 2>/dev/null | LC_ALL=C sort | shuf --random-source=<(yes qezsfx)
}

# is_elf FILE: whether the file starts as an ELF binary does.
is_elf() {
  [ "$(head -c 4 "$1" | od -An -tx1 | tr -d ' ')" = 7f454c46 ]
}

# pick DIR PREFIX MEGABYTES ELF-ONLY: copies the files named on standard
# input into DIR, numbered after PREFIX, until the budget is reached; with
# ELF-ONLY "elf" only ELF binaries count.
pick() {
  local dir=$1 prefix=$2 budget=$(( $3 * 1000000 )) elf=$4
  mkdir -p "$dir"
  local total=0 n=0 f size
  while IFS= read -r f; do
    [ -f "$f" ] && [ -r "$f" ] || continue
    if [ "$elf" = elf ] && ! is_elf "$f"; then continue; fi
    size=$(stat -c %s "$f")
    n=$((n + 1))
    cp "$f" "$dir/$(printf '%s%05d' "$prefix" "$n")"
    total=$((total + size))
    [ "$total" -ge "$budget" ] && break
  done
  return 0
}

# median: the median of the numbers on standard input (blank-separated),
# or "failed" when there are none.
median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "failed"; else print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

# ratio A B [DECIMALS]: A / B to two places (or DECIMALS), or "-" when
# either failed or B is 0.
ratio() {
  awk -v a="$1" -v b="$2" -v d="${3:-2}" 'BEGIN { if (a == "failed" || b == "failed" || b == 0) print "-"; else printf "%.*f\n", d, a / b }'
}

# row TARGET QEZ PEER-NAME PEER-VALUE GOAL MEASURE [DECIMALS]: one row in
# the format above, the ratio to DECIMALS places (default 2); with an empty
# GOAL the row has no verdict.
row() {
  local r; r=$(ratio "$2" "$4" "${7:-2}")
  local goal="-" verdict="-"
  if [ -n "$5" ]; then
    goal="<=$5"
    verdict=$(awk -v r="$r" -v g="$5" 'BEGIN { print (r != "-" && r + 0 <= g + 0) ? "met" : "NOT MET" }')
  fi
  printf '%-8s %-48s qez=%-8s %s=%-8s ratio=%-5s goal=%-7s %s\n' "$1" "$6" "$2" "$3" "$4" "$r" "$goal" "$verdict"
}

# is_row LINE: whether LINE is a row in the format above.
ROW_PATTERN='^[a-z]+ +[^ ].* qez=([0-9]+(\.[0-9]+)?|failed) +[^ =]+=([0-9]+(\.[0-9]+)?|failed) +ratio=([0-9]+\.[0-9]{2,3}|-) +goal=(<=[0-9]+(\.[0-9]+)? +(met|NOT MET)|- +-)$'
is_row() { [[ $1 =~ $ROW_PATTERN ]]; }

# check_rows NAME: passes the rows on standard input through; any other line
# goes to standard error, named after NAME, and makes it fail at the end.
check_rows() {
  local line bad=0
  while IFS= read -r line; do
    if is_row "$line"; then
      printf '%s\n' "$line"
    else
      printf 'bench: %s printed a line that is not a row: %s\n' "$1" "$line" >&2
      bad=1
    fi
  done
  return $bad
}

# bench_build TARGET...: configures the Release build of the bench
# ($bench_dir, build-bench at the top of the tree) and builds the targets.
# bench_build_in DIR [CMAKE-OPTION...] -- TARGET...: the same in another
# build folder, configured with the options given besides.
bench_top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench_dir="$bench_top/build-bench"
bench_build() { bench_build_in "$bench_dir" -- "$@"; }
bench_build_in() {
  local dir=$1 options=(); shift
  while [ $# -gt 0 ] && [ "$1" != -- ]; do options+=("$1"); shift; done
  shift
  cmake -S "$bench_top" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DQEZ_TESTS=OFF "${options[@]}" >/dev/null &&
    cmake --build "$dir" -j6 --target "$@" >/dev/null
}

# with_commit_tree COMMIT COMMAND...: checks COMMIT out in a temporary git
# worktree, runs COMMAND with the worktree's folder as its last argument,
# and removes the worktree again (also when the script ends meanwhile);
# returns COMMAND's status.
with_commit_tree() {
  local commit=$1 tree status=0; shift
  tree=$(mktemp -d "${TMPDIR:-/tmp}/qez-base.XXXXXX")
  trap "git -C '$bench_top' worktree remove --force '$tree/src' 2>/dev/null || true; rm -rf '$tree'" EXIT
  git -C "$bench_top" worktree add --detach --quiet "$tree/src" "$commit"
  "$@" "$tree/src" || status=$?
  git -C "$bench_top" worktree remove --force "$tree/src"
  rm -rf "$tree"
  trap - EXIT
  return $status
}

# run_measured PREFIX COMMAND...: runs the command once, output discarded
# and input empty, and sets PREFIX_cpu (user + system seconds of it and of
# the children it waited for, to the millisecond), PREFIX_wall (seconds)
# and PREFIX_rss (peak resident kilobytes of its largest process); all
# three "failed" when it fails.
run_measured() {
  local prefix=$1 t rss; shift
  local memory; memory=$(mktemp)
  if t=$( { TIMEFORMAT='%3R %3U %3S'; time /usr/bin/time -f '%M' -o "$memory" "$@" >/dev/null 2>&1 </dev/null; } 2>&1 ); then
    rss=$(tail -n 1 "$memory")
    printf -v "${prefix}_wall" '%s' "$(awk -v t="$t" 'BEGIN { split(t, a, " "); printf "%.3f", a[1] }')"
    printf -v "${prefix}_cpu" '%s' "$(awk -v t="$t" 'BEGIN { split(t, a, " "); printf "%.3f", a[2] + a[3] }')"
    printf -v "${prefix}_rss" '%s' "$rss"
  else
    printf -v "${prefix}_wall" failed
    printf -v "${prefix}_cpu" failed
    printf -v "${prefix}_rss" failed
  fi
  rm -f "$memory"
}
