#!/usr/bin/env bash
# Every speed ratio of the project against its peers, each measured in the
# same run as the peer (alternating runs, medians; CPU = user + system time
# of the process and its children). Installs the peers through
# scripts/deps.sh bench. Not run by CTest or CI.
#
# Usage: bench/ratios.sh [--quick]
#   --quick   small corpora, for trying it out (also QEZ_BENCH_QUICK=1, which
#             every part sees); the full run takes minutes
#
# The parts: bench/decode.sh (decoding), and when present bench/extract.sh
# (extraction against tar -xzf and unzip), bench/pack.sh (qezpack against
# gzip -9 and jlha), bench/dos.sh (the DOS build under DOSBox) and
# bench/receive.sh (qezx --test over many installers against unzip -tqq). Each
# prints its rows, one ratio a line, in this format:
#
#   <target>  <measure>  qez=<value>  <peer>=<value>  ratio=<x>  goal=<<= y>  met|NOT MET
#
#   target    decode, extract, pack, dos or receive
#   measure   what is measured and on what, in words (may hold blanks)
#   qez=      the module's or qezpack's median (seconds of CPU unless the
#             measure names another unit)
#   <peer>=   the peer's median in the same unit; the peer's name before "="
#   ratio=    qez / peer, two decimals; below 1 means we are faster
#   goal=     "<=y" for a target, then "met" or "NOT MET"; a row that only
#             informs has "goal=-" and "-"
#
# Lines that do not start with a target are notes (what was gathered, what
# is missing) and go to standard error.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = --quick ]; then export QEZ_BENCH_QUICK=1; shift; fi

bash "$top/scripts/deps.sh" bench >&2

printf '%-8s %-48s %s\n' target measure "values, ratio (qez / peer), goal"
status=0
for part in decode extract pack dos receive; do
  script="$top/bench/$part.sh"
  if [ ! -f "$script" ]; then
    echo "bench: bench/$part.sh is not there yet: its rows are missing" >&2
    continue
  fi
  bash "$script" || { echo "bench: bench/$part.sh failed" >&2; status=1; }
done
exit $status
