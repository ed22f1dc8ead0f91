#!/usr/bin/env bash
# Every test: the build with warnings as errors and its tests (the soak test, the manual
# pages and the Debian package among them); the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer; the static checks; each fuzz target for FUZZ_SECONDS
# (default 60); the Windows build's black-box tests under Wine; the MS-DOS build under
# DOSBox against the Linux build; and the benchmarks once on small inputs, to see that
# they work (their figures mean nothing here).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh g++ cmake make binutils libgtest-dev clang libclang-rt-14-dev \
  clang-tidy cppcheck groff-base mandoc dpkg-dev file dosbox mtools python3 \
  libbenchmark-dev strace g++-mingw-w64-x86-64 wine64
jobs=$(nproc)

cmake -S . -B build -DPAR_TESTS=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure

cmake -S . -B build-sanitize -DPAR_TESTS=ON -DPAR_SANITIZE=ON >/dev/null
cmake --build build-sanitize -j "$jobs"
ctest --test-dir build-sanitize -j "$jobs" --output-on-failure

bash scripts/static-checks.sh
bash scripts/fuzz.sh
bash scripts/windows-test.sh
bash scripts/dos-test.sh
BENCH_MIN_TIME=0.01 bash scripts/bench.sh --mb 1 --paragraphs 500 --runs 1
