#!/usr/bin/env bash
# Runs the README's examples as written, in order, and checks how each one
# ends: every ```sh block, and each line of a ```bat block (a DOS prompt)
# through qez-try-dos. Reports each example that ended otherwise than its
# marker says, and goes on with the next; fails when any did.
#
# Where they run: ```sh blocks in a scratch folder (HOME there too, so
# ~/.local is the scratch's), each block starting there; blocks marked
# "source tree" in a copy of the source tree. Exported variables carry over
# from block to block (an install block's PATH reaches the later ones), the
# current folder does not. A block runs with `set -eo pipefail`, its
# standard input the marker's answers (else none).
#
# The marker is an HTML comment right before the block (blank lines may
# lie between), of clauses separated by ";", on one line or continued on
# the next lines up to "-->":
#
#   <!-- test: dos; answers y y
#     1: makes README.TXT DOCS\GUIDE.TXT
#     3: exit 1; makes nothing -->
#
#   source tree      run in the copy of the source tree
#   dosbox           run only where dosbox is installed
#   dos              a block of DOS prompt lines (what ```bat blocks are):
#                    each non-empty line is `qez-try-dos LINE`, run from the
#                    scratch folder; its exit status is the ERRORLEVEL
#   skip (why)       not run; only named
#   exit N           the example ends with exit status (or ERRORLEVEL) N;
#                    without it, 0
#   answers W...     the answers it is given, one word a line (a DOS line
#                    gets them through qez-try-dos --answers)
#   makes P...       what it makes: for a ```sh block, each path (relative
#                    to where the block ran) is there afterwards; for a DOS
#                    line, the files on C: are exactly these (DOS paths
#                    below C:\), or "makes nothing"
#   N: CLAUSES       for a DOS block, clauses for its N-th line only (exit,
#                    answers, makes); the others apply to every line
#
# Usage: readme.sh [README]; exit 0 when every example ended as marked.
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
readme=$(realpath "${1:-$top/README.md}")
"$top/scripts/deps.sh" build >/dev/null

scratch=$(mktemp -d "${TMPDIR:-/tmp}/qez-readme.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/work" "$scratch/source" "$scratch/run"
tar -C "$top" --exclude='./build*' --exclude=./.git --exclude=./fuzz/corpus-run -cf - . |
  tar -C "$scratch/source" -xf -
have_dosbox=0
command -v dosbox >/dev/null && have_dosbox=1
envfile=$scratch/run/env.sh
printf 'export HOME=%q\n' "$scratch/home" >"$envfile"

passed=0 failed=0 skipped=0
failures=()

# trim TEXT: TEXT without surrounding blanks.
trim() { local s=$1; s=${s#"${s%%[![:space:]]*}"}; printf '%s' "${s%"${s##*[![:space:]]}"}"; }

# The block in hand, and what its marker says.
declare -A line_exit line_answers line_makes
reset_marker() {
  mode="" exit_want=0 answers="" makes="" has_makes=0 problem=""
  line_exit=() line_answers=() line_makes=()
}
# clause TEXT [N]: one clause of a marker, for line N of a DOS block or
# (without N) for the whole block.
clause() {
  local c n=${2-}
  c=$(trim "$1")
  [ -n "$c" ] || return 0
  case $c in
    "source tree" | dosbox | dos) [ -z "$n" ] && mode=$c || problem="'$c' is for a whole block" ;;
    skip*) [ -z "$n" ] && mode=$c || problem="'$c' is for a whole block" ;;
    "exit "*)
      local v=${c#exit }
      [[ $v =~ ^[0-9]+$ ]] || { problem="bad clause '$c'"; return; }
      if [ -n "$n" ]; then line_exit[$n]=$v; else exit_want=$v; fi ;;
    "answers "*) if [ -n "$n" ]; then line_answers[$n]=${c#answers }; else answers=${c#answers }; fi ;;
    "makes "*) if [ -n "$n" ]; then line_makes[$n]=${c#makes }; else makes+=" ${c#makes }"; has_makes=1; fi ;;
    *) problem="unknown clause '$c'" ;;
  esac
}
# marker_line TEXT: a line of a marker, with or without its "N:".
marker_line() {
  local text=$1 n="" part
  if [[ $text =~ ^[[:space:]]*([0-9]+):(.*)$ ]]; then
    n=${BASH_REMATCH[1]} text=${BASH_REMATCH[2]}
  fi
  # Split at each ";" outside parentheses: "skip (why; and why)" is one.
  local depth=0 i ch part=""
  for ((i = 0; i < ${#text}; i++)); do
    ch=${text:i:1}
    case $ch in
      "(") depth=$((depth + 1)) ;;
      ")") depth=$((depth - 1)) ;;
      ";") if [ "$depth" -eq 0 ]; then clause "$part" "$n"; part=""; continue; fi ;;
    esac
    part+=$ch
  done
  clause "$part" "$n"
}

