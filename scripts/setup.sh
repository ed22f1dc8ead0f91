#!/usr/bin/env bash
# Installs those of the named Debian packages that are missing (Debian or Ubuntu), through
# sudo unless run as root. Names what it installs; apt's own output is shown only when it
# fails.
set -euo pipefail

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
if ! { "${run_as_root[@]}" apt-get update &&
       DEBIAN_FRONTEND=noninteractive "${run_as_root[@]}" apt-get install -y "${missing[@]}"; } \
     > "$log" 2>&1; then
  cat "$log"
  exit 1
fi
