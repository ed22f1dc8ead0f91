#!/usr/bin/env bash
# Builds the libFuzzer targets with clang++ and runs each for FUZZ_SECONDS (default 60)
# from the seed corpus in textio/fuzz/corpus. Any finding fails the run; the input that
# caused it is left in build-fuzz/findings. The dictionary that libFuzzer recommends at the
# end of a run is left out of what is shown.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
CXX=clang++ cmake -S . -B build-fuzz -DPAR_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)"

mkdir -p build-fuzz/findings
for target in read_line line_scan parse_integer command_word; do
  corpus=$(mktemp -d)
  cp textio/fuzz/corpus/"$target"/* "$corpus"/
  echo "fuzzing $target for $seconds s"
  build-fuzz/"$target"_fuzz -max_total_time="$seconds" -print_final_stats=0 \
    -artifact_prefix=build-fuzz/findings/"$target"- "$corpus" 2>&1 |
    sed '/^###### Recommended dictionary/,/^###### End of recommended dictionary/d' | tail -n 3
  rm -rf "$corpus"
done