# answer_lines WORDS: each word on a line of its own.
answer_lines() {
  local words=()
  read -ra words <<<"$1"
  [ ${#words[@]} -eq 0 ] || printf '%s\n' "${words[@]}"
}

# run_block DIR BODY ANSWERS OUT: BODY in a bash of its own in DIR, with
# the exported variables of the blocks before it; its exit status.
run_block() {
  printf '%s\n' "$2" >"$scratch/run/block.sh"
  answer_lines "$3" >"$scratch/run/answers"
  local input=/dev/null
  [ -z "$3" ] || input=$scratch/run/answers
  bash -c 'source "$1" && cd "$2" || exit 125
    trap "export -p >\"\$1\"" EXIT
    set -eo pipefail
    source "$3"' _ "$envfile" "$1" "$scratch/run/block.sh" <"$input" >"$4" 2>&1
}

# dos_files OUT: the files qez-try-dos says the installer made on C:.
dos_files() {
  sed -n '/^== made on C:$/,$p' "$1" | sed -nE 's/^ *[0-9]+  (.*)$/\1/p' | sort
}

report() {  # report OK|FAIL WHAT [WHY] [OUTPUT]
  if [ "$1" = ok ]; then
    passed=$((passed + 1))
    echo "ok   $2"
  else
    failed=$((failed + 1))
    failures+=("$2")
    echo "FAIL $2: $3"
    [ -z "${4-}" ] || sed 's/^/     | /' "$4" | tail -n 40
  fi
}

# check_block START BODY: run one ```sh block and judge its outcome.
check_block() {
  local start=$1 body=$2 dir=$scratch/work what first
  first=$(head -1 <<<"$body")
  what="README line $start ($first)"
  case $mode in
    dosbox) [ "$have_dosbox" -eq 1 ] || { skipped=$((skipped + 1)); echo "--   $what: skipped: needs dosbox"; return; } ;;
    "source tree") dir=$scratch/source ;;
  esac
  local out=$scratch/run/out rc=0 why="" p
  run_block "$dir" "$body" "$answers" "$out" || rc=$?
  [ "$rc" -eq "$exit_want" ] || why="exit $rc, expected $exit_want"
  for p in $makes; do
    [ -e "$dir/$p" ] || why+="${why:+; }made no $p"
  done
  if [ -z "$why" ]; then report ok "$what"; else report FAIL "$what" "$why" "$out"; fi
}

# check_dos START BODY: run each DOS prompt line under qez-try-dos.
check_dos() {
  local start=$1 body=$2 n=0 k=-1 line
  set -f   # the lines hold wildcards
  while IFS= read -r line; do
    k=$((k + 1))
    [ -n "$(trim "$line")" ] || continue
    n=$((n + 1))
    local what="README line $((start + k)) ($line)"
    if [ "$have_dosbox" -eq 0 ]; then
      skipped=$((skipped + 1)); echo "--   $what: skipped: needs dosbox"; continue
    fi
    local want=${line_exit[$n]-$exit_want} give=${line_answers[$n]-$answers}
    local out=$scratch/run/out rc=0 why="" args=() p
    read -ra args <<<"$line"
    answer_lines "$give" >"$scratch/run/dos-answers"
    bash -c 'source "$1" && cd "$2" && shift 2 && exec qez-try-dos "$@"' _ "$envfile" "$scratch/work" \
      --answers="$scratch/run/dos-answers" "${args[@]}" </dev/null >"$out" 2>&1 || rc=$?
    [ "$rc" -eq "$want" ] || why="ERRORLEVEL (exit) $rc, expected $want"
    if [ -n "${line_makes[$n]-}" ] || [ "$has_makes" -eq 1 ]; then
      local expected=${line_makes[$n]-$makes} got
      [ "$(trim "$expected")" = nothing ] && expected=""
      expected=$(for p in $expected; do printf '%s\n' "$p"; done | sort)
      got=$(dos_files "$out")
      [ "$got" = "$expected" ] ||
        why+="${why:+; }made on C: [$(paste -sd' ' <<<"$got")], expected [$(paste -sd' ' <<<"$expected")]"
    fi
    if [ -z "$why" ]; then report ok "$what"; else report FAIL "$what" "$why" "$out"; fi
  done <<<"$body"
  set +f
}

reset_marker
lang="" body="" start=0 n=0 in_marker=0
while IFS= read -r line || [ -n "$line" ]; do
  n=$((n + 1))
  if [ -n "$lang" ]; then
    if [[ $line =~ ^\`\`\`[[:space:]]*$ ]]; then
      if [ -n "$problem" ]; then
        report FAIL "README line $start" "marker: $problem"
      elif [[ $mode == skip* ]] && [ "$lang" != other ]; then
        skipped=$((skipped + 1))
        echo "--   README line $start: not run: $(trim "${mode#skip}")"
      elif [ "$lang" = bat ] || [ "$mode" = dos ]; then
        check_dos "$start" "$body"
      elif [ "$lang" = sh ]; then
        check_block "$start" "$body"
      fi
      lang="" body=""
      reset_marker
    else
      body+=${body:+$'\n'}$line
    fi
  elif [ "$in_marker" -eq 1 ]; then
    if [[ $line == *"-->"* ]]; then
      marker_line "${line%%-->*}"
      in_marker=0
    else
      marker_line "$line"
    fi
  elif [[ $line =~ ^\<!--\ test:(.*)$ ]]; then
    reset_marker
    rest=${BASH_REMATCH[1]}
    if [[ $rest == *"-->"* ]]; then
      marker_line "${rest%%-->*}"
    else
      marker_line "$rest"
      in_marker=1
    fi
  elif [[ $line =~ ^\`\`\`(.*)$ ]]; then
    start=$((n + 1))
    case $(trim "${BASH_REMATCH[1]}") in
      sh) lang=sh ;;
      bat) lang=bat ;;
      *) lang=other ;;
    esac
  elif [ -n "$(trim "$line")" ]; then
    reset_marker
  fi
done <"$readme"

echo "readme: $passed passed, $failed failed, $skipped not run here"
if [ "$failed" -gt 0 ]; then
  printf 'readme: failed: %s\n' "${failures[@]}"
  exit 1
fi
