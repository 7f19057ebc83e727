#!/usr/bin/env bash
# Fails when the core's objects need a symbol that neither the core defines
# nor the allow-list names (no stray C++ run-time or C library calls).
# Usage: check-symbols.sh NM ALLOWED-LIST STAMP OBJECT...
set -euo pipefail
nm=$1 allowed=$2 stamp=$3
shift 3
names() { sed -E 's/^[0-9a-fA-F ]+ [A-Za-z] //; s/\(.*$//' | sort -u; }
undefined=$("$nm" -C -u "$@" | grep -E '^ +U ' | names)
defined=$("$nm" -C --defined-only "$@" | grep -E '^[0-9a-fA-F]+ [A-Za-z] ' | names)
listed=$(grep -vE '^[[:space:]]*(#|$)' "$allowed" | sort -u)
stray=$(comm -23 <(echo "$undefined") <(echo "$defined") | comm -23 - <(echo "$listed") | grep -v '^$' || true)
if [ -n "$stray" ]; then
  echo "The core needs symbols outside $(basename "$allowed"):" >&2
  echo "$stray" | sed 's/^/  /' >&2
  exit 1
fi
touch "$stamp"
