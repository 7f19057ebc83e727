#!/usr/bin/env bash
# The DOS build against a build of another commit, both run in the same
# DOSBox sessions: QEZSFX.EXE -t of a compressed and of a stored archive of
# the same 40 entries of 26,624 bytes (text and ELF binaries of this
# machine), with fixed cycles. The time is emulated time, read inside DOSBox
# by TIMER.COM (bench/dostimer.S) from the BIOS tick count and PIT channel 0
# before and after each run, so the host's load does not count. Each session
# runs every build and kind in turn, twice, alternating the order; the rows
# give medians, also less the start-up cost of the packed module (its
# one-entry time less the unpacked one's), and against this build's
# unpacked module besides the other commit's. The start-up of the packed module: -t of an installer of one
# small entry, packed against the build's own unpacked module (the same
# image, started by the loader directly), at 20,000 cycles (where the goal
# is at most 30 ms more) and at 3,000. Also the sizes of QEZSFX.EXE, the
# memory its header asks for and the memory it keeps (the 4Ah resize, PSP
# included), each against the other build, and the size and the memory
# kept against their goals.
# Rows in the format of bench/ratios.sh. Not run by CTest.
#
# Usage: bench/dos.sh [--quick] [--base REV]
#   --base REV  the commit to compare with (also QEZ_BENCH_BASE; default
#               HEAD, so that the work tree is measured against its last
#               commit); it is built in a temporary git worktree, and the
#               build is kept in build-bench/dos-base-<commit> for next time
#   --quick     10 entries, one session (also QEZ_BENCH_QUICK=1)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/lib.sh"
quick=${QEZ_BENCH_QUICK:-0}
rev=${QEZ_BENCH_BASE:-HEAD}
while [ $# -gt 0 ]; do
  case $1 in
    --quick) quick=1; shift ;;
    --base) [ $# -ge 2 ] || { echo "bench: --base needs a commit" >&2; exit 2; }; rev=$2; shift 2 ;;
    --base=*) rev=${1#--base=}; shift ;;
    *) echo "usage: bench/dos.sh [--quick] [--base REV]" >&2; exit 2 ;;
  esac
done
CYCLES=20000
SLOW_CYCLES=3000
START_UP_MORE=0.030   # seconds the packed module may take more to start
SIZE_GOAL=15000
KEPT_GOAL=85040       # bytes of memory kept, PSP included
PIT_HZ=1193182
if [ "$quick" = 1 ]; then ENTRIES=10 SESSIONS=1; else ENTRIES=40 SESSIONS=5; fi
RUNS=2   # per build and kind in each session
build="$top/build-bench"
work="$build/dos"

command -v dosbox >/dev/null || { echo "bench: dosbox is missing (scripts/deps.sh bench)" >&2; exit 1; }
commit=$(git -C "$top" rev-parse --verify --quiet "$rev^{commit}") ||
  { echo "bench: $rev is not a commit of this repository" >&2; exit 2; }
mkdir -p "$build"

# build_dos SOURCE BUILD: QEZSFX.EXE (and qezpack) of the source tree; the
# build's messages in BUILD/dos-bench.log.
build_dos() {
  cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release -DQEZ_TESTS=OFF >/dev/null &&
    cmake --build "$2" -j6 --target qezsfx-exe qezpack > "$2/dos-bench.log" 2>&1 && [ -f "$2/QEZSFX.EXE" ]
}
build_dos "$top" "$build" ||
  { cat "$build/dos-bench.log" >&2; echo "bench: the DOS build failed (needs g++ with -m16)" >&2; exit 1; }
qezpack="$build/tools/qezpack"
plain="$build/src/platform/dos/qezsfx-exe.exe"
[ -f "$plain" ] || { echo "bench: the unpacked module $plain is missing" >&2; exit 1; }

# The build of the base commit, made once in a temporary worktree.
base="$build/dos-base-$commit"
if [ ! -f "$base/QEZSFX.EXE" ]; then
  echo "bench: building QEZSFX.EXE of ${commit:0:12} in a temporary worktree" >&2
  rm -rf "$base"
  build_base() { build_dos "$1" "$base"; }
  with_commit_tree "$commit" build_base ||
    { cat "$base/dos-bench.log" >&2; echo "bench: QEZSFX.EXE of ${commit:0:12} did not build" >&2; exit 1; }
fi

