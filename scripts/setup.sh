#!/usr/bin/env bash
# Installs those of the Debian packages of scripts/packages that are missing (Debian or
# Ubuntu), through sudo unless run as root: apt-get update, then apt-get install. Names
# what it installs; apt's own output is shown only when it fails. A package lock held by
# another apt or dpkg is waited for, up to ten minutes.
#   setup.sh GROUP...   the packages of these groups (build, tests, clang, ...)
#   setup.sh --all      every package of the list
set -euo pipefail
list=$(dirname "$0")/packages

# The packages of the groups named, or of every group with --all; fails on a group that
# the list does not have.
if [ "${1:-}" = --all ]; then
  groups=()
else
  groups=("$@")
  [ ${#groups[@]} -gt 0 ] || { echo "usage: setup.sh GROUP... | setup.sh --all" >&2; exit 2; }
fi
packages=$(awk -v wanted=" ${groups[*]} " '
  { sub(/#.*/, ""); gsub(/[[:space:]]/, "") }
  $0 == "" { next }
  /^\[.*\]$/ { group = substr($0, 2, length($0) - 2); seen[group] = 1; next }
  wanted == "  " || index(wanted, " " group " ") { print }
  END {
    n = split(wanted, names, " ")
    for (i = 1; i <= n; i++) if (!(names[i] in seen)) { print "no group " names[i] > "/dev/stderr"; bad = 1 }
    exit bad
  }' "$list")

missing=()
for package in $packages; do
  # A package that was removed but left its configuration behind is missing too.
  [ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null)" = "install ok installed" ] ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

run_as_root=()
[ "$(id -u)" -eq 0 ] || run_as_root=(sudo)
echo "installing ${missing[*]}"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
wait_for_lock=(-o DPkg::Lock::Timeout=600)
if ! { "${run_as_root[@]}" apt-get "${wait_for_lock[@]}" update &&
       DEBIAN_FRONTEND=noninteractive "${run_as_root[@]}" apt-get "${wait_for_lock[@]}" \
         install -y "${missing[@]}"; } > "$log" 2>&1; then
  cat "$log"
  exit 1
fi
