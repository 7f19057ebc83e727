#!/usr/bin/env bash
# Builds everything, packs samples/hello into an installer with qezpack and
# runs it in a fresh folder: the main job of the module, end to end.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh" build
cmake -S "$top" -B "$top/build-demo" -DQEZ_TESTS=OFF >/dev/null
cmake --build "$top/build-demo" -j"$(nproc)" >/dev/null
out=$(mktemp -d)
"$top/build-demo/tools/qezpack" --method 1 --sfx "$top/build-demo/qezsfx" --text \
  --comment "Sample installer made by qezpack\n" -C "$top/samples/hello" "$out/HELLO.EXE"
echo "== made $out/HELLO.EXE; running it with switch y (assume yes) in $out/target"
mkdir "$out/target"
(cd "$out/target" && "$out/HELLO.EXE" -y)
echo "== extracted:"
(cd "$out/target" && find . -type f | sort)
