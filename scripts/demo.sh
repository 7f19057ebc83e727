#!/usr/bin/env bash
# Builds everything, packs samples/hello into a DOS installer (where the DOS
# module can be built) and a Linux one, looks inside the first with qezx and
# runs the second in a fresh folder: the main job of the module, end to end.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh" build
b=$top/build-demo
cmake -S "$top" -B "$b" -DQEZ_TESTS=OFF >/dev/null
cmake --build "$b" -j"$(nproc)" >/dev/null
out=$(mktemp -d)
if [ -f "$b/QEZSFX.EXE" ]; then
  "$b/tools/qezpack" --dos --text \
    --comment "Sample installer made by qezpack" -C "$top/samples/hello" "$out/HELLO.EXE"
  echo "== made the DOS installer $out/HELLO.EXE; its contents, read by qezx:"
  "$b/tools/qezx/qezx" "$out/HELLO.EXE" -l
else
  echo "== no DOS module here (g++ cannot make 16-bit code); Linux installer only"
fi
"$b/tools/qezpack" --host --text \
  --comment "Sample installer made by qezpack" -C "$top/samples/hello" "$out/hello"
echo "== made the Linux installer $out/hello; running it with switch y (assume yes) in $out/target"
mkdir "$out/target"
(cd "$out/target" && "$out/hello" -y)
echo "== extracted:"
(cd "$out/target" && find . -type f | sort)
