#!/usr/bin/env bash
# The README test on a README of its own (readme/examples.md): it runs
# every shell block and DOS line, and judges each by its marker: the exit
# status or ERRORLEVEL, the files made, the answers given, what carries over
# from block to block; it reports each example that ended otherwise, goes on
# after it, and fails. Usage: readme_test.sh BUILD_DIR; exit 77 = skipped.
set -uo pipefail
export LC_ALL=C
build=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

dos=0
command -v dosbox >/dev/null && [ -f "$build/QEZSFX.EXE" ] && dos=1
# qezpack finds QEZSFX.EXE in the folder above it, the build folder.
PATH=$build/tools:$build:$PATH TMPDIR=$work bash "$top/scripts/test.d/readme.sh" "$here/readme/examples.md" \
  >"$work/out" 2>&1
rc=$?
got=$(grep -E '^(ok  |FAIL|--  ) ' "$work/out" | sed -E 's/^(ok|FAIL|--) +README line ([0-9]+).*/\1 \2/')
expected="ok 6
FAIL 12
ok 20
FAIL 28
ok 34
ok 39
ok 46
-- 55
FAIL 60
"
if [ "$dos" -eq 1 ]; then
  expected+="ok 67
ok 75
ok 77
ok 78
FAIL 79"
  summary="readme: 9 passed, 4 failed, 1 not run here"
else
  expected+="-- 67
-- 75
-- 77
-- 78
-- 79"
  summary="readme: 5 passed, 3 failed, 6 not run here"
fi
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
[ "$got" = "$expected" ] || fail "verdicts:"$'\n'"$got"$'\n'"expected:"$'\n'"$expected"
[ "$rc" -eq 1 ] || fail "readme.sh ended with $rc, expected 1"
grep -qxF "$summary" "$work/out" || fail "no line '$summary'"
for why in "README line 12 (false): exit 1, expected 0" "README line 28 (mkdir out && touch out/a): made no out/b" \
  "README line 60: marker: unknown clause 'every clause'"; do
  grep -qF "FAIL $why" "$work/out" || fail "no reason 'FAIL $why'"
done
[ "$dos" -eq 0 ] || grep -qF "FAIL README line 79 (SETUP.EXE -x C:\\OUT\\): made on C: [OUT\\HI.TXT], expected [WRONG.TXT]" "$work/out" ||
  fail "no reason for line 79"
grep -q "never" "$work/out" && fail "a block went on after its failing command"
[ "$failures" -eq 0 ] || { echo "--- readme.sh said:"; cat "$work/out"; }
echo "readme harness: $((failures == 0 ? 1 : 0)) passed, $((failures == 0 ? 0 : 1)) failed"
[ "$failures" -eq 0 ]
