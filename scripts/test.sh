#!/usr/bin/env bash
# Runs every test: installs what is needed, builds, runs CTest, then the
# suites with builds of their own in scripts/test.d (fuzzing, the DOS build
# under DOSBox). Ends with one line of counts; fails when anything failed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh" test
cmake -S "$top" -B "$top/build-test" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build-test" -j"$(nproc)"
passed=0
failed=0
if (cd "$top/build-test" && ctest --output-on-failure -j"$(nproc)"); then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
fi
# CTest runs each unit test in a process of its own; once more as one
# process in a shuffled order, so that no test leans on what another left
# behind (rerun a failure with the seed printed here).
seed=$((RANDOM % 99999 + 1))
echo "== unit_tests as one process, shuffled (--gtest_shuffle --gtest_random_seed=$seed)"
if "$top/build-test/tests/unit_tests" --gtest_shuffle --gtest_random_seed="$seed" --gtest_brief=1; then
  passed=$((passed + 1))
else
  echo "== unit_tests shuffled FAILED"
  failed=$((failed + 1))
fi
# A suite that exits with 77 was skipped (it could not run here, and says
# why): not a failure.
skipped=0
for suite in "$top"/scripts/test.d/*.sh; do
  [ -e "$suite" ] || continue
  echo "== $(basename "$suite")"
  status=0
  bash "$suite" || status=$?
  if [ "$status" -eq 0 ]; then
    passed=$((passed + 1))
  elif [ "$status" -eq 77 ]; then
    echo "== $(basename "$suite") skipped"
    skipped=$((skipped + 1))
  else
    echo "== $(basename "$suite") FAILED"
    failed=$((failed + 1))
  fi
done
echo "suites: $passed passed, $skipped skipped, $failed failed"
[ "$failed" -eq 0 ]
