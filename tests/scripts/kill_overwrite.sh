#!/usr/bin/env bash
# SIGKILL at random moments of an overwrite, over many rounds: how often a
# temporary name is left behind, and whether the old file is ever lost
# (the target must hold the old data or the new, whole, after every kill).
# A measurement, not a test of CTest: it prints the counts and fails only
# when the old file was lost or leftovers pass LIMIT percent.
# Usage: kill_overwrite.sh BUILD_DIR [ROUNDS [LIMIT]]  (default 300, 1)
set -euo pipefail
build=$(realpath "$1")
rounds=${2:-300}
limit=${3:-1}
module=$build/qezsfx
qezpack=$build/tools/qezpack
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# An entry of about 4 MB, compressed, so that a run takes some milliseconds
# and the kill falls before, during and after the write and the rename.
mkdir files
head -c 3000000 /dev/urandom | base64 >files/BIG.DAT
"$qezpack" -q --sfx="$module" -C files setup >/dev/null
new=$(sha256sum <files/BIG.DAT)
printf 'old data\n' >old.dat
oldsum=$(sha256sum <old.dat)

# How long a whole run takes, to spread the kills over it.
mkdir t
cp old.dat t/BIG.DAT
start=$(date +%s%N)
(cd t && ../setup -y -o -i >/dev/null)
span=$(( ($(date +%s%N) - start) / 1000 ))  # microseconds
[ "$span" -gt 0 ] || span=1000

leftover=0 lost=0 done=0 killed=0
for ((i = 0; i < rounds; i++)); do
  rm -rf t
  mkdir t
  cp old.dat t/BIG.DAT
  delay=$(( RANDOM * 32768 + RANDOM ))
  delay=$(( delay % (span + span / 5) ))
  (cd t && exec ../setup -y -o -i >/dev/null 2>&1) &
  pid=$!
  sleep "$(printf '0.%06d' "$delay")"
  if kill -KILL "$pid" 2>/dev/null; then killed=$((killed + 1)); fi
  wait "$pid" 2>/dev/null || true
  sum=$(sha256sum <t/BIG.DAT 2>/dev/null || echo missing)
  if [ "$sum" = "$new" ]; then
    done=$((done + 1))
  elif [ "$sum" != "$oldsum" ]; then
    lost=$((lost + 1))
  fi
  if [ -n "$(find t -name '.qez-*' -print -quit)" ]; then leftover=$((leftover + 1)); fi
done
echo "kill_overwrite: $rounds rounds (a run takes ${span} us), $killed killed while running," \
  "$done with the new file, $((rounds - done - lost)) with the old, $lost lost," \
  "$leftover with a temporary name left ($(awk -v a="$leftover" -v b="$rounds" 'BEGIN { printf "%.2f", 100 * a / b }')%)"
[ "$lost" -eq 0 ] && [ $((leftover * 100)) -le $((limit * rounds)) ]
