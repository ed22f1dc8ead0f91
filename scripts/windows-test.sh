#!/usr/bin/env bash
# Builds the Windows programs with MinGW-w64 (in build-windows) and runs the black-box tests
# of both on them under Wine: the tests are built for Linux in build-wine and run the .exe
# files through Wine's loader, in a Wine prefix of their own that ctest makes first.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
missing=()
for package in g++-mingw-w64-x86-64 wine64; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  run_as_root=()
  [ "$(id -u)" -eq 0 ] || run_as_root=(sudo)
  "${run_as_root[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${run_as_root[@]}" apt-get install -y "${missing[@]}"
fi
jobs=$(nproc)

cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DPAR_TESTS=OFF \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build build-windows -j "$jobs"

cmake -S . -B build-wine -DPAR_TESTS=ON -DPAR_WINDOWS_BUILD_DIR="$PWD/build-windows" \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build build-wine -j "$jobs" --target parsplit_wine_test parrestore_wine_test
# The label holds the Wine tests and the test that makes or updates the prefix, which the
# others wait for: a first start of Wine takes a while.
ctest --test-dir build-wine -L wine -j "$jobs" --output-on-failure
