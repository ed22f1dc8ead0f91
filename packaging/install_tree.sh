#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks that exactly the two programs and
# their manual pages arrive there, the pages as written and the programs runnable.
#   install_tree.sh CMAKE BUILD_DIR MAN_DIR
# MAN_DIR holds the pages as the build made them.
set -euo pipefail

cmake=$1 build=$2 man=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

if ! "$cmake" --install "$build" --prefix "$prefix" > "$work/install.log" 2>&1; then
  cat "$work/install.log"
  exit 1
fi

expected='bin
bin/parrestore
bin/parsplit
share
share/man
share/man/man1
share/man/man1/parrestore.1
share/man/man1/parsplit.1'
installed=$(cd "$prefix" && find . -mindepth 1 | sed 's|^\./||' | LC_ALL=C sort)
if [ "$installed" != "$expected" ]; then
  echo "installed:"
  echo "$installed"
  echo "expected:"
  echo "$expected"
  exit 1
fi

status=0
for program in parsplit parrestore; do
  if [ ! -f "$prefix/bin/$program" ] || [ ! -x "$prefix/bin/$program" ]; then
    echo "bin/$program is no executable file"
    status=1
  fi
  cmp "$man/$program.1" "$prefix/share/man/man1/$program.1" || status=1
  # With no word each shows its usage and exits 0.
  if ! (cd "$work" && "$prefix/bin/$program" < /dev/null > /dev/null); then
    echo "bin/$program does not run"
    status=1
  fi
done
exit $status
