#!/usr/bin/env bash
# Builds the programs and their tests for other processors and runs the quick tests
# (ctest -LE slow) there: s390x (big-endian), armhf (32-bit, Thumb-2, unsigned char),
# aarch64 and riscv64 with clang++ and Debian's cross libraries under qemu-user, and i386
# natively with g++ -m32. GoogleTest is built for each from the sources of Debian's
# googletest package. The targets build and run side by side, each in
# build-cross/NAME, its log in build-cross/NAME.log; ends with one line a target and
# exits non-zero if any failed. JOBS sets the parallel jobs of all of them together
# (default: every core), at least one a target: with fewer JOBS than targets, JOBS targets
# run at a time. TARGETS picks some of them (default: all).
#   bash scripts/cross-test.sh                  TARGETS="armhf riscv64" bash scripts/cross-test.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# What it needs beyond the Linux build (the list of scripts/test.sh holds these too).
bash scripts/setup.sh clang cmake make g++-multilib googletest qemu-user \
  binutils-s390x-linux-gnu binutils-arm-linux-gnueabihf binutils-aarch64-linux-gnu \
  binutils-riscv64-linux-gnu libc6-dev-s390x-cross libc6-dev-armhf-cross libc6-dev-arm64-cross \
  libc6-dev-riscv64-cross libstdc++-12-dev-s390x-cross libstdc++-12-dev-armhf-cross \
  libstdc++-12-dev-arm64-cross libstdc++-12-dev-riscv64-cross libgcc-12-dev-s390x-cross \
  libgcc-12-dev-armhf-cross libgcc-12-dev-arm64-cross libgcc-12-dev-riscv64-cross

jobs=${JOBS:-$(nproc)}
targets=(${TARGETS:-s390x armhf aarch64 riscv64 i386})

triplet_of() {
  case $1 in
    s390x) echo s390x-linux-gnu ;;
    armhf) echo arm-linux-gnueabihf ;;
    aarch64) echo aarch64-linux-gnu ;;
    riscv64) echo riscv64-linux-gnu ;;
    i386) echo i386 ;;
    *) echo "no target named $1" >&2; return 1 ;;
  esac
}

# Configures the source folder $2 into the build folder $3 for target $1.
configure_for() {
  local target=$1 source=$2 folder=$3
  shift 3
  if [ "$target" = i386 ]; then
    cmake -S "$source" -B "$folder" -DCMAKE_C_FLAGS=-m32 -DCMAKE_CXX_FLAGS=-m32 "$@"
  else
    cmake -S "$source" -B "$folder" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/cross-linux.cmake" \
      -DPAR_CROSS_TRIPLET="$(triplet_of "$target")" "$@"
  fi
}

# One target: GoogleTest into its root, then the build and its quick tests.
run_target() {
  local target=$1 each_jobs=$2
  local folder=build-cross/$target root=$PWD/build-cross/$target-root
  if [ ! -e "$root/usr/include/gtest/gtest.h" ]; then
    configure_for "$target" /usr/src/googletest "build-cross/$target-googletest" \
      -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_BUILD_TYPE=Release
    cmake --build "build-cross/$target-googletest" -j "$each_jobs"
    DESTDIR=$root cmake --install "build-cross/$target-googletest"
  fi
  if [ "$target" = i386 ]; then
    configure_for "$target" . "$folder" -DBUILD_TESTING=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
      -DGTest_ROOT="$root/usr"
  else
    configure_for "$target" . "$folder" -DBUILD_TESTING=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
      -DPAR_CROSS_ROOT="$root"
  fi
  cmake --build "$folder" -j "$each_jobs"
  local status=0
  ctest --test-dir "$folder" -j "$each_jobs" -LE slow --output-on-failure || status=$?
  # Each reason that tests gave for their skip, and how many gave it.
  awk 'after_skip { print "skipped: " $0; after_skip = 0 }
       /: Skipped$/ { after_skip = 1 }
       /^skipped in a cross build/ { print "skipped: " $0 }' \
    "$folder/Testing/Temporary/LastTest.log" | sort | uniq -c
  return $status
}

mkdir -p build-cross
at_once=$(( jobs < ${#targets[@]} ? jobs : ${#targets[@]} ))
each_jobs=$(( (jobs + at_once - 1) / at_once ))
declare -A pids started
running=0
for target in "${targets[@]}"; do
  triplet_of "$target" >/dev/null
  if [ "$running" -ge "$at_once" ]; then
    wait -n || true
    running=$(( running - 1 ))
  fi
  running=$(( running + 1 ))
  started[$target]=$SECONDS
  run_target "$target" "$each_jobs" > "build-cross/$target.log" 2>&1 &
  pids[$target]=$!
done
status=0
for target in "${targets[@]}"; do
  if wait "${pids[$target]}"; then result=passed; else result=FAILED; status=1; fi
  summary=$(grep -E '^[0-9]+% tests passed' "build-cross/$target.log" | tail -1 || true)
  skipped=$(grep -c -E '\*\*\*Skipped|Skipped +[0-9.]+ sec' "build-cross/$target.log" || true)
  echo "$target: $result${summary:+, $summary}, $skipped skipped (build-cross/$target.log)"
  grep -E '^ +[0-9]+ skipped: ' "build-cross/$target.log" || true
done
echo "cross stage: $SECONDS s"
exit $status
