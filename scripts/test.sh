#!/usr/bin/env bash
# Every test, about 13 minutes on 15 cores:
# - the build with g++ and warnings as errors, and all of its tests: the slow ones too
#   (the soak test, the Debian package built, checked, installed and removed);
# - the build with clang++ and warnings as errors, and its quick tests (ctest -LE slow),
#   the places of the run-time error report among them;
# - the quick tests again under AddressSanitizer and UndefinedBehaviorSanitizer;
# - the builds for s390x, armhf, aarch64 and riscv64 (their quick tests under qemu-user)
#   and for i386 (g++ -m32), side by side (scripts/cross-test.sh);
# - the static checks (clang-tidy, cppcheck);
# - each fuzz target for FUZZ_SECONDS (default 60);
# - the Windows build's black-box tests under Wine;
# - the MS-DOS build under DOSBox against the Linux build;
# - the benchmarks once on small inputs, to see that they work (their figures mean nothing
#   here).
# It shows failures and summaries: the lines of a build's progress, of each test that
# passed and clang-tidy's counts of warnings in headers are left out.
set -euo pipefail
cd "$(dirname "$0")/.."

# The one list of packages, the same as in .ci/run. The cross compilers g++-TRIPLET of
# Debian 12 conflict with g++-multilib (which the MS-DOS build and i386 need): the other
# processors are built with clang++ and the cross libraries instead.
bash scripts/setup.sh g++ cmake make binutils libgtest-dev googletest clang libclang-rt-14-dev \
  clang-tidy cppcheck groff-base mandoc dpkg-dev build-essential debhelper lintian file \
  dosbox mtools python3 libbenchmark-dev strace g++-multilib g++-mingw-w64-x86-64 wine64 \
  qemu-user binutils-s390x-linux-gnu binutils-arm-linux-gnueabihf binutils-aarch64-linux-gnu \
  binutils-riscv64-linux-gnu libc6-dev-s390x-cross libc6-dev-armhf-cross libc6-dev-arm64-cross \
  libc6-dev-riscv64-cross libstdc++-12-dev-s390x-cross libstdc++-12-dev-armhf-cross \
  libstdc++-12-dev-arm64-cross libstdc++-12-dev-riscv64-cross libgcc-12-dev-s390x-cross \
  libgcc-12-dev-armhf-cross libgcc-12-dev-arm64-cross libgcc-12-dev-riscv64-cross
jobs=$(nproc)

# Runs a command and passes its output on without the lines of progress and success.
shown() {
  "$@" 2>&1 | sed -E \
    -e '/^\[ *[0-9]+%\] /d' \
    -e '/^ +Start +[0-9]+: /d' \
    -e '/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$/d' \
    -e '/^[0-9]+ warnings? generated\.$/d'
}

echo "== g++: build and every test"
cmake -S . -B build -DBUILD_TESTING=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
shown cmake --build build -j "$jobs"
shown ctest --test-dir build -j "$jobs" --output-on-failure

echo "== clang++: build and the quick tests"
CXX=clang++ cmake -S . -B build-clang -DBUILD_TESTING=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
  >/dev/null
shown cmake --build build-clang -j "$jobs"
shown ctest --test-dir build-clang -j "$jobs" -LE slow --output-on-failure

echo "== sanitizers: build and the quick tests"
cmake -S . -B build-sanitize -DBUILD_TESTING=ON -DPAR_SANITIZE=ON >/dev/null
shown cmake --build build-sanitize -j "$jobs"
shown ctest --test-dir build-sanitize -j "$jobs" -LE slow --output-on-failure

echo "== other processors: s390x, armhf, aarch64, riscv64 under qemu-user, i386; quick tests"
shown bash scripts/cross-test.sh
echo "== static checks"
shown bash scripts/static-checks.sh
echo "== fuzzing"
shown bash scripts/fuzz.sh
echo "== Windows under Wine"
shown bash scripts/windows-test.sh
echo "== MS-DOS under DOSBox"
shown bash scripts/dos-test.sh
echo "== benchmarks, once on small inputs"
BENCH_MIN_TIME=0.01 shown bash scripts/bench.sh --mb 1 --paragraphs 500 --runs 1
