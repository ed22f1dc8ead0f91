#!/usr/bin/env bash
# Writes the documents of a Windows or an MS-DOS release as plain text with CR LF line
# ends, as the editors of those systems show them: the system's README, the licence and
# both manual pages formatted by groff for a terminal of 80 columns, without bold or
# underline. For Windows the text is UTF-8, which Notepad reads; for MS-DOS it is code page
# 866, with a character that 866 lacks in its nearest form, and the names are 8.3.
#   text_docs.sh windows|dos DESTINATION README LICENSE PARSPLIT_PAGE PARRESTORE_PAGE
set -euo pipefail

system=$1 destination=$2 readme=$3 licence=$4 parsplit_page=$5 parrestore_page=$6
command -v groff >/dev/null || { echo "groff is missing: apt-get install groff-base"; exit 1; }

# Text in UTF-8 to the system's form.
case $system in
  windows) names=(README.txt LICENSE.txt parsplit.txt parrestore.txt)
           encode() { sed 's/\r*$/\r/'; } ;;
  dos) names=(README.TXT LICENSE.TXT PARSPLIT.TXT PARRESTO.TXT)
       encode() { LC_ALL=C iconv -f UTF-8 -t CP866//TRANSLIT | sed 's/\r*$/\r/'; } ;;
  *) echo "text_docs.sh: no system $system" >&2; exit 2 ;;
esac
page() {
  groff -man -Tutf8 -P-cbou "$1"
}

mkdir -p "$destination"
encode < "$readme" > "$destination/${names[0]}"
encode < "$licence" > "$destination/${names[1]}"
page "$parsplit_page" | encode > "$destination/${names[2]}"
page "$parrestore_page" | encode > "$destination/${names[3]}"
