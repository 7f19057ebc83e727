#!/usr/bin/env bash
# Builds the page into one folder of static files, and serves it.
#
#   bash scripts/web.sh            build the page into build-web/site
#   bash scripts/web.sh --serve    build it, then serve it on 127.0.0.1
#                                  and print its address
#
# The folder holds the page (web/*.html, web/*.css, web/app/), qezx and
# qezpack as one WebAssembly program (qez.js, qez.wasm) with the module
# that runs them (qez-run.js), and the DOS module QEZSFX.EXE. The page's
# own libraries are put in by web/site.sh, when there is one, run with
# QEZ_SITE naming the folder (the DOS emulator's files go into js-dos/,
# which the page loads only when asked to run an installer).
#
# Environment: QEZ_WEB_BUILD (default build-web) is the page's build
# folder, QEZ_BUILD (default build) the host build that makes QEZSFX.EXE,
# QEZ_WEB_PORT the port to serve on (default: a free one), JOBS the
# build's parallel jobs (default 6).
set -euo pipefail
cd "$(dirname "$0")/.."

serve=false
for a in "$@"; do
  case $a in
    --serve) serve=true ;;
    -h|--help) sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "web.sh: unknown option '$a' (try --help)" >&2; exit 2 ;;
  esac
done

web_build=${QEZ_WEB_BUILD:-build-web}
host_build=${QEZ_BUILD:-build}
jobs=${JOBS:-6}
site=$web_build/site

# Debian's emcc runs its compiler in node, with the modules Debian ships:
# another node first on PATH does not look there by itself.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
if ! command -v emcmake >/dev/null; then
  echo "web.sh: emcmake not found: install Debian's emscripten (scripts/deps.sh web)" >&2
  exit 1
fi

# The DOS module, from the host build.
if [ ! -f "$host_build/CMakeCache.txt" ]; then
  cmake -S . -B "$host_build" -DQEZ_TESTS=OFF >/dev/null
fi
cmake --build "$host_build" -j"$jobs" --target qezsfx-exe >/dev/null
[ -f "$host_build/QEZSFX.EXE" ] || { echo "web.sh: $host_build/QEZSFX.EXE was not built" >&2; exit 1; }

if [ ! -f "$web_build/CMakeCache.txt" ]; then
  emcmake cmake -S . -B "$web_build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$web_build" -j"$jobs" >/dev/null

rm -rf "$site"
mkdir -p "$site"
cp "$web_build/tools/web/qez.js" "$web_build/tools/web/qez.wasm" web/src/qez-run.js \
  "$host_build/QEZSFX.EXE" "$site/"
shopt -s nullglob
for f in web/*.html web/*.css web/*.svg web/*.png; do cp "$f" "$site/"; done
[ -d web/app ] && cp -r web/app "$site/app"
if [ -f web/site.sh ]; then
  QEZ_SITE=$site bash web/site.sh
fi
echo "$site"

if $serve; then
  port=${QEZ_WEB_PORT:-$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')}
  echo "Serving the page at http://127.0.0.1:$port/ (Ctrl-C stops)"
  exec python3 -m http.server "$port" --bind 127.0.0.1 --directory "$site"
fi
