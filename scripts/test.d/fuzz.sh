#!/usr/bin/env bash
# Fuzzes the archive reader and the decoder with libFuzzer (clang, ASan,
# UBSan) for a bounded time on a generated seed corpus, and fails on a
# crash, a sanitizer report or a leak. The failing input is saved as
# build-fuzz/artifacts/crash-* (replay: build-fuzz/qez_fuzz FILE).
#
# Longer runs on demand, for example for four hours on four cores:
#   FUZZ_SECONDS=14400 FUZZ_JOBS=4 bash scripts/test.d/fuzz.sh
# The corpus grows in build-fuzz/corpus and is kept between runs.
# FUZZ_COVERAGE=1 also prints line coverage of src/decode and src/archive
# over the corpus (llvm-cov).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
out="$top/build-fuzz"
seconds=${FUZZ_SECONDS:-90}
jobs=${FUZZ_JOBS:-1}

CXX=clang++ cmake -S "$top/fuzz" -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$out" -j4 >/dev/null
mkdir -p "$out/corpus" "$out/seeds" "$out/artifacts"
"$out/make_seeds" "$out/seeds"

args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=16384
      -print_final_stats=1 -artifact_prefix="$out/artifacts/")
if [ "$jobs" -gt 1 ]; then
  args+=(-fork="$jobs")
fi
status=0
"$out/qez_fuzz" "${args[@]}" "$out/corpus" "$out/seeds" >"$out/fuzz.log" 2>&1 || status=$?
grep -E '^(#[0-9]+[[:space:]]+(INITED|DONE)|stat::|==|SUMMARY|artifact)' "$out/fuzz.log" || true
if ls "$out"/artifacts/crash-* "$out"/artifacts/leak-* "$out"/artifacts/timeout-* >/dev/null 2>&1; then
  echo "fuzz: failing inputs in $out/artifacts" >&2
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "fuzz: the fuzzer ended with status $status (see $out/fuzz.log)" >&2
  exit 1
fi

if [ "${FUZZ_COVERAGE:-0}" = 1 ]; then
  cov="$top/build-fuzz-cov"
  CXX=clang++ cmake -S "$top/fuzz" -B "$cov" -DQEZ_FUZZ_COVERAGE=ON >/dev/null
  cmake --build "$cov" -j4 --target qez_fuzz >/dev/null
  LLVM_PROFILE_FILE="$cov/fuzz.profraw" "$cov/qez_fuzz" -runs=0 "$out/corpus" "$out/seeds" >/dev/null 2>&1
  llvm-profdata merge -sparse "$cov/fuzz.profraw" -o "$cov/fuzz.profdata"
  llvm-cov report "$cov/qez_fuzz" -instr-profile="$cov/fuzz.profdata" \
    "$top/src/decode" "$top/src/archive" "$top/src/entries/actions.cpp"
fi
