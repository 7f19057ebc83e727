#!/usr/bin/env bash
# The benches' row format: what bench/lib.sh's row prints is a row, with
# the ratio and the verdict it should have; lines of other shapes are not
# rows; check_rows passes rows through and fails on anything else (as
# bench/ratios.sh runs every part through it).
# Usage: bench_rows_test.sh BENCH_LIB
set -uo pipefail
. "$1"
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# target qez peer peer-value goal measure decimals | ratio verdict
while IFS='|' read -r target qez peer value goal measure decimals want_ratio want_verdict; do
  line=$(row "$target" "$qez" "$peer" "$value" "$goal" "$measure" $decimals)
  is_row "$line" || fail "row prints what is not a row: $line"
  [[ $line == "$target "* ]] || fail "the target does not lead: $line"
  [[ $line == *" $measure "* ]] || fail "the measure is not there: $line"
  [[ $line == *" ratio=$want_ratio "* ]] || fail "ratio is not $want_ratio: $line"
  [[ $line == *" $want_verdict" ]] || fail "verdict is not $want_verdict: $line"
done <<'TABLE'
decode|0.027|libdeflate-gzip|0.020|1.25|-t CPU, text, 26,624-byte entries||1.35|NOT MET
decode|0.088|libdeflate-gzip|0.079|1.25|-t CPU, text, one 32 MB entry||1.11|met
pack|0.5|gzip-9|1|0.50|level 3 CPU, goal reached exactly||0.50|met
pack|0.506|gzip-9|1|0.50|level 3 CPU, rounds up past the goal||0.51|NOT MET
pack|110733|gzip-9|114327|0.969|level 9 bytes, text|3|0.969|met
pack|110733|gzip-9|114327|0.968|level 9 bytes, text|3|0.969|NOT MET
pack|870254|jlha|900745||level 10 bytes, tree|3|0.966|-
extract|failed|tar|0.292|1.0|a failed run misses its goal||-|NOT MET
extract|0.433|tar|failed||the peer failed||-|-
dos|31552|limit|0|24576|a zero peer has no ratio||-|NOT MET
walk|1548|small|1540|1.10|peak RSS KB, 10,000 entries / 1,000 entries||1.01|met
TABLE

# A spread of the runs wider than the ratio's distance from its goal leaves
# the verdict undecided, on either side of the goal; a narrower one, or
# none, does not.
while IFS='|' read -r qez peer goal spread want; do
  line=$(row decode "$qez" libdeflate-gzip "$peer" "$goal" "-t, spread $spread" 2 "$spread")
  is_row "$line" || fail "row prints what is not a row: $line"
  [[ $line == *" $want" ]] || fail "verdict is not $want: $line"
done <<'TABLE'
0.011|0.011|1.00|0.1000|undecided
0.012|0.011|1.00|0.1000|undecided
0.012|0.011|1.00|0.0500|NOT MET
0.010|0.011|1.00|0.0500|met
0.010|0.011|1.00|-|met
failed|0.011|1.00|0.1000|NOT MET
TABLE
# spread: the range of the paired ratios; none without two pairs or with a
# failed run.
[ "$(spread "1 1.1 0.9" "1 1 1")" = 0.2000 ] || fail "spread of 0.9..1.1 is $(spread "1 1.1 0.9" "1 1 1")"
[ "$(spread "2 4" "1 2")" = 0.0000 ] || fail "spread of equal ratios is $(spread "2 4" "1 2")"
[ "$(spread "1" "1")" = - ] || fail "spread of one pair is $(spread "1" "1")"
[ "$(spread "1 failed" "1 1")" = - ] || fail "spread with a failed run is $(spread "1 failed" "1 1")"
# repeats: enough runs for 0.2 s of work, at least one.
[ "$(repeats 0.011)" = 19 ] || fail "repeats 0.011 is $(repeats 0.011)"
[ "$(repeats 0.5)" = 1 ] || fail "repeats 0.5 is $(repeats 0.5)"

# ratio alone, as benches use it for a goal taken from another run.
[ "$(ratio 1 3)" = 0.33 ] || fail "ratio 1 3 is $(ratio 1 3)"
[ "$(ratio 2 3 3)" = 0.667 ] || fail "ratio 2 3 3 is $(ratio 2 3 3)"
[ "$(ratio failed 3)" = - ] || fail "ratio of a failed run is $(ratio failed 3)"

# Lines that are not rows: how benches went astray before.
while IFS= read -r line; do
  is_row "$line" && fail "taken for a row: '$line'"
done <<'TABLE'
pack text L9           CPU / gzip -9              qez=0.272s      gzip-9=0.029s      ratio=9.379   goal=-        
pack text L3           CPU / gzip -9              qez=0.026s      gzip-9=0.029s      ratio=0.897   goal=<= 1.00 met
pack     level 9 bytes, text                              qez=110733   gzip-9=114327   ratio=0.9686 goal=<=0.97  met
dos      free data-segment bytes                          qez=2176     segment=65536    ratio=-     goal=-       - (must stay above 0)
decode   -t CPU, text                                     qez=0.027    libdeflate-gzip=0.020    ratio=1.35  goal=<=1.25
decode   -t CPU, text                                     qez=0.027    libdeflate-gzip=0.020    ratio=1.35  goal=-       met
decode   qez=0.027    libdeflate-gzip=0.020    ratio=1.35  goal=-       -

target   measure                                          values, ratio (qez / peer), goal
TABLE

# check_rows: rows on standard output, other lines to standard error, and
# a failure when there were any.
good=$(row pack 1 gzip-9 2 "" "one")$'\n'$(row pack 3 gzip-9 2 1.00 "two")
out=$(printf '%s\n' "$good" | check_rows test 2>"${TMPDIR:-/tmp}/bench_rows.$$") || fail "check_rows fails on rows"
[ "$out" = "$good" ] || fail "check_rows changed the rows: $out"
[ -s "${TMPDIR:-/tmp}/bench_rows.$$" ] && fail "check_rows wrote notes for rows"
out=$(printf '%s\nbench: a note\n%s\n' "$(row pack 1 gzip-9 2 "" one)" "$(row pack 1 gzip-9 2 "" two)" |
  check_rows bench/x.sh 2>"${TMPDIR:-/tmp}/bench_rows.$$") && fail "check_rows passes a line that is no row"
[ "$(printf '%s\n' "$out" | wc -l)" = 2 ] || fail "check_rows did not pass both rows: $out"
grep -q '^bench: bench/x.sh printed a line that is not a row: bench: a note$' "${TMPDIR:-/tmp}/bench_rows.$$" ||
  fail "check_rows did not name the line: $(cat "${TMPDIR:-/tmp}/bench_rows.$$")"
rm -f "${TMPDIR:-/tmp}/bench_rows.$$"

[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
echo "bench rows: all checks passed"
