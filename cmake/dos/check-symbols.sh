#!/usr/bin/env bash
# Keeps the allow-list exactly what the core takes from outside itself.
# Fails when the core's objects need a symbol that neither the core defines
# nor the allow-list names (no stray C++ run-time or C library calls), when
# a listed name outside platform.h is no longer needed (a C name the core
# stopped using), or when a service declared in platform.h is not listed.
# Usage: check-symbols.sh NM ALLOWED-LIST PLATFORM-H STAMP OBJECT...
set -euo pipefail
nm=$1 allowed=$2 platform=$3 stamp=$4
shift 4
names() { sed -E 's/^[0-9a-fA-F ]+ [A-Za-z] //; s/\(.*$//' | sort -u; }
undefined=$("$nm" -C -u "$@" | grep -E '^ +U ' | names)
defined=$("$nm" -C --defined-only "$@" | grep -E '^[0-9a-fA-F]+ [A-Za-z] ' | names)
needed=$(comm -23 <(echo "$undefined") <(echo "$defined") | grep -v '^$' || true)
listed=$(grep -vE '^[[:space:]]*(#|$)' "$allowed" | sort -u)
# The services: every top-level declaration of a function in platform.h.
services=$(grep -E '^[A-Za-z].*\(' "$platform" | grep -vE '^(struct|#)' |
           sed -E 's/^([^(]*[^A-Za-z0-9_])?([A-Za-z_][A-Za-z0-9_]*)\(.*/\2/' | sort -u)
failed=0
report() {
  local what=$1 list=$2
  if [ -n "$list" ]; then
    echo "$what:" >&2
    echo "$list" | sed 's/^/  /' >&2
    failed=1
  fi
}
report "The core needs symbols outside $(basename "$allowed")" \
  "$(comm -23 <(echo "$needed") <(echo "$listed") | grep -v '^$' || true)"
report "$(basename "$allowed") lists C names that the core does not use" \
  "$(comm -23 <(echo "$listed") <(echo "$needed") | comm -23 - <(echo "$services") | grep -v '^$' || true)"
report "Services of $(basename "$platform") missing from $(basename "$allowed")" \
  "$(comm -23 <(echo "$services") <(echo "$listed") | grep -v '^$' || true)"
[ "$failed" -eq 0 ] || exit 1
touch "$stamp"