# The data and the DOS folder: NEWPACK.EXE, NEWSTOR.EXE, BASEPACK.EXE,
# BASESTOR.EXE; PLNPACK.EXE and PLNSTOR.EXE with this build's unpacked
# module; NEWONE.EXE and PLAINONE.EXE, the packed and the unpacked module
# with one entry of 1,000 bytes; TIMER.COM.
rm -rf "$work" && mkdir -p "$work/files" "$work/c"
{ find /usr/include -name '*.h' -size -200k | LC_ALL=C sort | head -400 | xargs cat
  find /usr/bin -maxdepth 1 -type f -size +100k -size -2000k | LC_ALL=C sort | head -20 | xargs cat; } 2>/dev/null |
  head -c $((ENTRIES * 26624)) > "$work/data.raw" || true
split -b 26624 -d -a 2 "$work/data.raw" "$work/files/F"
files=$(cd "$work/files" && ls)
"$qezpack" --method 1 -C "$work/files" "$work/pack.arc" $files
"$qezpack" --method 0 -C "$work/files" "$work/stor.arc" $files
head -c 1000 "$work/files/F00" > "$work/ONE"
"$qezpack" --method 1 -C "$work" "$work/one.arc" ONE
for kind in pack stor; do
  cat "$build/QEZSFX.EXE" "$work/$kind.arc" > "$work/c/NEW${kind^^}.EXE"
  cat "$base/QEZSFX.EXE" "$work/$kind.arc" > "$work/c/BASE${kind^^}.EXE"
done
for kind in pack stor; do cat "$plain" "$work/$kind.arc" > "$work/c/PLN${kind^^}.EXE"; done
cat "$build/QEZSFX.EXE" "$work/one.arc" > "$work/c/NEWONE.EXE"
cat "$plain" "$work/one.arc" > "$work/c/PLAINONE.EXE"
gcc -m16 -c -o "$work/dostimer.o" "$top/bench/dostimer.S"
ld -m elf_i386 -Ttext=0x100 -e _start --oformat binary -o "$work/c/TIMER.COM" "$work/dostimer.o"

# session BATCH: runs BATCH (lines without line ends) in one DOSBox session
# at $cycles.
cycles=$CYCLES
session() {
  printf '%s\r\n' "$@" "ECHO done >DONE.TXT" > "$work/c/RUN.BAT"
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
cycles=fixed $cycles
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
  (cd "$work" && HOME="$work" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 1200 \
     dosbox -conf dosbox.conf -noconsole > dosbox.log 2>&1) || true
  [ -f "$work/c/DONE.TXT" ] || { echo "bench: DOSBox did not finish: $*" >&2; cat "$work/dosbox.log" >&2; exit 1; }
}

names="NEWPACK NEWSTOR PLNPACK PLNSTOR BASEPACK BASESTOR"   # DOS names: 8 letters at most
# Every build tests every entry as sound before it is timed.
batch=()
for n in $names NEWONE PLAINONE; do batch+=("$n.EXE -t -y >$n.TXT"); done
session "${batch[@]}"
for n in $names NEWONE PLAINONE; do
  want=$ENTRIES; case $n in *ONE) want=1 ;; esac
  if grep -q "rror" "$work/c/$n.TXT" || [ "$(grep -c "OK" "$work/c/$n.TXT")" -ne "$want" ]; then
    echo "bench: $n.EXE -t did not find every entry sound" >&2; cat "$work/c/$n.TXT" >&2; exit 1
  fi
done

