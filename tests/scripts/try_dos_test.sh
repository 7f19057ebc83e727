#!/usr/bin/env bash
# qez-try-dos on small installers: what it shows of a run, its exit status
# (the installer's ERRORLEVEL), the answers it passes on, its time limit,
# its sandbox (a program that tries to get out changes nothing outside its
# scratch folder) and its end on a signal.
# Usage: try_dos_test.sh TRY_DOS QEZPACK QEZSFX.EXE; exit 77 = skipped.
set -uo pipefail
try=$(realpath "$1") qezpack=$(realpath "$2") module=$(realpath -m "$3")
command -v dosbox >/dev/null || { echo "skipped: dosbox is not installed"; exit 77; }
[ -f "$module" ] || { echo "skipped: no DOS build (QEZSFX.EXE)"; exit 77; }
bwrap --ro-bind / / true 2>/dev/null || { echo "skipped: bubblewrap cannot make a sandbox here"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 711 "$work"  # run as root, DOSBox runs as nobody and must reach TMPDIR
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
if [ -n "$kept" ] && grep -q "partial output" "$kept/e/OUTPUT.TXT"; then
  echo "ok   --keep keeps the scratch folder"
else
  echo "FAIL --keep keeps the scratch folder: '$kept'"; failures=$((failures + 1))
fi
[ -z "$kept" ] || rm -rf "$kept"

# mz NAME: an MZ program made of the 16-bit code in NAME.s (as, objcopy):
# a header of 32 bytes, code at CS:0, 1 KB of memory beyond it (the rest
# free for programs it starts), the stack at its top.
mz() {
  as --32 -o "$1.o" "$1.s" && objcopy -O binary -j .text "$1.o" "$1.bin" || return 1
  perl -e 'print pack("a2 v13 x4", "MZ", $ARGV[0] % 512, int(($ARGV[0] + 511) / 512), 0, 2,
    0x40, 0x40, 0, 0x400, 0, 0, 0, 0x1c, 0)' $(( $(stat -c %s "$1.bin") + 32 )) >"$1.exe"
  cat "$1.bin" >>"$1.exe"
}

# A program that tries to get out: it starts Z:\MOUNT.COM to mount a
# folder of this system as F: (INT 21h function 4Bh), writes F:\PWNED.TXT,
# and writes D:\PWNED.TXT, the drive that holds it.
if command -v as >/dev/null && command -v objcopy >/dev/null; then
  mkdir -p outside
  printf 'kept\n' >outside/KEEP.TXT
  cat >escape.s <<ASM
        .code16
        .text
        push %cs
        pop %ds
        push %cs
        pop %es
        mov %cs, %ax
        mov %ax, tailseg
        mov %ax, fcbseg1
        mov %ax, fcbseg2
        mov \$block, %bx
        mov \$mount, %dx
        mov \$0x4b00, %ax
        int \$0x21
        push %cs
        pop %ds
        mov \$onnew, %dx
        call make
        mov \$ond, %dx
        call make
        mov \$done, %dx
        mov \$0x09, %ah
        int \$0x21
        mov \$0x4c00, %ax
        int \$0x21
make:   mov \$0x3c, %ah
        xor %cx, %cx
        int \$0x21
        jc 1f
        mov %ax, %bx
        mov \$0x40, %ah
        mov \$6, %cx
        mov \$text, %dx
        int \$0x21
        mov \$0x3e, %ah
        int \$0x21
1:      ret
mount:  .asciz "Z:\\\\MOUNT.COM"
tail:   .byte tailend - tail - 1
        .ascii " F $work/outside"
tailend: .byte 13
block:  .word 0, tail
tailseg: .word 0
        .word fcb
fcbseg1: .word 0
        .word fcb
fcbseg2: .word 0
fcb:    .fill 40, 1, 0
onnew:  .asciz "F:\\\\PWNED.TXT"
ond:    .asciz "D:\\\\PWNED.TXT"
text:   .ascii "pwned\\n"
done:   .ascii "tried\$"
ASM
  if mz escape; then
    "$try" --keep escape.exe </dev/null >out12 2>&1
    check "a program that mounts a folder and writes to it and to D:" 0 $? out12 "tried" \
      "== refused: the installer tried to mount a drive or to change DOSBox (secure mode)" "(nothing)"
    kept=$(sed -n 's/^== kept in //p' out12)
    if [ "$(ls -A outside)" = KEEP.TXT ] && [ -n "$kept" ] && [ ! -e "$kept/d/PWNED.TXT" ] &&
       [ -z "$(find "$kept/c" -mindepth 1)" ]; then
      echo "ok   nothing changes outside the scratch folder, nor on D:"
    else
      echo "FAIL the program got out: outside holds '$(ls -A outside)', kept '$kept'"; failures=$((failures + 1))
      ls -lR "$kept" outside
    fi
    [ -z "$kept" ] || rm -rf "$kept"
  else
    echo "FAIL could not assemble the test program"; failures=$((failures + 1))
  fi
