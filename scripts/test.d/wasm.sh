#!/usr/bin/env bash
# qezx and qezpack as the page runs them (WebAssembly, under node) against
# the native tools: builds the page's folder (scripts/web.sh) and the host
# tools in build-wasm-host, then runs tests/wasm with node's test runner.
# Exit 77 = skipped (no emscripten or node).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
host=${QEZ_WASM_HOST_BUILD:-$top/build-wasm-host}
web=${QEZ_WEB_BUILD:-$top/build-web}
"$top/scripts/deps.sh" web
if ! command -v emcmake >/dev/null || ! command -v node >/dev/null; then
  echo "wasm suite skipped: no emscripten or node"
  exit 77
fi
cmake -S "$top" -B "$host" -DCMAKE_BUILD_TYPE=Release -DQEZ_TESTS=OFF >/dev/null
cmake --build "$host" -j"$(nproc)" --target qezx qezpack qezsfx-exe >/dev/null
QEZ_BUILD=$host QEZ_WEB_BUILD=$web bash "$top/scripts/web.sh" >/dev/null
TZ=UTC QEZ_BUILD=$host QEZ_SITE=$web/site node --test "$top/tests/wasm/"
