#!/usr/bin/env bash
# Builds the Debian package as a Debian maintainer would, with dpkg-buildpackage from
# debian/ in a clean tree of the sources (the files that git tracks, or in a tree without
# git every file but the ignored ones), and checks it: the
# package and its -dbgsym package, the files and fields of the package, lintian --pedantic
# without an error, warning or pedantic tag (an override needs a comment above it that
# gives its reason), and that a second build with reprotest's variations gives the same bytes. Then
# runs the package's own test, debian/tests, through autopkgtest in a throwaway root that
# mmdebstrap makes once in ROOT_DIR: the host's package database is never touched. Last,
# finds the line of a run-time error report with addr2line through the unpacked
# debugging file.
#   debian_package.sh SOURCE_DIR CXX VERSION ROOT_DIR
# Exits 77 (skipped) where it cannot make the throwaway root: not root, or no unshare.
set -euo pipefail

source=$1 cxx=$2 version=$3 root_dir=$4
here=$(cd "$(dirname "$0")" && pwd)

if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: the throwaway root of the package test is made as root"
  exit 77
fi
for tool in dpkg-buildpackage dh lintian reprotest mmdebstrap autopkgtest; do
  command -v "$tool" >/dev/null || {
    echo "$tool is missing: apt-get install dpkg-dev debhelper lintian reprotest mmdebstrap autopkgtest"
    exit 1
  }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

status=0
fail() {
  echo "$@"
  status=1
}

# The sources in a tree of their own, as a release holds them; dpkg-buildpackage writes
# the packages next to the folder it builds in.
tree=$work/parsplit-$version
bash "$here/clean_tree.sh" "$source" "$tree"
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
./usr/share/doc/parsplit/README.md
./usr/share/doc/parsplit/changelog.gz
./usr/share/doc/parsplit/copyright
./usr/share/doc/parsplit/examples/
./usr/share/doc/parsplit/examples/sample.txt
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
if ! lintian --pedantic --display-info --fail-on error,warning,pedantic "$changes" > lintian.log 2>&1; then
  fail "lintian:" "$(grep -v 'running with root privileges' lintian.log)"
else
  echo "lintian's tags: $(grep -c -E '^[EWIPX]: ' lintian.log || true), none an error, warning or pedantic"
fi

# Built again with reprotest's variations (time, locale, umask, build path, file order
# and the rest that work in a plain folder), the package must come out byte for byte the
# same.
if ! reprotest --vary=-user_group,-domain_host,-fileordering --store-dir="$work/reprotest" \
     "$tree" > reprotest.log 2>&1; then
  fail "reprotest:" "$(tail -n 30 reprotest.log)"
fi

# The throwaway root: a Debian with apt and nothing of this project, made once and kept
# beside the build.
root=$root_dir/debian-root.tar
if [ ! -f "$root" ]; then
  mkdir -p "$root_dir"
  # The release of this machine, from its own /etc/os-release.
  # shellcheck source=/dev/null
  if ! mmdebstrap --variant=apt --include=apt-utils --format=tar --quiet "$(. /etc/os-release && echo "$VERSION_CODENAME")" \
       "$root.new" > mmdebstrap.log 2>&1; then
    cat mmdebstrap.log
    exit 1
  fi
  mv "$root.new" "$root"
fi
# The package's own test installs the package in a fresh copy of that root and runs the
# programs from PATH, through autopkgtest's chroot backend in a mount namespace of its
# own, which gives the root the host's /dev and a /proc and takes them away at its end.
mkdir testbed
tar -C testbed -xf "$root"
# The inner shell expands its arguments, the testbed, the package and the tree.
# shellcheck disable=SC2016
if ! unshare --mount --propagation private sh -c '
       mount --rbind /dev "$1/dev" && mount -t proc proc "$1/proc" &&
       exec autopkgtest --no-built-binaries "$2" "$3" -- chroot "$1"' \
     sh "$work/testbed" "$deb" "$tree" > autopkgtest.log 2>&1; then
  fail "autopkgtest:" "$(tail -n 40 autopkgtest.log)"
else
  echo "autopkgtest in a throwaway root: $(sed -n 's/^programs  *//p' autopkgtest.log | tail -n 1)"
