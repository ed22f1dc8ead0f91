#!/usr/bin/env bash
# Installs what building and testing need, where it is missing (Debian or Ubuntu).
set -euo pipefail

packages=(g++ cmake make libgtest-dev binutils clang libclang-rt-14-dev clang-tidy cppcheck groff-base mandoc dpkg-dev file)
missing=()
for package in "${packages[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

run_as_root=()
[ "$(id -u)" -eq 0 ] || run_as_root=(sudo)
"${run_as_root[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${run_as_root[@]}" apt-get install -y "${missing[@]}"
