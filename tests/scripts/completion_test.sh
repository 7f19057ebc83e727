#!/usr/bin/env bash
# Bash completion of the installed programs: bash-completion loads each
# one's script from the installed share/bash-completion/completions by
# itself, and a partial word completes to the options --help names, to files
# or folders where an option takes one, and after the installer of qezx to
# the module's switches. A program with an option the script has never seen
# completes it too (the options are read from --help as one completes).
# Usage: completion_test.sh BUILD_DIR; exit 77 = skipped.
set -uo pipefail
export LC_ALL=C
build=$(realpath "$1")
bash_completion=/usr/share/bash-completion/bash_completion
[ -f "$bash_completion" ] || { echo "skipped: bash-completion is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }

# A scratch folder to complete in: two folders, files, an installer.
mkdir -p "$work/cwd/data" "$work/cwd/docs" "$work/stub"
touch "$work/cwd/answers.txt" "$work/cwd/dummy.txt"
printf 'hi\n' >"$work/files.txt"
"$prefix/bin/qezpack" -q --host -C "$work" "$work/cwd/SETUP.EXE" files.txt >/dev/null 2>&1 ||
  { echo "FAIL qezpack makes no installer to complete after"; exit 1; }
# A stand-in qezpack whose --help has an option no qezpack has yet.
printf '#!/bin/sh\nprintf "Usage: qezpack\\n      --brand-new=FILE  a new option\\n      --brandy  another\\n"\n' \
  >"$work/stub/qezpack"
chmod +x "$work/stub/qezpack"

# complete LINE: the words bash offers at the end of LINE, one a line,
# sorted, after "(nospace)" when no space is to follow the word, from a fresh bash that has loaded only bash-completion, which
# finds the programs' scripts in the installed tree by itself (it looks in
# share/bash-completion/completions of each folder of XDG_DATA_DIRS, and of
# ~/.local: a `--prefix ~/.local` install needs no set-up).
complete_line() {
  local path=$1 line=$2
  (cd "$work/cwd" && env -i HOME="$work" PATH="$path:/usr/bin:/bin" XDG_DATA_DIRS="$prefix/share" LINE="$line" \
    bash --norc --noprofile -c '
      source '"$bash_completion"'
      # Outside a real completion compopt cannot run: note what it was asked.
      compopt() { [[ $* == "-o nospace" ]] && nospace=1; }
      read -ra COMP_WORDS <<<"$LINE"
      [[ $LINE == *" " ]] && COMP_WORDS+=("")
      COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) COMP_LINE=$LINE COMP_POINT=${#LINE}
      cmd=${COMP_WORDS[0]}
      __load_completion "$cmd" || { echo "no completion loaded for $cmd"; exit 1; }
      func=$(complete -p "$cmd" | sed -nE "s/.*-F ([^ ]+).*/\1/p")
      "$func" "$cmd" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
      [[ -n ${nospace-} ]] && echo "(nospace)"
      printf "%s\n" "${COMPREPLY[@]}" | sort' 2>&1)
}

failures=0
cases=0
while IFS='|' read -r line expected; do
  [ -n "$line" ] || continue
  cases=$((cases + 1))
  got=$(complete_line "$prefix/bin" "$line" | paste -sd' ')
  expected=$(tr ' ' '\n' <<<"$expected" | sort | paste -sd' ')
  [ "$got" = "$expected" ] || { echo "FAIL '$line': got '$got', expected '$expected'"; failures=$((failures + 1)); }
done <<'EOF'
qezpack --dir|--directory= --dirs
qezpack --no-v|--no-verify
qezpack --h|--help --help-all --host
qezpack -C data --fi|--files-from= (nospace)
qezpack --sfx=d|data docs dummy.txt
qezpack --directory=d|data docs
qezpack -C d|data docs
qezpack --comment |
qezpack --dos out.exe d|data docs dummy.txt
qezx --v|--version
qezx --to|--to-stdout
qezx -|-O -p -q --built-in --extract= --help --json --list --overwrite --password= --quiet --salvage --test --to-stdout --update --version
qezpack --level=|1 2 3 4 5 6 7 8 9 10
qezpack --level 1|1 10
qezpack --method=|0 1
qezpack --method |0 1
qezx SETUP.EXE -|-a -b -c -d -e -f -g -i -j -k -l -m -n -o -p -s -t -u -v -w -x -y
qezx SETUP.EXE -l d|data docs dummy.txt
qezx S|SETUP.EXE
qez-try-dos --ti|--timeout= (nospace)
qez-try-dos --answers=a|answers.txt
qez-try-dos --answers a|answers.txt
qez-try-dos --timeout |
qez-try-dos --timeout 5 SETUP.EXE -|-a -b -c -d -e -f -g -i -j -k -l -m -n -o -p -s -t -u -v -w -x -y
EOF
got=$(complete_line "$work/stub:$prefix/bin" "qezpack --bran" | paste -sd' ')
cases=$((cases + 1))
[ "$got" = "--brand-new= --brandy" ] ||
  { echo "FAIL an option only the program's --help knows: got '$got'"; failures=$((failures + 1)); }

echo "completion: $((cases - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