fi
# The package unpacked, not installed: stripped programs and pages of this version.
mkdir unpacked
dpkg-deb -x "$deb" unpacked
dpkg-deb -x "$dbgsym" unpacked
for program in parsplit parrestore; do
  # Stripped: the debugging information is in the -dbgsym package.
  if readelf -S unpacked/usr/bin/$program | grep -q '\.debug_line'; then
    fail "/usr/bin/$program is not stripped"
  fi
  zcat unpacked/usr/share/man/man1/$program.1.gz | grep -q "^\.TH .* \"parsplit $version\"" ||
    fail "$program.1.gz does not name version $version"
done

# The package's README is written for the installed programs: whatever it links to or
# names by its path is in the package, and it sends nobody to the scripts or the doc
# pages of the source tree.
doc=unpacked/usr/share/doc/parsplit
readme=$work/README.md
if [ -f "$doc/README.md.gz" ]; then zcat "$doc/README.md.gz"; else cat "$doc/README.md"; fi > "$readme"
for link in $(grep -o -E '\]\([^)#]+' "$readme" | cut -c 3- | grep -v -E '^[a-z]+:' || true); do
  [ -e "$doc/$link" ] || fail "the package's README links to $link, which the package does not hold"
done
for path in $(grep -o -E '/usr/[A-Za-z0-9_./-]*[A-Za-z0-9_]' "$readme" || true); do
  [ -e "unpacked$path" ] || fail "the package's README names $path, which the package does not hold"
done
if grep -n -E '(scripts|doc)/[A-Za-z_-]+\.(sh|md)' "$readme"; then
  fail "the package's README names the scripts or doc pages of the source tree"
fi

# The debugging file of a program in the -dbgsym package, which addr2line finds by the
# program's build ID.
debug_file_of() {
  local build_id
  build_id=$(readelf -n "$1" | sed -n 's/^ *Build ID: *\([0-9a-f]*\)$/\1/p')
  echo "unpacked/usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug"
}
# Its sources are named as the tree holds them: the program's main_routine is on a line
# of PROGRAM/main.cpp, not of a path of the build machine or of its build folder.
for program in parsplit parrestore; do
  debug=$(debug_file_of unpacked/usr/bin/$program)
  if [ ! -f "$debug" ]; then
    fail "the -dbgsym package has no $debug for $program"
    continue
  fi
  # Local with link-time optimization, which makes every symbol of a program its own.
  routine=$(nm -C "$debug" | awk '($2 == "T" || $2 == "t") && $3 == "main_routine()" { print $1 }')
  where=$(addr2line -e "$debug" "0x$routine")
  [[ "$where" =~ ^$program/main\.cpp:[0-9]+$ ]] ||
    fail "the debugging file of $program puts main_routine at $where, not on a line of $program/main.cpp"
done

# A full device fails the first line written: the report's place, one byte back, is on a
# line of parrestore/main.cpp that calls check_io, found through the debugging file.
program=unpacked/usr/bin/parrestore
debug=$(debug_file_of "$program")
printf 'line\r\n' > line.txt
title=$(printf 'Поиск и восстановление абзацев.\r\n' | iconv -f UTF-8 -t CP866 | wc -c)
code=0
"$program" line.txt /dev/full 30 < /dev/null > full.console || code=$?
report=$(tail -c +$((title + 1)) full.console)
if [ $code -ne 101 ] || [[ ! "$report" =~ ^Runtime\ error\ 101\ at\ ([0-9A-F]{4}):([0-9A-F]{4})\.$'\r'$ ]]; then
  fail "parrestore on /dev/full: exit status $code," "$(od -c full.console)"
elif [ -f "$debug" ]; then
  where=$(addr2line -e "$debug" "$(printf '0x%x' $((0x${BASH_REMATCH[1]}${BASH_REMATCH[2]} - 1)))")
  line=$(sed -n 's|^parrestore/main\.cpp:\([0-9]*\)\( (discriminator [0-9]*)\)\?$|\1|p' <<<"$where")
  if [ -z "$line" ] || ! sed -n "${line}p" "$source/parrestore/main.cpp" | grep -q 'check_io();'; then
    fail "the report's place $report is at $where, on no check_io of parrestore/main.cpp"
  else
    echo "the report's place is at $where"
  fi
fi
exit $status
