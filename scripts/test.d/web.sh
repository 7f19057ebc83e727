#!/usr/bin/env bash
# The page in real browsers: builds the page's folder (scripts/web.sh) and
# the host tools in build-wasm-host, installs playwright-core as
# web/package-lock.json pins it (no browser download: it drives Debian's
# Chromium and Firefox ESR), serves the page on 127.0.0.1 and runs
# tests/web with node's test runner. The screenshots of each step are kept
# in build-web/shots. Exit 77 = skipped (no emscripten, node or browsers).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
host=${QEZ_WASM_HOST_BUILD:-$top/build-wasm-host}
web=${QEZ_WEB_BUILD:-$top/build-web}
"$top/scripts/deps.sh" test
for tool in emcmake node npm chromium firefox-esr; do
  if ! command -v "$tool" >/dev/null; then
    echo "web suite skipped: no $tool"
    exit 77
  fi
done
cmake -S "$top" -B "$host" -DCMAKE_BUILD_TYPE=Release -DQEZ_TESTS=OFF >/dev/null
cmake --build "$host" -j"$(nproc)" --target qezx qezpack qezsfx-exe >/dev/null
(cd "$top/web" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --ignore-scripts --no-audit --no-fund >/dev/null)
QEZ_BUILD=$host QEZ_WEB_BUILD=$web bash "$top/scripts/web.sh" >/dev/null
rm -rf "$web/shots"
QEZ_BUILD=$host QEZ_SITE=$web/site QEZ_WEB_SHOTS=$web/shots \
  node --test --test-concurrency=1 "$top/tests/web/"
echo "screenshots of each step: $web/shots"
