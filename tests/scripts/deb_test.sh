#!/usr/bin/env bash
# `cpack -G DEB` of a build folder: the package holds the installed files
# under /usr with Debian's changelog and lintian overrides, depends on the
# libraries its programs link and nothing else, passes lintian without an
# error or a warning, and dpkg -x of it gives programs that work: qezpack
# makes an installer, qezx reads it.
# Usage: deb_test.sh BUILD_DIR; exit 77 = skipped.
set -uo pipefail
export LC_ALL=C
build=$(realpath "$1")
command -v dpkg-deb >/dev/null || { echo "skipped: no dpkg-deb"; exit 77; }
command -v dpkg-shlibdeps >/dev/null || { echo "skipped: no dpkg-shlibdeps (dpkg-dev)"; exit 77; }
command -v file >/dev/null || { echo "skipped: no file (CPack finds the programs with it)"; exit 77; }
command -v lintian >/dev/null || { echo "skipped: no lintian"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/out/*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || { echo "FAIL no .deb made"; cat "$work/cpack.log"; exit 1; }

expected="./usr/bin/qez-try-dos
./usr/bin/qezpack
./usr/bin/qezx
./usr/share/bash-completion/completions/qez-try-dos
./usr/share/bash-completion/completions/qezpack
./usr/share/bash-completion/completions/qezx
./usr/share/doc/qezsfx/README.md
./usr/share/doc/qezsfx/changelog.Debian.gz
./usr/share/doc/qezsfx/copyright
./usr/share/lintian/overrides/qezsfx
./usr/share/man/man1/qez-try-dos.1.gz
./usr/share/man/man1/qezpack.1.gz
./usr/share/man/man1/qezsfx.1.gz
./usr/share/man/man1/qezx.1.gz
./usr/share/qezsfx/qezsfx"
[ -f "$build/QEZSFX.EXE" ] && expected=$(printf '%s\n./usr/share/qezsfx/QEZSFX.EXE' "$expected" | sort)
got=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)
[ "$got" = "$expected" ] || fail "package files:"$'\n'"$got"$'\n'"expected:"$'\n'"$expected"

[ "$(dpkg-deb -f "$deb" Package)" = qezsfx ] || fail "package name $(dpkg-deb -f "$deb" Package)"
depends=$(dpkg-deb -f "$deb" Depends)
[ "$(sed 's/ ([^)]*)//g' <<<"$depends")" = "libc6, libgcc-s1, libstdc++6" ] ||
  fail "Depends is not the libraries the programs link: $depends"
grep -q dosbox <<<"$(dpkg-deb -f "$deb" Suggests)" || fail "Suggests lacks dosbox"

# lintian: every error and warning fails; overrides (each with its reason)
# are in the package, and pedantic and informational tags are shown.
if ! lintian --fail-on error,warning --display-info --pedantic "$deb" >"$work/lintian.out" 2>&1; then
  fail "lintian:"$'\n'"$(grep -v 'root privileges' "$work/lintian.out")"
elif grep -q '^[EW]: ' "$work/lintian.out"; then
  fail "lintian reports:"$'\n'"$(grep '^[EW]: ' "$work/lintian.out")"
fi
sed -n 's/^[IP]: /lintian (not failing): /p' "$work/lintian.out"

root=$work/root
dpkg -x "$deb" "$root"
bin=$root/usr/bin
mkdir "$work/files" && printf 'hi\n' >"$work/files/HI.TXT" && printf 'doc\n' >"$work/files/DOC.TXT"
# qezpack finds the module by itself: the DOS one where the DOS build exists.
module=--host
[ -f "$build/QEZSFX.EXE" ] && module=--dos
"$bin/qezpack" -q "$module" -C "$work/files" "$work/setup" >"$work/pack.out" 2>&1 ||
  fail "packaged qezpack $module makes no installer: $(cat "$work/pack.out")"
[ "$module" = --host ] || [ "$(head -c2 "$work/setup")" = MZ ] || fail "qezpack --dos made no MZ installer"
"$bin/qezx" "$work/setup" -l >"$work/l.out" 2>&1
grep -q "^     2 files " "$work/l.out" || fail "packaged qezx lists: $(cat "$work/l.out")"
mkdir "$work/x" && (cd "$work/x" && "$bin/qezx" "$work/setup" -y >/dev/null 2>&1)
[ "$(cat "$work/x/HI.TXT" 2>/dev/null)" = hi ] || fail "packaged qezx does not extract"
if [ -f "$build/QEZSFX.EXE" ]; then
  cmp -s "$build/QEZSFX.EXE" "$root/usr/share/qezsfx/QEZSFX.EXE" || fail "packaged QEZSFX.EXE differs"
fi

echo "deb: $((failures == 0 ? 1 : 0)) passed, $((failures == 0 ? 0 : 1)) failed"
[ "$failures" -eq 0 ]
