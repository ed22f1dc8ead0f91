#!/usr/bin/env bash
# Runs each program into every console text that its manual page quotes and checks that
# the page, as a UTF-8 terminal shows it, holds each line that the program wrote.
#   man_texts.sh PARSPLIT PARSPLIT_PAGE PARRESTORE PARRESTORE_PAGE
set -euo pipefail

parsplit=$1 parsplit_page=$2 parrestore=$3 parrestore_page=$4

# The page with one line to a paragraph, without bold or underline, blanks collapsed.
render() {
  groff -man -Tutf8 -rLL=1000n -P-cbou "$1" | tr -s ' '
}
split_text=$(render "$parsplit_page")
restore_text=$(render "$parrestore_page")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Runs a program (its exit status is not the point here) and checks that each line of its
# console, in UTF-8 and without the CR, is in the page.
status=0
shows() {
  local page=$1 text=$2 line
  shift 2
  "$@" < /dev/null > console || true
  if [ ! -s console ]; then
    echo "no console output from: $*"
    status=1
  fi
  while IFS= read -r line; do
    if ! grep -qF -- "$line" <<<"$text"; then
      echo "$(basename "$page") does not show the console line: $line"
      status=1
    fi
  done < <(iconv -f CP866 -t UTF-8 console | tr -d '\r')
}

printf 'a\r\n' > text.txt
mkdir split
shows "$parsplit_page" "$split_text" "$parsplit"
# The inner shell expands "$0", the program.
# shellcheck disable=SC2016
shows "$parsplit_page" "$split_text" bash -c 'cd split && "$0" ../text.txt' "$parsplit"

shows "$parrestore_page" "$restore_text" "$parrestore"
shows "$parrestore_page" "$restore_text" "$parrestore" text.txt restored.txt
shows "$parrestore_page" "$restore_text" "$parrestore" text.txt restored.txt 60
# Named "input" and "output", the files make the failure lines that the page shows.
shows "$parrestore_page" "$restore_text" "$parrestore" input output 60
printf 'a\r\n' > input
mkdir output
shows "$parrestore_page" "$restore_text" "$parrestore" input output 60
exit $status
