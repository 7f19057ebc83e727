#!/usr/bin/env bash
# Every speed ratio of the project against its peers, each measured in the
# same run as the peer (alternating runs, medians; CPU = user + system time
# of the process and its children). Installs the peers through
# scripts/deps.sh bench. Not run by CTest or CI.
#
# Usage: bench/ratios.sh [--quick] [--base REV]
#   --quick     small corpora and few runs, about a minute once the corpora
#               are gathered (also QEZ_BENCH_QUICK=1, which every part sees);
#               the full run takes a good part of an hour
#   --base REV  the commit that the DOS rows and the decoding's "before"
#               rows compare with (also QEZ_BENCH_BASE; default HEAD, which
#               compares the DOS build with itself and leaves the decoding's
#               out)
#
# The parts: bench/decode.sh (decoding), bench/extract.sh (extraction
# against tar -xzf and unzip), bench/pack.sh (the compressor against gzip -9
# and jlha), bench/dos.sh (the DOS build under DOSBox), bench/receive.sh
# (qezx --test over many installers against unzip -tqq) and bench/web.sh
# (the page's build against the native tools, and what the page loads).
# Each prints its rows in the format that bench/lib.sh describes; a line of
# a part that is not a row is reported and fails the run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/lib.sh"
while [ $# -gt 0 ]; do
  case $1 in
    --quick) export QEZ_BENCH_QUICK=1; shift ;;
    --base) [ $# -ge 2 ] || { echo "bench: --base needs a commit" >&2; exit 2; }; export QEZ_BENCH_BASE=$2; shift 2 ;;
    --base=*) export QEZ_BENCH_BASE=${1#--base=}; shift ;;
    *) echo "usage: bench/ratios.sh [--quick] [--base REV]" >&2; exit 2 ;;
  esac
done

bash "$top/scripts/deps.sh" bench >&2
bash "$top/scripts/deps.sh" web >&2

printf '%-8s %-48s %s\n' target measure "values, ratio (qez / peer), goal"
status=0
for part in decode extract pack dos receive web; do
  bash "$top/bench/$part.sh" | check_rows "bench/$part.sh" || { echo "bench: bench/$part.sh failed" >&2; status=1; }
done
exit $status
