#!/usr/bin/env bash
# Walks stored archives of 1,000 and 10,000 entries with the module (list,
# test, a selection that passes every entry over, and an extraction with -y
# into an empty folder) and reports the time and peak memory of each run:
# the memory must not grow with the entries, and the extraction must not
# slow down with the number of files already in the folder.
# Usage: bench/walk.sh [build folder]   (default: build)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
[ -x "$build/qezsfx" ] || { echo "build the module first: cmake --build $build"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for n in 1000 10000; do
  mkdir -p "$work/files$n"
  for ((i = 0; i < n; i++)); do
    printf 'entry %d of a stored archive\n' "$i" > "$work/files$n/F$i.TXT"
  done
  "$build/tools/qezpack" --method 0 --sfx "$build/qezsfx" -C "$work/files$n" "$work/walk$n.exe"
done
printf '%-8s %-28s %10s %12s\n' entries run seconds "peak RSS KB"
for n in 1000 10000; do
  for run in "-l" "-t" "-yx NOMATCH.*"; do
    # shellcheck disable=SC2086
    (cd "$work" && /usr/bin/time -f '%e %M' -o "$work/time" "$work/walk$n.exe" $run >/dev/null </dev/null) || true
    read -r secs rss < "$work/time"
    printf '%-8s %-28s %10s %12s\n' "$n" "$run" "$secs" "$rss"
  done
  # Extraction: every entry is a new file in one folder.
  rm -rf "$work/out" && mkdir "$work/out"
  (cd "$work/out" && /usr/bin/time -f '%e %M' -o "$work/time" "$work/walk$n.exe" -y >/dev/null </dev/null) || true
  read -r secs rss < "$work/time"
  printf '%-8s %-28s %10s %12s\n' "$n" "-y (extract, empty folder)" "$secs" "$rss"
  [ "$(find "$work/out" -type f | wc -l)" -eq "$n" ] || echo "extraction left $(find "$work/out" -type f | wc -l) of $n files"
done
