#!/usr/bin/env bash
# Builds the Debian package from the build folder into a folder of its own, checks that it
# holds exactly the installed files and depends on nothing but the C library, unpacks it
# into a scratch root and runs both programs from there on a CP866 text: restore the
# paragraph breaks, then split the result in a fresh folder.
#   debian_package.sh CPACK BUILD_DIR DEPENDS
# DEPENDS is libc6, or any where the build links more (the sanitizers).
set -euo pipefail

cpack=$1 build=$2 depends=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" > cpack.log 2>&1; then
  cat cpack.log
  exit 1
fi
debs=(out/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "cpack made no single .deb:" out/*
  exit 1
fi
deb=${debs[0]}

status=0
fail() {
  echo "$@"
  status=1
}

expected='./usr/
./usr/bin/
./usr/bin/parrestore
./usr/bin/parsplit
./usr/share/
./usr/share/man/
./usr/share/man/man1/
./usr/share/man/man1/parrestore.1
./usr/share/man/man1/parsplit.1'
contents=$(dpkg-deb -c "$deb" | awk '{ print $6 }' | LC_ALL=C sort)
[ "$contents" = "$expected" ] || fail "package contents:" "$contents" "expected:" "$expected"

field() {
  dpkg-deb -f "$deb" "$1"
}
[ "$(field Package)" = parsplit ] || fail "Package: $(field Package)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
# The summary and at least one line of the long description.
[ "$(field Description | wc -l)" -ge 2 ] || fail "Description: $(field Description)"
if [ "$depends" = libc6 ]; then
  [[ "$(field Depends)" =~ ^libc6(\ \([^\)]*\))?$ ]] || fail "Depends: $(field Depends)"
fi

dpkg-deb -x "$deb" root
parsplit=$work/root/usr/bin/parsplit
parrestore=$work/root/usr/bin/parrestore

# Lines of UTF-8 text, written as CP866 with CR LF after each.
cp866() {
  printf '%s\r\n' "$@" | iconv -f UTF-8 -t CP866
}

# Wrapped at 40 columns, the paragraphs run together, a Ctrl-Z after the last line as old
# editors wrote it. With margin 30 every last line of a paragraph is followed by an empty
# line.
{
  cp866 "Старые текстовые архивы хранят много" \
        "ценного: письма и заметки." \
        "Строки в них обрезаны у правого поля," \
        "а абзацы идут подряд." \
        "Конец."
  printf '\032'
} > wrapped.txt

if ! "$parrestore" wrapped.txt restored.txt 30 < /dev/null > restore.console; then
  fail "parrestore from the package failed:" "$(iconv -f CP866 -t UTF-8 restore.console)"
fi
cp866 "Поиск и восстановление абзацев." "Have a nice day!" > expected.console
cmp -s restore.console expected.console || fail "parrestore console:" "$(od -c restore.console)"
cp866 "Старые текстовые архивы хранят много" "ценного: письма и заметки." "" \
      "Строки в них обрезаны у правого поля," "а абзацы идут подряд." "" \
      "Конец." "" > expected.txt
cmp -s restored.txt expected.txt || fail "restored.txt:" "$(od -c restored.txt)"

mkdir split
if ! (cd split && "$parsplit" ../restored.txt < /dev/null > ../split.console); then
  fail "parsplit from the package failed:" "$(iconv -f CP866 -t UTF-8 split.console)"
fi
cp866 "Из одного файла делает много, по параграфам" \
      "opening 00000001.txt... OK" "opening 00000002.txt... OK" \
      "opening 00000003.txt... OK" > expected.console
cmp -s split.console expected.console || fail "parsplit console:" "$(od -c split.console)"
[ "$(cd split && echo *)" = "00000001.txt 00000002.txt 00000003.txt" ] ||
  fail "parsplit made:" split/*
cp866 "Старые текстовые архивы хранят много" "ценного: письма и заметки." "" > expected.txt
cmp -s split/00000001.txt expected.txt || fail "00000001.txt:" "$(od -c split/00000001.txt)"
cp866 "Строки в них обрезаны у правого поля," "а абзацы идут подряд." "" > expected.txt
cmp -s split/00000002.txt expected.txt || fail "00000002.txt:" "$(od -c split/00000002.txt)"
cp866 "Конец." "" > expected.txt
cmp -s split/00000003.txt expected.txt || fail "00000003.txt:" "$(od -c split/00000003.txt)"
exit $status
