#!/usr/bin/env bash
# Runs the README's examples as written, in order, in one shell: the ```sh
# blocks in a scratch folder (HOME there too, so ~/.local is the scratch's),
# the blocks marked "source tree" in a copy of the source tree, the ```bat
# lines of DOS prompts through qez-try-dos. A block marked "dosbox" or "dos"
# runs only where dosbox exists; "skip (why)" blocks are only named.
# A marker is an HTML comment on the line before the block:
# <!-- test: source tree -->, <!-- test: dosbox -->, <!-- test: dos -->,
# <!-- test: skip (why) -->.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
readme=${1:-$top/README.md}
"$top/scripts/deps.sh" build

scratch=$(mktemp -d "${TMPDIR:-/tmp}/qez-readme.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/work" "$scratch/source"
tar -C "$top" --exclude='./build*' --exclude=./.git --exclude=./fuzz/corpus-run -cf - . |
  tar -C "$scratch/source" -xf -
have_dosbox=0
command -v dosbox >/dev/null && have_dosbox=1

script=$scratch/examples.sh
{
  echo 'set -euo pipefail'
  echo "export HOME='$scratch/home'"
  echo "cd '$scratch/work'"
  # A DOS prompt line: the installer under DOSBox, with no answers; it must
  # run to its end (ERRORLEVEL 0 or 1), neither time out nor fail to start.
  echo 'dos_line() { local rc=0; qez-try-dos "$@" </dev/null || rc=$?; [ "$rc" -le 1 ] || { echo "README: $* ended with $rc"; exit 1; }; }'
} >"$script"

blocks=0 skipped=0
marker="" lang="" body="" start=0 n=0
emit() {
  blocks=$((blocks + 1))
  local mode=${marker:-scratch}
  {
    printf 'echo %q\n' "== README line $start ($mode)"
    case $mode in
      scratch) printf '%s\n' "$body" ;;
      "source tree") printf "cd '%s'\n%s\ncd '%s'\n" "$scratch/source" "$body" "$scratch/work" ;;
      dosbox | dos)
        if [ "$have_dosbox" -eq 0 ]; then
          echo "echo 'skipped: needs dosbox'"
        elif [ "$mode" = dos ]; then
          while IFS= read -r line; do
            [ -n "$line" ] && printf 'dos_line %s\n' "$(printf '%q ' $line)"
          done <<<"$body"
        else
          printf '%s\n' "$body"
        fi ;;
      skip*) printf 'echo %q\n' "not run: ${mode#skip }" ;;
      *) echo "echo 'README: unknown marker \"$mode\"'; exit 1" ;;
    esac
  } >>"$script"
  case $mode in skip*) skipped=$((skipped + 1)) ;; esac
  [ "$have_dosbox" -eq 1 ] || case $mode in dosbox | dos) skipped=$((skipped + 1)) ;; esac
}

set -f   # the DOS lines hold wildcards
while IFS= read -r line || [ -n "$line" ]; do
  n=$((n + 1))
  if [ -n "$lang" ]; then
    if [ "$line" = '```' ]; then
      [ "$lang" = skip ] || emit
      lang="" body="" marker=""
    else
      body+=${body:+$'\n'}$line
    fi
  elif [[ $line =~ ^\<!--\ test:\ (.*)\ --\>$ ]]; then
    marker=${BASH_REMATCH[1]}
  elif [[ $line =~ ^\`\`\`(.*)$ ]]; then
    start=$((n + 1))
    case ${BASH_REMATCH[1]} in
      sh) lang=sh ;;
      bat) lang=bat; [ -n "$marker" ] || marker=dos ;;
      *) lang=skip ;;
    esac
  elif [ -n "$line" ]; then
    marker=""
  fi
done <"$readme"
set +f

echo "== running $blocks README blocks ($skipped not run here)"
if (cd "$scratch/work" && bash "$script"); then
  echo "readme: $((blocks - skipped)) passed, 0 failed, $skipped skipped"
else
  echo "readme: 0 passed, 1 failed (the examples stop at the first failing block)"
  exit 1
fi
