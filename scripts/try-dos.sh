#!/usr/bin/env bash
# Runs a DOS installer under DOSBox without a window and shows what it did:
# its output, its ERRORLEVEL and the files it extracted, with their sizes.
# The installer is a program nobody has vetted: DOSBox runs in a sandbox
# (see "The sandbox" below), and every way this script ends stops it and
# removes the scratch folder (see "Ending").
set -euo pipefail

prog=$(basename "$0")
version="@QEZSFX_VERSION@"
[ "${version#@}" != "$version" ] && version=dev

usage() {
  cat <<HELP
Usage: $prog [OPTION]... INSTALLER [ARGUMENT]...
Runs INSTALLER (a DOS program such as SETUP.EXE made with QEZSFX.EXE) under
DOSBox, headless, with the ARGUMENTs as its DOS command line. The installer
runs from drive D: (under its own name when DOS can hold it, else as
SETUP.EXE), with an empty drive C: as the current drive. Prints what the
installer printed, its ERRORLEVEL, and the files and folders it made on C:
with their sizes.

This runs the installer's own code (and any display program it starts):
unlike qezx, which runs nothing, it is a program doing what it likes in
DOSBox. So DOSBox runs in a sandbox: D: is a read-only CD-ROM drive, no
drive can be mounted once the run starts (DOSBox's secure mode), and
DOSBox itself sees no file of this system but its scratch folder
(bubblewrap; as an unprivileged user when run as root). A program that
tries to mount a drive is refused, and this says so.

The installer's answers come from --answers FILE, or from standard input
when that is not a terminal; at a terminal it gets no input at all (what
you type does not reach it), and $prog says so before it starts.

  --answers=FILE    the installer's standard input
  --drive-c=DIR     fill C: with a copy of the files and folders of DIR first
                    (dates kept), to try a second run: overwrite questions,
                    -n, -u, -f; the listing then marks what is new or changed
  --timeout=SECONDS
                    stop DOSBox after this long (default 60)
  --keep            keep the scratch folder and say where it is
  --help            show this help and exit
  --version         show the version and exit

Example:
  $prog SETUP.EXE -y             extract everything, asking nothing
  echo y | $prog SETUP.EXE -x    answer the question with y
  $prog --drive-c=old SETUP.EXE -u
                                 replace only files older than the entries

On a time-out what the installer printed so far is shown; with --keep, its
scratch folder (C: in c/, the installer in d/, its OUTPUT.TXT in e/) is
kept. Ctrl-C, or a TERM, HUP or PIPE signal, stops DOSBox and removes the
scratch folder (also with --keep).

Exit status: the installer's ERRORLEVEL; 124 when the time limit was hit;
125 when it could not be run (no such file, a folder, not an MZ program, no
dosbox or bwrap, no sandbox, DOSBox failed); 2 for a usage error; 128 + the
signal's number when a signal stopped it.
Needs Debian's dosbox (0.74) and bubblewrap.
HELP
}

fail() { echo "$prog: $*" >&2; exit 125; }
usage_error() { echo "$prog: $*" >&2; echo "Try '$prog --help' for more information." >&2; exit 2; }

answers=""
fill=""
timeout=60
keep=0
while [ $# -gt 0 ]; do
  case $1 in
    --help) usage; exit 0 ;;
    --version) printf '%s (QEZSFX) %s\nCopyright (c) 2026 The QEZSFX developers.\nLicense: MIT (see the file LICENSE).\n' "$prog" "$version"; exit 0 ;;
    --answers=*) answers=${1#*=} ;;
    --answers) [ $# -ge 2 ] || usage_error "--answers needs a FILE"; answers=$2; shift ;;
    --drive-c=*) fill=${1#*=} ;;
    --drive-c) [ $# -ge 2 ] || usage_error "--drive-c needs a DIR"; fill=$2; shift ;;
    --timeout=*) timeout=${1#*=} ;;
    --timeout) [ $# -ge 2 ] || usage_error "--timeout needs SECONDS"; timeout=$2; shift ;;
    --keep) keep=1 ;;
    --) shift; break ;;
    -*) usage_error "unrecognized option '$1'" ;;
    *) break ;;
  esac
  shift
