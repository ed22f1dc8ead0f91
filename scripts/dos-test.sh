#!/usr/bin/env bash
# Builds the MS-DOS programs (build-dos/PARSPLIT.COM, PARRESTO.COM) with warnings as
# errors, and the Linux programs beside them (build-dosref), then runs every DOS case
# under DOSBox and compares it with the Linux build: console bytes, exit status and every
# file, and runs the programs under HARNESS.COM with a keyboard interrupt and a critical
# error at each call and in blocks of memory of chosen sizes. Ends with "N passed, N
# failed"; exits non-zero on any mismatch. JOBS sets the build's parallel jobs (default:
# every core).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

# What it needs beyond the Linux build: g++'s 16-bit code, the emulator and mtools for the
# floppy images; of the tests' group python3 for the comparison, GoogleTest for the
# configuration that has the programs with the fault seam and the case dump, which writes
# the shared cases for the comparison (only those and the programs are built).
bash scripts/setup.sh build tests multilib dos

build_preset dos
build_preset dos-reference parsplit parrestore parsplit_faulty parrestore_faulty case_dump
for program in build-dos/PARSPLIT.COM build-dos/PARRESTO.COM build-dos/HARNESS.COM; do
  echo "$program: $(stat -c %s "$program") bytes"
done

python3 tests/dos/compare.py --linux-build build-dosref --dos-build build-dos
