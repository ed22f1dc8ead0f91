#!/usr/bin/env bash
# Installs those of the named Debian packages that are missing (Debian or Ubuntu), through
# sudo unless run as root. Names what it installs; apt's own output is shown only when it
# fails. A package lock held by another apt or dpkg is waited for, up to ten minutes.
#   setup.sh PACKAGE...
#   setup.sh --list FILE    the packages named in FILE, one a line, # for comments
set -euo pipefail

if [ "${1:-}" = --list ]; then
  mapfile -t packages < <(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$2")
  set -- "${packages[@]}"
fi

missing=()
for package in "$@"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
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