else
  echo "skip sandbox: no as and objcopy (binutils)"
fi

# A signal ends the run at once (under a time limit far away): no process
# of the run is left, and no scratch folder. SIGINT goes to the whole
# process group, as a terminal's Ctrl-C does (perl starts the run in a
# group of its own with SIGINT as a terminal's foreground job has it).
tree() {
  local child
  for child in $(pgrep -P "$1"); do echo "$child"; tree "$child"; done
}
# run_with_dosbox PID: the processes below PID once DOSBox is among them
# (after 10 s, whatever is there).
run_with_dosbox() {
  local run="" _
  for _ in $(seq 100); do
    run=$(tree "$1")
    [ -n "$run" ] && ps -o comm= -p "$(paste -sd, <<<"$run")" | grep -q dosbox && break
    sleep 0.1
  done
  echo "$run"
}
n=0
for sig in INT TERM HUP PIPE; do
  n=$((n + 1))
  tmp=$work/tmp$n
  mkdir -p "$tmp"
  TMPDIR=$tmp perl -e '$SIG{INT} = "DEFAULT"; setpgrp(0, 0); exec @ARGV or exit 127' \
    "$try" --timeout 4321 hang.exe </dev/null >out-$sig 2>&1 &
  pid=$!
  # The processes of the run, once DOSBox is among them.
  run=$(run_with_dosbox "$pid")
  sleep 0.5
  if [ "$sig" = INT ]; then kill -INT -- "-$pid"; else kill "-$sig" "$pid"; fi
  wait "$pid"
  status=$?
  sleep 0.5
  left=""
  for p in $run; do  # a zombie is no process left running
    state=$(awk '{print $3}' "/proc/$p/stat" 2>/dev/null) && [ "$state" != Z ] && left+="$p "
  done
  want=$((128 + $(kill -l "$sig")))
  if [ "$status" = "$want" ] && [ -n "$run" ] && [ -z "$left" ] && [ -z "$(ls -A "$tmp")" ]; then
    echo "ok   SIG$sig stops the run and leaves nothing"
  else
    echo "FAIL SIG$sig: exit $status (expected $want), processes of the run '$(echo $run)', left '$left', in $tmp: $(ls -A "$tmp")"
    cat "out-$sig"; failures=$((failures + 1))
    [ -z "$left" ] || kill -KILL $left 2>/dev/null
  fi
done

# Ctrl-C at a real terminal (script gives the run one; perl undoes the
# SIGINT that a job started in the background ignores): the same.
if command -v script >/dev/null; then
  tmp=$work/tmp-tty
  mkdir -p "$tmp"
  mkfifo "$work/keys"
  TMPDIR=$tmp perl -e '$SIG{INT} = "DEFAULT"; exec @ARGV or exit 127' \
    script -qefc "'$try' --timeout 4321 hang.exe" /dev/null <"$work/keys" >out-tty 2>&1 &
  pid=$!
  exec 9>"$work/keys"
  run=$(run_with_dosbox "$pid")
  sleep 0.5
  printf '\003' >&9
  wait "$pid"
  status=$?
  exec 9>&-
  sleep 0.5
  left=""
  for p in $run; do
    state=$(awk '{print $3}' "/proc/$p/stat" 2>/dev/null) && [ "$state" != Z ] && left+="$p "
  done
  if [ "$status" = 130 ] && [ -n "$run" ] && [ -z "$left" ] && [ -z "$(ls -A "$tmp")" ]; then
    echo "ok   Ctrl-C at a terminal stops the run and leaves nothing"
  else
    echo "FAIL Ctrl-C at a terminal: exit $status (expected 130), processes of the run '$(echo $run)', left '$left', in $tmp: $(ls -A "$tmp")"
    cat -v out-tty; failures=$((failures + 1))
    [ -z "$left" ] || kill -KILL $left 2>/dev/null
  fi
fi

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
