#!/usr/bin/env bash
# The host build without a change queue (QEZ_HOST_INOTIFY off): what it
# knows of directories then holds only while their change times say so.
# Builds the module, qezx and the tests that way in build-noinotify and
# runs every extraction test: the unit tests, the module's end-to-end
# tests and qezx's. Exit 77 = skipped (no C++ compiler or GoogleTest).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${QEZ_NOINOTIFY_BUILD:-$top/build-noinotify}
"$top/scripts/deps.sh" test
if ! command -v c++ >/dev/null || [ ! -e /usr/include/gtest/gtest.h ]; then
  echo "no-inotify suite skipped: no C++ compiler or GoogleTest"
  exit 77
fi
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEZ_HOST_INOTIFY=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target unit_tests e2e_tests qezx_tests
status=0
for t in tests/unit_tests tests/e2e_tests tests/qezx/qezx_tests; do
  echo "== $t (no inotify)"
  "$build/$t" --gtest_brief=1 || status=1
done
exit "$status"
