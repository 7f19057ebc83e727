# Helpers that the bench scripts share; sourced, not run.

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

# ratio A B: A / B to two places, or "-" when either failed or B is 0.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "failed" || b == "failed" || b == 0) print "-"; else printf "%.2f", a / b }'; }

# row TARGET QEZ PEER-NAME PEER-VALUE GOAL MEASURE: one row in the format of
# bench/ratios.sh; with an empty GOAL the row has no verdict.
row() {
  local r; r=$(ratio "$2" "$4")
  local verdict=""
  if [ -n "$5" ]; then
    verdict=$(awk -v r="$r" -v g="$5" 'BEGIN { print (r != "-" && r <= g) ? "met" : "NOT MET" }')
    printf '%-8s %-48s qez=%-8s %s=%-8s ratio=%-5s goal=<=%-5s %s\n' "$1" "$6" "$2" "$3" "$4" "$r" "$5" "$verdict"
  else
    printf '%-8s %-48s qez=%-8s %s=%-8s ratio=%-5s goal=-       -\n' "$1" "$6" "$2" "$3" "$4" "$r"
  fi
}
