#!/usr/bin/env bash
# The DOS build's speed: QEZSFX.EXE -t of a compressed and of a stored
# archive of the same bytes under DOSBox with fixed cycles, so that the time
# is the emulated work; the compressed run as a ratio to the stored run.
# It also times a build from before on the same archives, and the goal is a
# ratio no larger than before: QEZ_BENCH_DOS_BASELINE=path to its QEZSFX.EXE,
# or else the one built from commit QEZ_BENCH_DOS_BASELINE_REV (default
# aeef873, the last one with the bit input that refilled a byte at a time).
# Also prints QEZSFX.EXE's size and its free data-segment bytes. Rows in the
# format of bench/ratios.sh. Not run by CTest.
# Usage: bench/dos.sh [--quick]   (also QEZ_BENCH_QUICK=1: fewer runs)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/lib.sh"
quick=${QEZ_BENCH_QUICK:-0}
if [ "${1:-}" = --quick ]; then quick=1; shift; fi
build="$top/build-bench"
work="$build/dos"
CYCLES=20000
if [ $quick = 1 ]; then RUNS=3; else RUNS=5; fi
baseline=${QEZ_BENCH_DOS_BASELINE:-}

command -v dosbox >/dev/null || { echo "bench: dosbox is missing (scripts/deps.sh bench)" >&2; exit 1; }
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQEZ_TESTS=OFF >/dev/null
cmake --build "$build" -j8 --target qezsfx-exe qezpack > "$work.log" 2>&1 ||
  { cat "$work.log" >&2; echo "bench: the DOS build failed (needs g++ with -m16)" >&2; exit 1; }
exe="$build/QEZSFX.EXE"
[ -f "$exe" ] || { echo "bench: no QEZSFX.EXE was built (needs g++ with -m16)" >&2; exit 1; }
qezpack="$build/tools/qezpack"
rm -rf "$work" && mkdir -p "$work/files" "$work/c"

# The build from before, made once from its commit when no path is given.
if [ -z "$baseline" ]; then
  rev=${QEZ_BENCH_DOS_BASELINE_REV:-aeef873}
  if git -C "$top" cat-file -e "$rev^{commit}" 2>/dev/null; then
    base="$build/dos-base-$rev"
    if [ ! -f "$base/build/QEZSFX.EXE" ]; then
      echo "bench: building QEZSFX.EXE of $rev for the comparison" >&2
      rm -rf "$base" && mkdir -p "$base/src"
      git -C "$top" archive "$rev" | tar -x -C "$base/src"
      cmake -S "$base/src" -B "$base/build" -DCMAKE_BUILD_TYPE=Release -DQEZ_TESTS=OFF >/dev/null
      cmake --build "$base/build" -j8 --target qezsfx-exe >/dev/null 2>&1 ||
        echo "bench: QEZSFX.EXE of $rev did not build: no comparison" >&2
    fi
    [ -f "$base/build/QEZSFX.EXE" ] && baseline="$base/build/QEZSFX.EXE"
  else
    echo "bench: commit $rev is not in this repository: no comparison" >&2
  fi
fi

# The data: 40 pieces of 26,624 bytes, text and ELF binaries of this machine.
{ find /usr/include -name '*.h' -size -200k | LC_ALL=C sort | head -400 | xargs cat
  find /usr/bin -maxdepth 1 -type f -size +100k -size -2000k | LC_ALL=C sort | head -20 | xargs cat; } 2>/dev/null |
  head -c $((40 * 26624)) > "$work/data.raw" || true
split -b 26624 -d -a 2 "$work/data.raw" "$work/files/F"
files=$(cd "$work/files" && ls)
"$qezpack" --method 1 -C "$work/files" "$work/packed.arc" $files
"$qezpack" --method 0 -C "$work/files" "$work/stored.arc" $files
for build_ in new base; do
  module=$exe
  if [ $build_ = base ]; then [ -n "$baseline" ] || continue; module=$baseline; fi
  for kind in packed stored; do
    cat "$module" "$work/$kind.arc" > "$work/c/$(echo "${build_}${kind}" | cut -c1-8 | tr a-z A-Z).EXE"
  done
done