done
[ $# -ge 1 ] || usage_error "missing INSTALLER"
installer=$1
shift
[[ $timeout =~ ^[1-9][0-9]*$ ]] || usage_error "--timeout takes a whole number of seconds, not '$timeout'"
[ -e "$installer" ] || fail "$installer: no such file"
[ ! -d "$installer" ] || fail "$installer: is a folder"
[ -f "$installer" ] || fail "$installer: not a regular file"
# DOS would run anything else as a .COM image: garbage that never ends.
magic=$(head -c 2 -- "$installer" | tr -d '\0')
[ "$magic" = MZ ] || [ "$magic" = ZM ] || fail "$installer: not an MZ program (a DOS installer begins with MZ)"
[ -z "$answers" ] || [ -f "$answers" ] || fail "$answers: no such file"
[ -z "$fill" ] || [ -d "$fill" ] || fail "$fill: no such folder"
command -v dosbox >/dev/null || fail "dosbox is not installed (apt-get install dosbox)"
command -v bwrap >/dev/null || fail "bwrap is not installed (apt-get install bubblewrap)"

# The installer keeps its name when DOS can hold it (8.3, upper case).
name=$(basename "$installer" | tr '[:lower:]' '[:upper:]')
[[ $name =~ ^[A-Z0-9_$~!#%\&-]{1,8}\.(EXE|COM)$ ]] || name=SETUP.EXE

work=$(mktemp -d "${TMPDIR:-/tmp}/qez-try-dos.XXXXXX")

# Ending. DOSBox and its timer run in the background (a terminal's Ctrl-C
# reaches this shell, which stops them); every end of this script stops
# both and, unless --keep asked to keep it after a normal end, removes
# the scratch folder.
dosbox_pid="" timer_pid=""
descendants() {
  local child
  for child in $(pgrep -P "$1" 2>/dev/null); do descendants "$child"; echo "$child"; done
}
running() {  # running PID...: true while one of them runs (not a zombie)
  local p state
  for p in "$@"; do
    state=$(awk '{print $3}' "/proc/$p/stat" 2>/dev/null) || continue
    [ "$state" = Z ] || [ -z "$state" ] || return 0
  done
  return 1
}
# DOSBox is asked to quit (it then writes out what its files hold), in the
# sandbox, whose own end would kill it at once; after a few seconds the
# sandbox is ended, and everything in it with it.
stop_dosbox() {
  local pid=$1 inner _
  inner=$(descendants "$pid")
  kill -TERM $inner 2>/dev/null || true
  for _ in 1 2 3 4 5 6 7 8 9 10; do running "$pid" $inner || break; sleep 0.3; done
  kill -KILL "$pid" $inner 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  for _ in 1 2 3 4 5 6 7 8 9 10; do running $inner || break; sleep 0.1; done
}
stop_run() {
  [ -z "$timer_pid" ] || { kill -TERM "$timer_pid" 2>/dev/null; wait "$timer_pid" 2>/dev/null; } || true
  [ -z "$dosbox_pid" ] || stop_dosbox "$dosbox_pid"
  dosbox_pid="" timer_pid=""
}
on_exit() {
  stop_run
  if [ "$keep" -eq 0 ]; then rm -rf "$work"; fi
}
on_signal() {
  trap '' INT TERM HUP PIPE
  stop_run
  rm -rf "$work"
  trap - EXIT
  exit $((128 + $2))
}
trap on_exit EXIT
trap 'on_signal INT 2' INT
trap 'on_signal TERM 15' TERM
trap 'on_signal HUP 1' HUP
trap 'on_signal PIPE 13' PIPE

# C: is where the installer works, empty at the start; D: holds the
# installer and the batch with its files, a read-only CD-ROM drive out of
# the installer's reach; E: takes the installer's output and ERRORLEVEL.
drive=$work/c
own=$work/d
records=$work/e
mkdir -p "$drive" "$own" "$records"
if [ -n "$fill" ]; then
  cp -a -- "$fill/." "$drive/" || fail "$fill: cannot be copied to C:"
  mkdir -p "$work/before" && cp -a -- "$fill/." "$work/before/"
fi
cp "$installer" "$own/$name"
if [ -n "$answers" ]; then
  cp "$answers" "$own/ANSWERS.TXT"
elif [ ! -t 0 ]; then
  cat >"$own/ANSWERS.TXT"
else
  echo "$prog: the installer's answers come from standard input or --answers FILE, not from this terminal" \
    "(echo y | $prog ...); it gets none" >&2
  : >"$own/ANSWERS.TXT"
fi

# The DOS command line: words with blanks in quotes.
line="D:\\$name"
for a in "$@"; do
  if [[ $a =~ [[:space:]] || -z $a ]]; then line+=" \"$a\""; else line+=" $a"; fi
done

# The batch: run, then write the exact ERRORLEVEL (IF ERRORLEVEL n holds for
# n and above, so the test goes down from 255).
{
  printf '@ECHO OFF\r\n%s <D:\\ANSWERS.TXT >E:\\OUTPUT.TXT\r\n' "$line"
  for n in $(seq 255 -1 1); do printf 'IF ERRORLEVEL %d GOTO L%d\r\n' "$n" "$n"; done
  printf 'ECHO 0 >E:\\LEVEL.TXT\r\nGOTO END\r\n'
  for n in $(seq 1 255); do printf ':L%d\r\nECHO %d >E:\\LEVEL.TXT\r\nGOTO END\r\n' "$n" "$n"; done
  printf ':END\r\n'
} >"$own/RUN.BAT"
# In the sandbox the scratch folder is $inside (and nothing else is).
inside=/qez-try-dos
cat >"$work/dosbox.conf" <<CONF
[sdl]
fullscreen=false
output=surface
[dosbox]
memsize=16
[cpu]
core=auto
cycles=max
[mixer]
nosound=true
[speaker]
pcspeaker=false
[autoexec]
mount c "$inside/c"
mount d "$inside/d" -t cdrom
mount e "$inside/e"
config -securemode
c:
call D:\\RUN.BAT
exit
CONF

# The sandbox: DOSBox sees the system's programs and libraries read-only,
# its scratch folder, and nothing else of this system (no home, no other
# folder, no network). As root, the sandbox is made as root (it needs no
# user namespace then, and reaches a scratch folder below folders that
# only root may enter) and DOSBox runs in it as nobody.
sandbox=(bwrap --die-with-parent --new-session
  --ro-bind /usr /usr --ro-bind-try /bin /bin --ro-bind-try /lib /lib --ro-bind-try /lib64 /lib64
  --ro-bind-try /etc/ld.so.cache /etc/ld.so.cache --ro-bind-try /etc/alternatives /etc/alternatives
  --proc /proc --dev /dev --tmpfs /tmp --bind "$work" "$inside" --chdir "$inside"
  --clearenv --setenv HOME "$inside" --setenv PATH /usr/bin:/bin
  --setenv SDL_VIDEODRIVER dummy --setenv SDL_AUDIODRIVER dummy)
if [ "$(id -u)" -eq 0 ]; then
  chown -R 65534:65534 "$work"
  sandbox+=(--unshare-ipc --unshare-pid --unshare-net --unshare-uts --unshare-cgroup-try
    setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all --bounding-set=-all)
else
  sandbox+=(--unshare-all)
fi
"${sandbox[@]}" true </dev/null >"$work/sandbox.log" 2>&1 ||
  fail "cannot make a sandbox for DOSBox: $(head -n1 "$work/sandbox.log")"

rc=0
"${sandbox[@]}" dosbox -conf "$inside/dosbox.conf" -noconsole </dev/null >"$work/dosbox.log" 2>&1 &
dosbox_pid=$!
sleep "$timeout" &
timer_pid=$!
ended=""
wait -n -p ended "$dosbox_pid" "$timer_pid" || rc=$?
if [ "$ended" = "$timer_pid" ]; then
  rc=124
  timer_pid=""
  stop_dosbox "$dosbox_pid"
else
  kill -TERM "$timer_pid" 2>/dev/null || true
  wait "$timer_pid" 2>/dev/null || true
  timer_pid=""
fi
dosbox_pid=""
[ "$(id -u)" -ne 0 ] || chown -R 0:0 "$work"

echo "== $name ${*:-}"
if [ -f "$records/OUTPUT.TXT" ]; then
  tr -d '\r' <"$records/OUTPUT.TXT"
fi
[ -z "$(tail -c1 "$records/OUTPUT.TXT" 2>/dev/null)" ] || echo
if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
  [ -s "$records/OUTPUT.TXT" ] || echo "(it printed nothing)"
  echo "== stopped: the installer did not end within $timeout s (see --timeout)"
  [ "$keep" -eq 0 ] || echo "== kept in $work"
  exit 124
fi
if [ ! -f "$records/LEVEL.TXT" ]; then
  cat "$work/dosbox.log" >&2
  fail "DOSBox ended (exit $rc) before the installer did"
fi
level=$(tr -dc '0-9' <"$records/LEVEL.TXT")
if grep -q "not permitted in secure mode" "$records/OUTPUT.TXT" 2>/dev/null; then
  echo "== refused: the installer tried to mount a drive or to change DOSBox (secure mode)"
fi
echo "== ERRORLEVEL $level"
if [ -z "$fill" ]; then
  echo "== made on C:"
else
  echo "== on C: (it began with the files of $fill)"
fi
# mark PATH: with --drive-c, whether the file or folder is new, or the file
# changed (other bytes or another date).
mark() {
  [ -n "$fill" ] || return 0
  if [ ! -e "$work/before/$1" ]; then printf '  (new)'
  elif [ -f "$drive/$1" ] && { ! cmp -s -- "$drive/$1" "$work/before/$1" ||
    [ "$(stat -c %Y -- "$drive/$1")" != "$(stat -c %Y -- "$work/before/$1")" ]; }; then printf '  (changed)'
  fi
  return 0
}
tree=$(cd "$drive" && find . -mindepth 1 -printf '%y %s %P\n' | sort -k3 |
  while read -r type size path; do
    m=$(mark "$path")
    path=${path//\//\\}
    if [ "$type" = d ]; then printf '%10s  %s\\%s\n' "" "$path" "$m"; else printf '%10d  %s%s\n' "$size" "$path" "$m"; fi
  done)
if [ -n "$tree" ]; then echo "$tree"; else echo "(nothing)"; fi
[ "$keep" -eq 0 ] || echo "== kept in $work"
exit "$level"
