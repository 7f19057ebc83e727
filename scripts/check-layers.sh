#!/usr/bin/env bash
# Fails when a file of the core includes a header of a layer above its own.
# The layers are given lowest first; a file in src/LAYER (any depth) may
# include "LAYER/..." of its own layer or of one given before it. Includes
# of folders that are no layer (system headers, the DOS C headers) are not
# looked at. No include may climb with "..": a path that leaves its folder
# could name any layer without the check seeing which.
# Usage: check-layers.sh SRC-DIR LAYER...
# CTest runs it with format platform and the layers of cmake/sources.cmake.
set -euo pipefail
if [ $# -lt 2 ] || [ ! -d "$1" ]; then
  echo "usage: check-layers.sh SRC-DIR LAYER...  (the layers lowest first)" >&2
  exit 2
fi
src=$1
shift
declare -A rank
i=0
for layer in "$@"; do
  rank[$layer]=$i
  i=$((i + 1))
done

bad=0
for layer in "$@"; do
  [ -d "$src/$layer" ] || continue
  while IFS= read -r -d '' file; do
    n=0
    while IFS= read -r line; do
      n=$((n + 1))
      if [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"\<]([^\"\>]*)[\"\>] ]] &&
         [[ /${BASH_REMATCH[1]}/ == */../* ]]; then
        echo "${file#"$src"/}:$n: includes ${BASH_REMATCH[1]}, a path that climbs out of its folder" >&2
        bad=1
        continue
      fi
      [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"/]+)/([^\"]*)\" ]] || continue
      target=${BASH_REMATCH[1]}
      [ -n "${rank[$target]+set}" ] || continue
      if [ "${rank[$target]}" -gt "${rank[$layer]}" ]; then
        echo "${file#"$src"/}:$n: includes $target/${BASH_REMATCH[2]}, a layer above $layer" >&2
        bad=1
      fi
    done < "$file"
  done < <(find "$src/$layer" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)
done
if [ "$bad" -ne 0 ]; then
  echo "The layers run one way, lowest first: $*" >&2
  exit 1
fi
echo "includes run one way: $*"
