#!/usr/bin/env bash
# Formats each manual page as man(1) and groff would, on the default device and on a
# UTF-8 terminal, and fails on any warning; mandoc's lint runs too where it is installed.
# Each page must have the sections that a user looks for, and name the version and its
# day in its title line.
#   man_lint.sh VERSION DATE PAGE...
set -euo pipefail

version=$1 date=$2
shift 2

command -v groff >/dev/null || { echo "groff is missing: apt-get install groff-base"; exit 1; }

status=0
for page in "$@"; do
  checks=("groff -man -ww -z" "groff -man -ww -z -Tutf8" "groff -man -ww -z -Tascii")
  command -v mandoc >/dev/null && checks+=("mandoc -T lint")
  for check in "${checks[@]}"; do
    if ! said=$($check "$page" 2>&1) || [ -n "$said" ]; then
      echo "$check $page:"
      echo "$said"
      status=1
    fi
  done
  if ! grep -qx "\.TH [A-Z]* 1 $date \"parsplit $version\" \"User Commands\"" "$page"; then
    echo "$page: title line without version $version and day $date:" "$(grep '^\.TH' "$page")"
    status=1
  fi
  for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" DIAGNOSTICS CAVEATS FILES EXAMPLES \
      "SEE ALSO"; do
    if ! grep -qx "\.SH \"\?$section\"\?" "$page"; then
      echo "$page: no section $section"
      status=1
    fi
  done
done
exit $status
