#!/usr/bin/env bash
# The DOS build under DOSBox: builds QEZSFX.EXE and the host's DOS-5 test
# build, then runs the DOSBox batches and compares their results with the
# host's. Uses the build folder of scripts/test.sh when there is one.
# Exits 77 when it skips (the compiler cannot make 16-bit code).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${QEZ_DOS_BUILD:-$top/build-test}
"$top/scripts/deps.sh" test
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
if ! grep -q '^QEZ_COMPILER_HAS_M16:INTERNAL=1' "$build/CMakeCache.txt"; then
  echo "DOS suite skipped: the compiler cannot make 16-bit code (g++ -m16)"
  exit 77
fi
cmake --build "$build" -j"$(nproc)" --target qezsfx-exe qezsfx-dos5 qezpack qezx dos_tests
"$build/tests/dos/dos_tests"
