#!/usr/bin/env bash
# Lists the functions of the given C++ files by size, largest first: lines
# from the head's opening brace to its closing one, with file and name.
# It reads our layout: a function's braces stand alone in its head's
# column (at the start of the line, or indented as its class or namespace
# is). Lambdas and local classes count with the function that holds them.
# Usage: function-sizes.sh FILE... [| head]
set -euo pipefail
if [ $# -eq 0 ]; then
  echo "usage: function-sizes.sh FILE..." >&2
  exit 2
fi
for file in "$@"; do
  awk -v file="$file" '
    # A head: a line that is not a statement, ends in ")" (maybe "const",
    # "override" or an initializer list), followed by a brace alone.
    /^ *\{ *$/ && head != "" && !inside {
      indent = index($0, "{"); start = NR; name = head; inside = 1; next
    }
    inside && substr($0, indent, 1) == "}" && substr($0, 1, indent - 1) ~ /^ *$/ {
      printf "%5d %s:%d %s\n", NR - start + 1, file, start, name; inside = 0; head = ""; next
    }
    !inside {
      if ($0 ~ /^ *[A-Za-z_~].*\) *(const|override|noexcept)? *$/ && $0 !~ /^ *(if|for|while|switch|return|else)\b/ &&
          $0 !~ /;/) {
        head = $0; sub(/\(.*/, "", head); n = split(head, w, /[ *&]+/); head = w[n]
      } else if ($0 !~ /^ *:/) {
        head = ""
      }
    }
  ' "$file"
done | sort -rn
