#!/usr/bin/env bash
# Runs a DOS installer under DOSBox without a window and shows what it did:
# its output, its ERRORLEVEL and the files it extracted, with their sizes.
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
scratch folder (C: in c/, the installer and its OUTPUT.TXT in d/) is kept.

Exit status: the installer's ERRORLEVEL; 124 when the time limit was hit;
125 when it could not be run (no such file, a folder, not an MZ program, no
dosbox, DOSBox failed); 2 for a usage error.
Needs Debian's dosbox (0.74).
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

# The installer keeps its name when DOS can hold it (8.3, upper case).
name=$(basename "$installer" | tr '[:lower:]' '[:upper:]')
[[ $name =~ ^[A-Z0-9_$~!#%\&-]{1,8}\.(EXE|COM)$ ]] || name=SETUP.EXE

work=$(mktemp -d "${TMPDIR:-/tmp}/qez-try-dos.XXXXXX")
if [ "$keep" -eq 0 ]; then
  trap 'rm -rf "$work"' EXIT
fi
# C: is where the installer works, empty at the start; D: holds the
# installer and the batch with its files, out of the installer's reach.
drive=$work/c
own=$work/d
mkdir -p "$drive" "$own"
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
  printf '@ECHO OFF\r\n%s <D:\\ANSWERS.TXT >D:\\OUTPUT.TXT\r\n' "$line"
  for n in $(seq 255 -1 1); do printf 'IF ERRORLEVEL %d GOTO L%d\r\n' "$n" "$n"; done
  printf 'ECHO 0 >D:\\LEVEL.TXT\r\nGOTO END\r\n'
  for n in $(seq 1 255); do printf ':L%d\r\nECHO %d >D:\\LEVEL.TXT\r\nGOTO END\r\n' "$n" "$n"; done
  printf ':END\r\n'
} >"$own/RUN.BAT"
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
mount c "$drive"
mount d "$own"
c:
call D:\\RUN.BAT
exit
CONF

rc=0
(cd "$work" && HOME=$work SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
  timeout --kill-after=5 "$timeout" dosbox -conf dosbox.conf -noconsole \
  </dev/null >dosbox.log 2>&1) || rc=$?

echo "== $name ${*:-}"
if [ -f "$own/OUTPUT.TXT" ]; then
  tr -d '\r' <"$own/OUTPUT.TXT"
fi
[ -z "$(tail -c1 "$own/OUTPUT.TXT" 2>/dev/null)" ] || echo
if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
  [ -s "$own/OUTPUT.TXT" ] || echo "(it printed nothing)"
  echo "== stopped: the installer did not end within $timeout s (see --timeout)"
  [ "$keep" -eq 0 ] || echo "== kept in $work"
  exit 124
fi
if [ ! -f "$own/LEVEL.TXT" ]; then
  cat "$work/dosbox.log" >&2
  fail "DOSBox ended (exit $rc) before the installer did"
fi
level=$(tr -dc '0-9' <"$own/LEVEL.TXT")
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
