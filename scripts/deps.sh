#!/usr/bin/env bash
# Installs what the build and the tests need, from Debian's packages.
# Usage: scripts/deps.sh [build|test|bench|web]
set -euo pipefail
what=${1:-test}
packages=(cmake g++ make help2man nlohmann-json3-dev)
if [ "$what" = test ]; then
  packages+=(libgtest-dev googletest clang libclang-rt-14-dev lhasa jlha-utils gzip dosbox binutils
    dpkg-dev file man-db groff-base lintian bash-completion jq bubblewrap)
fi
# The page's build (scripts/web.sh): Debian's emscripten, node to run what
# it builds, python3 to serve it. The tests build the page too.
if [ "$what" = web ] || [ "$what" = test ]; then
  packages+=(emscripten nodejs python3)
fi
# The page's tests drive Debian's browsers (playwright-core, from npm, is
# pinned in web/package-lock.json and installed by scripts/test.d/web.sh).
if [ "$what" = test ]; then
  packages+=(chromium firefox-esr)
fi
# npm for the page's libraries: Debian's node ships it apart.
if { [ "$what" = web ] || [ "$what" = test ]; } && ! command -v npm >/dev/null; then
  packages+=(npm)
fi
if [ "$what" = bench ]; then
  # The peers the benchmarks measure against, in the same run.
  packages+=(lhasa jlha-utils gzip libdeflate-tools zopfli zstd tar unzip zip dosbox binutils time)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
