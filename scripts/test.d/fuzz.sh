#!/usr/bin/env bash
# Fuzzes with libFuzzer (clang, ASan, UBSan), each target for a bounded time
# on a generated seed corpus, and fails on a crash, a sanitizer report, a
# leak or a broken check of a harness:
#   qez_fuzz          the archive reader and the decoder (command t)
#   qez_extract_fuzz  listing and extraction into a scratch tree seeded
#                     with links into a sentinel folder
#   qezx_survey_fuzz  qezx's survey and salvage of a file whose headers
#                     keep their CRC-32 through every mutation
# A failing input is saved as build-fuzz/artifacts/TARGET/crash-* (replay:
# build-fuzz/TARGET FILE).
#
# FUZZ_SECONDS is the time of each target (default 90). Longer runs on
# demand, for example an hour each on four cores:
#   FUZZ_SECONDS=3600 FUZZ_JOBS=4 bash scripts/test.d/fuzz.sh
# FUZZ_TARGETS picks targets (default: all three). The corpora grow in
# build-fuzz/corpus/TARGET and are kept between runs. FUZZ_COVERAGE=1 also
# prints line coverage of src/decode and src/archive over the reader's
# corpus (llvm-cov).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
out="$top/build-fuzz"
seconds=${FUZZ_SECONDS:-90}
jobs=${FUZZ_JOBS:-1}
targets=${FUZZ_TARGETS:-qez_fuzz qez_extract_fuzz qezx_survey_fuzz}

CXX=clang++ cmake -S "$top/fuzz" -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$out" -j4 >/dev/null
mkdir -p "$out/seeds"
"$out/make_seeds" "$out/seeds"

failed=0
for target in $targets; do
  corpus="$out/corpus/$target"
  artifacts="$out/artifacts/$target"
  mkdir -p "$corpus" "$artifacts"
  args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=16384
        -print_final_stats=1 -artifact_prefix="$artifacts/")
  if [ "$jobs" -gt 1 ]; then
    args+=(-fork="$jobs")
  fi
  echo "-- $target, $seconds s"
  status=0
  "$out/$target" "${args[@]}" "$corpus" "$out/seeds" >"$out/$target.log" 2>&1 || status=$?
  grep -E '^(#[0-9]+[[:space:]]+(INITED|DONE)|stat::|==|SUMMARY|artifact|sentinel )' "$out/$target.log" || true
  if ls "$artifacts"/crash-* "$artifacts"/leak-* "$artifacts"/timeout-* >/dev/null 2>&1; then
    echo "fuzz: failing inputs of $target in $artifacts" >&2
    failed=1
  elif [ "$status" -ne 0 ]; then
    echo "fuzz: $target ended with status $status (see $out/$target.log)" >&2
    failed=1
  fi
done
[ "$failed" -eq 0 ] || exit 1

if [ "${FUZZ_COVERAGE:-0}" = 1 ]; then
  cov="$top/build-fuzz-cov"
  CXX=clang++ cmake -S "$top/fuzz" -B "$cov" -DQEZ_FUZZ_COVERAGE=ON >/dev/null
  cmake --build "$cov" -j4 --target qez_fuzz >/dev/null
  LLVM_PROFILE_FILE="$cov/fuzz.profraw" "$cov/qez_fuzz" -runs=0 "$out/corpus/qez_fuzz" "$out/seeds" >/dev/null 2>&1
  llvm-profdata merge -sparse "$cov/fuzz.profraw" -o "$cov/fuzz.profdata"
  llvm-cov report "$cov/qez_fuzz" -instr-profile="$cov/fuzz.profdata" \
    "$top/src/decode" "$top/src/archive" "$top/src/entries/actions.cpp"
fi
