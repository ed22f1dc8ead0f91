#!/usr/bin/env bash
# Builds the programs and their tests for other processors and runs the quick tests
# (ctest -LE slow) there: s390x (big-endian), armhf (32-bit, Thumb-2, unsigned char),
# aarch64 and riscv64 with clang++ and Debian's cross libraries under qemu-user, and i386
# natively with g++ -m32, each from its presets cross-NAME (CMakePresets.json). GoogleTest
# is built for each from the sources of Debian's googletest package. The targets build and
# run side by side, each in build-cross/NAME, its log in build-cross/NAME.log; ends with one
# line a target and exits non-zero if any failed. JOBS sets the parallel jobs of all of
# them together (default: every core), shared among them, at least one a target: with
# fewer JOBS than targets, JOBS targets run at a time. TARGETS picks some of them
# (default: all).
#   bash scripts/cross-test.sh                  TARGETS="armhf riscv64" bash scripts/cross-test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

# What it needs beyond the Linux build.
bash scripts/setup.sh build tests clang multilib cross

jobs=${JOBS:-$(nproc)}
read -r -a targets <<<"${TARGETS:-s390x armhf aarch64 riscv64 i386}"

# The options of a target's preset that choose its compiler and its flags, one a line, as
# -D options for the build of GoogleTest, which is a project of its own.
# shellcheck disable=SC2317 # run by run_target
toolchain_of() {
  cmake --preset "cross-$1" -N | sed -n -E \
    's/^  (CMAKE_TOOLCHAIN_FILE|PAR_CROSS_TRIPLET|CMAKE_CXX_COMPILER|CMAKE_C_FLAGS|CMAKE_CXX_FLAGS)(:[A-Z]+)?="(.*)"$/-D\1=\3/p'
}

# shellcheck disable=SC2317 # run by run_jobs
# One target: GoogleTest into the root that its preset names, build-cross/TARGET-root,
# then the build and its quick tests.
run_target() {
  local target=$1
  local folder=build-cross/$target root=$PWD/build-cross/$target-root
  if [ ! -e "$root/usr/include/gtest/gtest.h" ]; then
    local toolchain
    mapfile -t toolchain < <(toolchain_of "$target")
    cmake -S /usr/src/googletest -B "build-cross/$target-googletest" "${toolchain[@]}" \
      -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_BUILD_TYPE=Release
    cmake --build "build-cross/$target-googletest" -j "$JOBS"
    DESTDIR=$root cmake --install "build-cross/$target-googletest"
  fi
  local status=0
  build_and_test "cross-$target" || status=$?
  # Each reason that tests gave for their skip, and how many gave it.
  awk 'after_skip { print "skipped: " $0; after_skip = 0 }
       /: Skipped$/ { after_skip = 1 }
       /^skipped in a cross build/ { print "skipped: " $0 }' \
    "$folder/Testing/Temporary/LastTest.log" | sort | uniq -c
  return "$status"
}

mkdir -p build-cross
# JOBS shared out: the first targets get one more where it does not divide.
for i in "${!targets[@]}"; do
  target=${targets[i]}
  cmake --preset "cross-$target" -N >/dev/null 2>&1 || { echo "no target named $target" >&2; exit 1; }
  share=$(( jobs / ${#targets[@]} + (i < jobs % ${#targets[@]} ? 1 : 0) ))
  [ "$share" -ge 1 ] || share=1
  job_add "$target" "$share" "build-cross/$target.log" run_target "$target"
done
status=0
run_jobs "$jobs" || status=1
for target in "${targets[@]}"; do
  if [ "${job_status[$target]}" -eq 0 ]; then result=passed; else result=FAILED; fi
  counts=$(test_counts "build-cross/$target.log")
  echo "$target: $result${counts:+, $counts} (build-cross/$target.log)"
  grep -E '^ +[0-9]+ skipped: ' "build-cross/$target.log" || true
done
echo "cross stage: $SECONDS s"
exit $status
