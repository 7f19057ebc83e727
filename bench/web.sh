#!/usr/bin/env bash
# The page's costs, each against a peer measured in the same run
# (alternating runs, medians; CPU = user + system):
#  1. qezx --test of a 27 MB installer of some 3,000 entries, run as the
#     loaded page runs it (WebAssembly under node, bench/webrun.mjs: a fresh
#     instance, the file in, the test) against the native qezx --test of
#     the same file (the whole process); and in headless Chromium, when the
#     page's playwright-core is installed (web/node_modules), against the
#     native run's wall time (a page's CPU time cannot be read);
#  2. making a 5 MB installer the same way against the native qezpack with
#     the same options and level;
#  3. what the page loads before Try in DOS (the folder of scripts/web.sh
#     without js-dos/), gzipped, against its budget of 350 KB.
# Rows in the format of bench/lib.sh. Not run by CTest.
# Usage: bench/web.sh [--quick]
#   --quick   a 4 MB installer and a 2 MB one, 3 runs (also QEZ_BENCH_QUICK=1)
#   QEZ_BENCH_RUNS=n   runs of each program (default 5)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/lib.sh"
quick=${QEZ_BENCH_QUICK:-0}
if [ "${1:-}" = --quick ]; then quick=1; shift; fi
if [ "$quick" = 1 ]; then
  testMb=4 packMb=2 runs=${QEZ_BENCH_RUNS:-3}
else
  testMb=29 packMb=5 runs=${QEZ_BENCH_RUNS:-5}
fi
GOAL_TEST=3.0 GOAL_PACK=3.0 GOAL_LOAD_KB=350
for tool in node gzip; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (scripts/deps.sh bench web)" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "bench: /usr/bin/time is missing" >&2; exit 1; }

bench_build qezx qezpack qezsfx-exe
qezx="$bench_dir/tools/qezx/qezx"
qezpack="$bench_dir/tools/qezpack"
site="$bench_top/build-bench-web/site"
QEZ_BUILD=$bench_dir QEZ_WEB_BUILD=$bench_top/build-bench-web bash "$top/scripts/web.sh" >/dev/null
# web_measured PREFIX DIR COMMAND...: the command in the page's build, its
# CPU seconds into PREFIX_cpu ("failed" when it fails).
web_measured() {
  local prefix=$1 dir=$2 out; shift 2
  if out=$(node "$top/bench/webrun.mjs" "$site" "$dir" "$@" 2>/dev/null </dev/null); then
    printf -v "${prefix}_cpu" '%s' "${out##*cpu=}"
  else
    printf -v "${prefix}_cpu" failed
  fi
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SOURCE_DATE_EPOCH=1714979290

# The inputs, as a DOS package holds them: small programs, files already
# compressed and text, some 9 KB a file. mix DIR MB picks about MB
# megabytes of each kind's share: half as much compressed as program bytes
# and as much text.
mix() {
  local half=$(( ($2 + 1) / 2 ))
  pick "$1/z" Z "$half" any < <(shuffled /usr/share -name '*.gz' -size +4k -size -200k)
  pick "$1/b" B "$2" elf < <(shuffled /usr/lib /usr/bin -maxdepth 3 -size +4k -size -64k)
  pick "$1/t" T "$half" any < <(shuffled /usr/include -size -64k)
}
mix "$work/big" "$testMb"
mix "$work/small/src" "$packMb"
cp "$bench_dir/QEZSFX.EXE" "$work/small/"
mkdir -p "$work/test"
"$qezpack" -q --sfx "$bench_dir/QEZSFX.EXE" -C "$work/big" "$work/test/SETUP.EXE"
entries=$(find "$work/big" -type f | wc -l)
installerMb=$(( $(stat -c %s "$work/test/SETUP.EXE") / 1000000 ))

# --- 1. --test ------------------------------------------------------------------
for _ in $(seq "$runs"); do
  web_measured w "$work/test" qezx --test SETUP.EXE; wasmTest+=("$w_cpu")
  run_measured n "$qezx" --test "$work/test/SETUP.EXE"; nativeTest+=("$n_cpu")
done
# Under node each run starts a fresh instance, whose few tens of ms weigh
# on a small installer: a row to read beside the page's, whose goal it is.
row web "$(echo "${wasmTest[*]}" | median)" native "$(echo "${nativeTest[*]}" | median)" "" \
  "qezx --test, $installerMb MB installer, $entries entries, node / native"
if [ -f "${QEZ_PLAYWRIGHT:-$top/web/node_modules/playwright-core/index.mjs}" ] && [ -x "${QEZ_CHROMIUM:-/usr/bin/chromium}" ]; then
  for _ in $(seq "$runs"); do
    out=$(node "$top/bench/webpage.mjs" "$site" "$work/test/SETUP.EXE" --test 2>/dev/null </dev/null) || out=failed
    pageTest+=("${out##*wall=}")
    run_measured n "$qezx" --test "$work/test/SETUP.EXE"; nativeWall+=("$n_wall")
  done
  row web "$(echo "${pageTest[*]}" | median)" native "$(echo "${nativeWall[*]}" | median)" "$GOAL_TEST" \
    "qezx --test, $installerMb MB installer, Chromium / native, wall"
else
  echo "bench: no playwright-core in web/node_modules or no chromium: the Chromium row is left out" >&2
fi

# --- 2. Making an installer ----------------------------------------------------
# The same command line on both sides; each finds the module beside it.
pack=(qezpack --dos -q --level=9 -C src OUT.EXE)
for _ in $(seq "$runs"); do
  rm -f "$work/small/OUT.EXE"
  web_measured w "$work/small" "${pack[@]}"; wasmPack+=("$w_cpu")
  rm -f "$work/small/OUT.EXE"
  run_measured n bash -c 'cd "$1" && shift && exec "$@"' - "$work/small" "$qezpack" "${pack[@]:1}"
  nativePack+=("$n_cpu")
done
madeMb=$(awk -v b="$(stat -c %s "$work/small/OUT.EXE" 2>/dev/null || echo 0)" 'BEGIN { printf "%.1f", b / 1e6 }')
row web "$(echo "${wasmPack[*]}" | median)" native "$(echo "${nativePack[*]}" | median)" "$GOAL_PACK" \
  "qezpack --dos --level=9, a $madeMb MB installer, node / native"

# --- 3. What the page loads -----------------------------------------------------
bytes=0
while IFS= read -r -d '' f; do
  bytes=$((bytes + $(gzip -9c "$f" | wc -c)))
done < <(find "$site" -path "$site/js-dos" -prune -o -type f -print0)
kb=$(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1024 }')
row web "$kb" budget "$GOAL_LOAD_KB" 1.0 "the page before Try in DOS, gzipped (KB)" 3