# session BATCH: the wall time of one DOSBox session that runs BATCH.
session() {
  printf '%s\r\nECHO done >DONE.TXT\r\n' "$1" > "$work/c/RUN.BAT"
  rm -f "$work/c/DONE.TXT"
  cat > "$work/dosbox.conf" <<EOF
[sdl]
fullscreen=false
output=surface
[dosbox]
memsize=16
[cpu]
core=normal
cputype=386
cycles=fixed $CYCLES
[mixer]
nosound=true
[speaker]
pcspeaker=false
[autoexec]
mount c "$work/c"
c:
call RUN.BAT
exit
EOF
  local t0 t1
  t0=$(date +%s.%N)
  (cd "$work" && HOME="$work" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 600 \
     dosbox -conf dosbox.conf -noconsole > dosbox.log 2>&1) || true
  t1=$(date +%s.%N)
  [ -f "$work/c/DONE.TXT" ] || { echo "bench: DOSBox did not finish: $1" >&2; cat "$work/dosbox.log" >&2; exit 1; }
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }'
}

# Each run: an empty session (DOSBox's own start and end), then the module.
declare -A times
names="NEWPACKE NEWSTORE"
[ -n "$baseline" ] && names="$names BASEPACK BASESTOR"
for n in $names; do
  session "$n.EXE -t -y >$n.TXT" >/dev/null
  grep -q "rror" "$work/c/$n.TXT" && { echo "bench: $n.EXE -t reports errors" >&2; cat "$work/c/$n.TXT" >&2; exit 1; }
  [ "$(grep -c "OK" "$work/c/$n.TXT")" -ge 40 ] || { echo "bench: $n.EXE -t did not test every entry" >&2; cat "$work/c/$n.TXT" >&2; exit 1; }
done
for _ in $(seq $RUNS); do
  empty=$(session "REM")
  for n in $names; do
    t=$(session "$n.EXE -t -i -y >NUL")
    times[$n]="${times[$n]:-} $(awk -v t="$t" -v e="$empty" 'BEGIN { printf "%.3f", t - e }')"
  done
done
for n in $names; do times[$n]=$(echo "${times[$n]}" | median); done

measure="-t, 40 x 26,624 B, cycles fixed $CYCLES"
newRatio=$(ratio "${times[NEWPACKE]}" "${times[NEWSTORE]}")
if [ -n "$baseline" ]; then
  baseRatio=$(ratio "${times[BASEPACK]}" "${times[BASESTOR]}")
  row dos "${times[NEWPACKE]}" stored "${times[NEWSTORE]}" "$baseRatio" "$measure, compressed (s)"
  row dos "${times[BASEPACK]}" stored "${times[BASESTOR]}" "" "$measure, before (s)"
  row dos "${times[NEWPACKE]}" before "${times[BASEPACK]}" "" "$measure, compressed after/before"
else
  printf '%-8s %-48s qez=%-8s %s=%-8s ratio=%-5s goal=-       - (no baseline given)\n' dos "$measure, compressed (s)" \
    "${times[NEWPACKE]}" stored "${times[NEWSTORE]}" "$newRatio"
fi
# mkexe reports the sizes as it makes the EXE: made once more, aside.
sizeLine=$("$build/src/platform/dos/mkexe" "$build/src/platform/dos/qezsfx-exe.elf" "$work/size.exe")
bytes=$(echo "$sizeLine" | sed -E 's/.*: ([0-9]+) bytes.*/\1/')
free=$(echo "$sizeLine" | sed -E 's/.*free ([0-9]+)\).*/\1/')
row dos "$bytes" limit 65536 "" "QEZSFX.EXE size (bytes)"
printf '%-8s %-48s qez=%-8s %s=%-8s ratio=-     goal=-       - (must stay above 0)\n' dos "free data-segment bytes" "$free" "segment" 65536
baseElf="$(dirname "$baseline")/src/platform/dos/qezsfx-exe.elf"
if [ -n "$baseline" ] && [ -f "$baseElf" ]; then
  baseLine=$("$build/src/platform/dos/mkexe" "$baseElf" "$work/size-base.exe")
  baseBytes=$(echo "$baseLine" | sed -E 's/.*: ([0-9]+) bytes.*/\1/')
  baseFree=$(echo "$baseLine" | sed -E 's/.*free ([0-9]+)\).*/\1/')
  row dos "$bytes" before "$baseBytes" "" "QEZSFX.EXE size (bytes), after/before"
  printf '%-8s %-48s qez=%-8s %s=%-8s ratio=-     goal=-       -\n' dos "free data-segment bytes, after/before" "$free" before "$baseFree"
fi
