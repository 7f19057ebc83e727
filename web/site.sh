#!/usr/bin/env bash
# Puts the page's browser libraries into the page's folder QEZ_SITE, from
# the npm packages pinned in web/package-lock.json (installed here when
# they are not, without the tests' driver): fflate into app/, and the DOS
# emulator's files, with its licence, into js-dos/ (the page loads those
# only when asked to run an installer). scripts/web.sh runs it.
set -euo pipefail
: "${QEZ_SITE:?QEZ_SITE names the folder of the page}"
site=$(cd "$QEZ_SITE" && pwd)
cd "$(dirname "$0")"
if [ ! -f node_modules/fflate/package.json ] || [ ! -f node_modules/emulators/package.json ]; then
  npm ci --omit=dev --ignore-scripts --no-audit --no-fund >/dev/null
fi
cp node_modules/fflate/esm/browser.js "$site/app/fflate.js"
mkdir -p "$site/js-dos"
for f in emulators.js wdosbox.js wdosbox.wasm; do
  cp "node_modules/emulators/dist/$f" "$site/js-dos/"
done
cp node_modules/emulators/LICENSE "$site/js-dos/LICENSE"
