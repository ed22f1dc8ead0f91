#!/usr/bin/env bash
# Builds the Debian package as a Debian maintainer would, with dpkg-buildpackage from
# debian/ in a copy of the sources, and checks it: the package and its -dbgsym package,
# the files and fields of the package, lintian --pedantic without an error or warning
# (an override needs a comment above it that gives its reason). Then installs both, runs
# the programs from PATH on a CP866 text (restore the paragraph breaks, then split the
# result in a fresh folder), finds the line of a run-time error report with addr2line
# through the debugging file, and removes the packages again.
#   debian_package.sh SOURCE_DIR CXX VERSION
# Exits 77 (skipped) where it may not install packages: not root and no sudo without a
# password, or a package named parsplit already installed, which it would replace.
set -euo pipefail

source=$1 cxx=$2 version=$3

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! sudo -n true 2>/dev/null; then
    echo "skipped: installing the package needs root, or sudo without a password"
    exit 77
  fi
  as_root=(sudo -n)
fi
for package in parsplit parsplit-dbgsym; do
  if dpkg -s "$package" >/dev/null 2>&1; then
    echo "skipped: $package is installed here, and this test would replace and remove it"
    exit 77
  fi
done
for tool in dpkg-buildpackage dh lintian; do
  command -v "$tool" >/dev/null || {
    echo "$tool is missing: apt-get install dpkg-dev debhelper lintian"
    exit 1
  }
done

work=$(mktemp -d)
installed=0
cleanup() {
  if [ $installed -eq 1 ]; then
    "${as_root[@]}" dpkg -r parsplit-dbgsym parsplit >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

status=0
fail() {
  echo "$@"
  status=1
}

# The sources without build folders or version control; dpkg-buildpackage writes the
# packages next to the folder it builds in.
tree=$work/parsplit-$version
mkdir "$tree"
tar -C "$source" --exclude=./.git --exclude='./build*' --exclude=./demo -cf - . | tar -C "$tree" -xf -
if ! (cd "$tree" && CXX=$cxx dpkg-buildpackage -us -uc -b) > build.log 2>&1; then
  cat build.log
  exit 1
fi
arch=$(dpkg --print-architecture)
deb=parsplit_${version}_$arch.deb
dbgsym=parsplit-dbgsym_${version}_$arch.deb
changes=parsplit_${version}_$arch.changes
for file in "$deb" "$dbgsym" "$changes"; do
  [ -f "$file" ] || { echo "dpkg-buildpackage made no $file:" *; exit 1; }
done

expected='./usr/
./usr/bin/
./usr/bin/parrestore
./usr/bin/parsplit
./usr/share/
./usr/share/doc/
./usr/share/doc/parsplit/
./usr/share/doc/parsplit/changelog.gz
./usr/share/doc/parsplit/copyright
./usr/share/man/
./usr/share/man/man1/
./usr/share/man/man1/parrestore.1.gz
./usr/share/man/man1/parsplit.1.gz'
contents=$(dpkg-deb -c "$deb" | awk '$6 != "./" { print $6 }' | LC_ALL=C sort)
[ "$contents" = "$expected" ] || fail "package contents:" "$contents" "expected:" "$expected"

field() {
  dpkg-deb -f "$deb" "$1"
}
[ "$(field Package)" = parsplit ] || fail "Package: $(field Package)"
# debian/changelog names the same version as the build.
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), the build's: $version"
[[ "$(field Depends)" =~ ^libc6(\ \([^\)]*\))?$ ]] || fail "Depends: $(field Depends)"
[ "$(dpkg-deb -f "$dbgsym" Depends)" = "parsplit (= $version)" ] ||
  fail "dbgsym Depends: $(dpkg-deb -f "$dbgsym" Depends)"

# Every override that lintian is given says why, in a comment right above it.
for overrides in "$tree"/debian/*lintian-overrides; do
  [ -f "$overrides" ] || continue
  awk -v file="$(basename "$overrides")" '
    /^#/ { reason = 1; next }
    /^[[:space:]]*$/ { reason = 0; next }
    !reason { print file ": an override without a reason above it: " $0; bad = 1 }
    END { exit bad }' "$overrides" || status=1
done
if ! lintian --pedantic --display-info --fail-on error,warning "$changes" > lintian.log 2>&1; then
  fail "lintian:" "$(grep -v 'running with root privileges' lintian.log)"
fi

if ! "${as_root[@]}" dpkg -i "$deb" "$dbgsym" > install.log 2>&1; then
  cat install.log
  exit 1
fi
installed=1
for program in parsplit parrestore; do
  [ "$(command -v $program)" = /usr/bin/$program ] || fail "$program on PATH: $(command -v $program)"
  # Stripped: the debugging information is in the -dbgsym package.
  if readelf -S /usr/bin/$program | grep -q '\.debug_line'; then
    fail "/usr/bin/$program is not stripped"
  fi
  zcat /usr/share/man/man1/$program.1.gz | grep -q "^\.TH .* \"parsplit $version\"" ||
    fail "$program.1.gz does not name version $version"
done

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

if ! parrestore wrapped.txt restored.txt 30 < /dev/null > restore.console; then
  fail "parrestore from the package failed:" "$(iconv -f CP866 -t UTF-8 restore.console)"
fi
cp866 "Поиск и восстановление абзацев." "Have a nice day!" > expected.console
cmp -s restore.console expected.console || fail "parrestore console:" "$(od -c restore.console)"
cp866 "Старые текстовые архивы хранят много" "ценного: письма и заметки." "" \
      "Строки в них обрезаны у правого поля," "а абзацы идут подряд." "" \
      "Конец." "" > expected.txt
cmp -s restored.txt expected.txt || fail "restored.txt:" "$(od -c restored.txt)"

mkdir split
if ! (cd split && parsplit ../restored.txt < /dev/null > ../split.console); then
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

# A full device fails the first line written: the report's place, one byte back, is on a
# line of main.cpp that calls check_io, found through the installed debugging file.
code=0
parrestore wrapped.txt /dev/full 30 < /dev/null > full.console || code=$?
report=$(tail -c +$(($(cp866 "Поиск и восстановление абзацев." | wc -c) + 1)) full.console)
if [ $code -ne 101 ] || [[ ! "$report" =~ ^Runtime\ error\ 101\ at\ ([0-9A-F]{4}):([0-9A-F]{4})\.$'\r'$ ]]; then
  fail "parrestore on /dev/full: exit status $code," "$(od -c full.console)"
else
  where=$(addr2line -e /usr/bin/parrestore "$(printf '0x%x' $((0x${BASH_REMATCH[1]}${BASH_REMATCH[2]} - 1)))")
  line=$(sed -n 's/^.*main\.cpp:\([0-9]*\)\( (discriminator [0-9]*)\)\?$/\1/p' <<<"$where")
  if [ -z "$line" ] || ! sed -n "${line}p" "$source/parrestore/main.cpp" | grep -q 'check_io();'; then
    fail "the report's place $report is at $where, on no check_io of parrestore/main.cpp"
  else
    echo "the report's place is at $where"
  fi
fi

"${as_root[@]}" dpkg -r parsplit-dbgsym parsplit > remove.log 2>&1 || fail "dpkg -r:" "$(cat remove.log)"
installed=0
for program in parsplit parrestore; do
  [ ! -e /usr/bin/$program ] || fail "/usr/bin/$program is left after dpkg -r"
done
exit $status