# timed KEY NAME...: runs NAME.EXE -t of each name $RUNS times in each of
# $SESSIONS sessions at $cycles, alternating the order, and sets
# times[KEY-NAME] to the median of its emulated seconds. TIMER.TXT gets a
# reading before and after each run.
declare -A times
timed() {
  local key=$1 s r n i t t1 t2 c1 c2; shift
  local names=("$@") order batch readings
  declare -A all=()
  for s in $(seq "$SESSIONS"); do
    batch=("TIMER S >NUL")
    order=("${names[@]}")
    for r in $(seq $RUNS); do
      for n in "${order[@]}"; do batch+=("TIMER >>T.TXT" "$n.EXE -t -i -y >NUL" "TIMER >>T.TXT"); done
      mapfile -t order < <(printf '%s\n' "${order[@]}" | tac)   # the other way round next time
    done
    rm -f "$work/c/T.TXT"
    session "${batch[@]}"
    mapfile -t readings < <(tr -d '\r' < "$work/c/T.TXT")
    i=0
    order=("${names[@]}")
    for r in $(seq $RUNS); do
      for n in "${order[@]}"; do
        read -r t1 c1 <<< "${readings[i]}"; read -r t2 c2 <<< "${readings[i + 1]}"
        i=$((i + 2))
        t=$(( (16#$t2 - 16#$t1) * 65536 + 16#$c1 - 16#$c2 ))
        all[$n]="${all[$n]:-} $(awk -v t="$t" -v hz=$PIT_HZ 'BEGIN { printf "%.4f", t / hz }')"
      done
      mapfile -t order < <(printf '%s\n' "${order[@]}" | tac)
    done
  done
  for n in "${names[@]}"; do times[$key-$n]=$(echo "${all[$n]}" | median); done
}
timed fast $names
RUNS=$((RUNS * 3)) timed fast NEWONE PLAINONE
cycles=$SLOW_CYCLES RUNS=$((RUNS * 2)) timed slow NEWONE PLAINONE

# The sizes and the memory kept, the latter from the report of the build's
# own mkexe, made once more aside.
# report BUILD FIELD: bytes (file size) or kept (bytes of memory kept).
report() {
  local mkexe elf line=""
  mkexe=$(find "$1" -path "$1/dos-base-*" -prune -o -name mkexe -type f -executable -print | head -1)
  elf=$(find "$1" -path "$1/dos-base-*" -prune -o -name qezsfx-exe.elf -print | head -1)
  [ -n "$mkexe" ] && [ -n "$elf" ] && line=$("$mkexe" "$elf" "$work/size.exe" 2>/dev/null)
  case $2 in
    bytes) stat -c %s "$1/QEZSFX.EXE" ;;
    kept) echo "$line" | sed -nE 's/.*paragraphs \(([0-9]+) bytes.*/\1/p' | grep . || echo failed ;;
  esac
}

# bytes_asked EXE: the memory that the header of EXE asks for as DOS counts
# it (the file's whole pages less the header, and the minimum allocation),
# PSP included.
bytes_asked() {
  local f=(0 $(od -An -tu2 -j2 -N10 "$1"))
  echo $(( f[2] * 512 - f[4] * 16 + f[5] * 16 + 256 ))
}
# plus A B: A + B, for a goal of B seconds more than A.
plus() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "failed") print a; else printf "%.4f\n", a + b }'; }

label="${ENTRIES}x26,624 B, emulated s"
one="-t of 1 entry, emulated s"
# The packed module's start-up cost, and a time without it.
start_up=$(awk -v a="${times[fast-NEWONE]}" -v b="${times[fast-PLAINONE]}" 'BEGIN { printf "%.4f", a - b }')
less_start_up() { awk -v a="$1" -v b="$start_up" 'BEGIN { if (a == "failed") print a; else printf "%.4f\n", a - b }'; }
row dos "${times[fast-NEWPACK]}" before "${times[fast-BASEPACK]}" "" "-t compressed, $label"
row dos "${times[fast-NEWSTOR]}" before "${times[fast-BASESTOR]}" "" "-t stored, $label"
row dos "$(less_start_up "${times[fast-NEWPACK]}")" before "${times[fast-BASEPACK]}" 1.00 \
  "-t compressed, $label, less the start-up"
row dos "$(less_start_up "${times[fast-NEWSTOR]}")" before "${times[fast-BASESTOR]}" 1.00 \
  "-t stored, $label, less the start-up"
row dos "$(less_start_up "${times[fast-NEWPACK]}")" unpacked "${times[fast-PLNPACK]}" 1.00 \
  "-t compressed, $label, less the start-up"
row dos "$(less_start_up "${times[fast-NEWSTOR]}")" unpacked "${times[fast-PLNSTOR]}" 1.00 \
  "-t stored, $label, less the start-up"
row dos "${times[fast-NEWONE]}" unpacked "${times[fast-PLAINONE]}" "" "$one, packed, $CYCLES cycles"
row dos "${times[fast-NEWONE]}" unpacked+30ms "$(plus "${times[fast-PLAINONE]}" $START_UP_MORE)" 1.00 \
  "$one, packed, $CYCLES cycles"
row dos "${times[slow-NEWONE]}" unpacked "${times[slow-PLAINONE]}" "" "$one, packed, $SLOW_CYCLES cycles"
row dos "$(report "$build" bytes)" goal "$SIZE_GOAL" 1.00 "QEZSFX.EXE bytes" 3
row dos "$(report "$build" bytes)" before "$(report "$base" bytes)" "" "QEZSFX.EXE bytes" 3
row dos "$(bytes_asked "$build/QEZSFX.EXE")" before "$(bytes_asked "$base/QEZSFX.EXE")" 1.00 \
  "memory the header asks for, bytes" 3
row dos "$(report "$build" kept)" before "$(report "$base" kept)" 1.00 "memory kept (4Ah resize), bytes" 3
row dos "$(report "$build" kept)" limit "$KEPT_GOAL" 1.00 "memory kept (4Ah resize), bytes" 3
echo "bench: the base is ${commit:0:12} ($rev); cycles fixed $CYCLES ($SLOW_CYCLES for the second start-up row); medians of $((SESSIONS * RUNS)) runs, $((SESSIONS * RUNS * 3)) and $((SESSIONS * RUNS * 2)) for the start-up" >&2
