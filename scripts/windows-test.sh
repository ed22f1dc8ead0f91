#!/usr/bin/env bash
# Builds the Windows programs with MinGW-w64 (in build-windows) and runs the black-box tests
# of both on them under Wine: the tests are built for Linux in build-wine and run the .exe
# files through Wine's loader, in a Wine prefix of their own that ctest makes first.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

# What it needs beyond the Linux test build: the cross compiler and Wine.
bash scripts/setup.sh build tests mingw wine
# JOBS sets the parallel jobs of the builds and of the tests (default: as many as the
# cores, at most six).
export JOBS=${JOBS:-$(( $(nproc) < 6 ? $(nproc) : 6 ))}

# The programs, and the same with the fault seam for the fault tests.
build_preset windows

# The tests, in a build that has them alone (PAR_WINDOWS_BUILD_DIR names build-windows).
build_preset wine parsplit_wine_test parrestore_wine_test interrupt_stress_wine_test \
  system_answers_wine_test terminal_console_wine_test slow_device_wine_test
# The label wine holds the Wine tests and the test that makes or updates the prefix, which
# the others wait for: a first start of Wine takes a while. No test is run again: the
# test aids start a run again only where Wine failed to start it, once, and count it.
ctest --preset wine -j "$JOBS"
