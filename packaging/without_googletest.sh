#!/usr/bin/env bash
# Configures and builds the sources as on a machine without GoogleTest: the programs are
# built, the tests are left out with a message that says what to install, and asking for
# the tests fails with that message.
#   without_googletest.sh CMAKE SOURCE_DIR CXX
set -euo pipefail

cmake=$1 source=$2 cxx=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
fail() {
  echo "$@"
  status=1
}
no_gtest=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON "-DCMAKE_CXX_COMPILER=$cxx")

if ! "$cmake" -S "$source" -B "$work/plain" "${no_gtest[@]}" > "$work/plain.log" 2>&1; then
  fail "configuring without GoogleTest failed:" "$(cat "$work/plain.log")"
else
  grep -q 'apt-get install libgtest-dev' "$work/plain.log" ||
    fail "no word of what to install:" "$(cat "$work/plain.log")"
  grep -qx 'BUILD_TESTING:BOOL=OFF' "$work/plain/CMakeCache.txt" ||
    fail "BUILD_TESTING:" "$(grep '^BUILD_TESTING' "$work/plain/CMakeCache.txt")"
  if ! "$cmake" --build "$work/plain" -j 2 > "$work/build.log" 2>&1; then
    fail "building without GoogleTest failed:" "$(tail -n 30 "$work/build.log")"
  fi
  for program in parsplit parrestore; do
    [ -x "$work/plain/$program" ] || fail "no $program built"
  done
fi

if "$cmake" -S "$source" -B "$work/asked" "${no_gtest[@]}" -DBUILD_TESTING=ON \
    > "$work/asked.log" 2>&1; then
  fail "BUILD_TESTING=ON without GoogleTest was accepted"
fi
grep -q 'apt-get install' "$work/asked.log" ||
  fail "BUILD_TESTING=ON without GoogleTest, no word of what to install:" "$(cat "$work/asked.log")"
exit $status
