#!/usr/bin/env bash
# qez-try-dos on small installers: what it shows of a run, its exit status
# (the installer's ERRORLEVEL), the answers it passes on, and its time limit.
# Usage: try_dos_test.sh TRY_DOS QEZPACK QEZSFX.EXE; exit 77 = skipped.
set -uo pipefail
try=$(realpath "$1") qezpack=$(realpath "$2") module=$(realpath -m "$3")
command -v dosbox >/dev/null || { echo "skipped: dosbox is not installed"; exit 77; }
[ -f "$module" ] || { echo "skipped: no DOS build (QEZSFX.EXE)"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
check() {  # check LABEL EXPECTED-STATUS ACTUAL-STATUS FILE PATTERN...
  local label=$1 want=$2 got=$3 file=$4
  shift 4
  if [ "$got" != "$want" ]; then
    echo "FAIL $label: exit $got, expected $want"; cat "$file"; failures=$((failures + 1)); return
  fi
  for pattern in "$@"; do
    if ! grep -qxF -- "$pattern" "$file"; then
      echo "FAIL $label: no line '$pattern' in:"; cat "$file"; failures=$((failures + 1)); return
    fi
  done
  echo "ok   $label"
}

mkdir -p files/SUB
printf 'hello\n' >files/README.TXT
head -c 3000 /dev/zero >files/SUB/ZEROS.BIN
"$qezpack" --sfx "$module" -C files setup.exe >/dev/null || { echo "qezpack failed"; exit 1; }

"$try" setup.exe -y </dev/null >out1 2>&1
check "extracts and shows the tree" 0 $? out1 \
  "== SETUP.EXE -y" "Processing archive: D:\\SETUP.EXE" "== ERRORLEVEL 0" \
  "            SUB\\" "         6  README.TXT" "      3000  SUB\\ZEROS.BIN"

echo n | "$try" setup.exe >out2 2>&1
check "answers from standard input" 1 $? out2 "Continue extraction? " "== ERRORLEVEL 1" "(nothing)"

printf 'y\ny\n' >answers.txt
"$try" --answers=answers.txt setup.exe -e SUB\\ </dev/null >out3 2>&1
check "answers from a file, arguments passed on" 0 $? out3 \
  "== ERRORLEVEL 0" "            SUB\\" "         6  SUB\\README.TXT" "      3000  SUB\\ZEROS.BIN"

printf '))-y -m C:\\APP\\\nWelcome\n' >comment.txt
"$qezpack" --sfx "$module" --comment-file comment.txt -C files app.exe >/dev/null
"$try" app.exe </dev/null >out8 2>&1
check "built-in command line into C:\\APP\\" 0 $? out8 "Welcome" \
  "            APP\\" "         6  APP\\README.TXT" "      3000  APP\\SUB\\ZEROS.BIN"

# A second run over files already on C:: -n keeps them, -u replaces only
# the older one; the listing marks what is new or changed.
mkdir -p old/SUB
printf 'old\n' >old/README.TXT
touch -d 2000-01-01 old/README.TXT
printf 'newer\n' >old/SUB/ZEROS.BIN
touch -d 2030-01-01 old/SUB/ZEROS.BIN
printf 'mine\n' >old/KEEP.TXT
"$try" --drive-c=old setup.exe -n -y </dev/null >out12 2>&1
check "--drive-c, then -n" 0 $? out12 "== on C: (it began with the files of old)" \
  "         4  README.TXT" "         6  SUB\\ZEROS.BIN" "         5  KEEP.TXT"
"$try" --drive-c old setup.exe -u -y </dev/null >out13 2>&1
check "--drive-c, then -u" 0 $? out13 "         6  README.TXT  (changed)" "         6  SUB\\ZEROS.BIN" \
  "         5  KEEP.TXT"
"$try" --drive-c=nosuch setup.exe </dev/null >out14 2>&1
check "--drive-c of no folder" 125 $? out14 "$(basename "$try"): nosuch: no such folder"

# At a terminal nothing typed reaches the installer: it says so at once.
script -qec "$try setup.exe -t" /dev/null </dev/null >out15 2>&1
tr -d '\r' <out15 >out15.txt
check "says where answers come from at a terminal" 0 "$(sed -n 's/^== ERRORLEVEL //p' out15.txt)" out15.txt \
  "$(basename "$try"): the installer's answers come from standard input or --answers FILE, not from this terminal (echo y | $(basename "$try") ...); it gets none"

cat "$module" >bad.exe
printf 'no archive here' >>bad.exe
"$try" bad.exe -t </dev/null >out4 2>&1
check "a bad installer's ERRORLEVEL" 1 $? out4 "== BAD.EXE -t" "== ERRORLEVEL 1"

# A DOS program that prints a line and never ends: MZ header of 32 bytes,
# then push cs, pop ds, INT 21h function 9 on the text, jmp $.
printf 'MZ\x3a\x00\x01\x00\x00\x00\x02\x00\x10\x00\xff\xff\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x1c\x00\x00\x00\x00\x00\x00\x00' >hang.exe
printf '\x0e\x1f\xb4\x09\xba\x0b\x00\xcd\x21\xeb\xfepartial output$' >>hang.exe
"$try" --timeout 2 --keep hang.exe </dev/null >out5 2>&1
check "time limit: what it printed so far" 124 $? out5 "partial output" \
  "== stopped: the installer did not end within 2 s (see --timeout)"
kept=$(sed -n 's/^== kept in //p' out5)
if [ -n "$kept" ] && grep -q "partial output" "$kept/d/OUTPUT.TXT"; then
  echo "ok   --keep keeps the scratch folder"
else
  echo "FAIL --keep keeps the scratch folder: '$kept'"; failures=$((failures + 1))
fi
[ -z "$kept" ] || rm -rf "$kept"

# Not a DOS program, or no file at all: refused at once.
printf '\x7fELF\x02\x01\x01' >linux.exe
printf 'root:x:0:0::/root:/bin/sh\n' >passwd
mkdir folder
for bad in linux.exe passwd; do
  "$try" "$bad" -t </dev/null >out10 2>&1
  check "refuses $bad" 125 $? out10 \
    "$(basename "$try"): $bad: not an MZ program (a DOS installer begins with MZ)"
done
"$try" folder </dev/null >out11 2>&1
check "refuses a folder" 125 $? out11 "$(basename "$try"): folder: is a folder"

"$try" >out6 2>&1
check "usage error" 2 $? out6 "$(basename "$try"): missing INSTALLER"

"$try" nosuch.exe >out9 2>&1
check "no such installer" 125 $? out9 "$(basename "$try"): nosuch.exe: no such file"

"$try" --help >out7 2>&1
check "help" 0 $? out7 "Exit status: the installer's ERRORLEVEL; 124 when the time limit was hit;"

echo "try-dos: $failures failed"
[ "$failures" -eq 0 ]
