#!/usr/bin/env bash
# Builds the libFuzzer targets with clang++ and runs each for FUZZ_SECONDS (default 60)
# from the seed corpus in textio/fuzz/corpus, JOBS of them at a time (default: every
# core), each from a copy of its seeds. Any finding fails the run; the input that caused
# it is left in build-fuzz/findings. The last lines of each target's run are shown in
# turn, without the dictionary that libFuzzer recommends at the end of a run. The build
# has the benchmarks too, unrun, which must link beside the fuzz targets.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

bash scripts/setup.sh build clang bench
seconds=${FUZZ_SECONDS:-60}
jobs=${JOBS:-$(nproc)}
build_preset fuzz

mkdir -p build-fuzz/findings
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck disable=SC2317 # run by run_jobs
# One target's run, from a copy of its seeds.
fuzz() {
  local target=$1 corpus=$work/$1-corpus
  mkdir "$corpus"
  cp textio/fuzz/corpus/"$target"/* "$corpus"/
  build-fuzz/"$target"_fuzz -max_total_time="$seconds" -print_final_stats=0 \
    -artifact_prefix=build-fuzz/findings/"$target"- "$corpus"
}
# shellcheck disable=SC2317 # run by run_jobs
announce() {
  echo "fuzzing $1 for $seconds s"
}
for target in read_line line_scan parse_integer command_word; do
  job_add "$target" 1 "$work/$target.log" fuzz "$target"
done
status=0
run_jobs "$jobs" announce || status=1
for target in "${job_names[@]}"; do
  echo "$target:"
  sed '/^###### Recommended dictionary/,/^###### End of recommended dictionary/d' \
    "${job_log[$target]}" | tail -n 3
  [ "${job_status[$target]}" -eq 0 ] || echo "$target: exit status ${job_status[$target]}"
done
exit $status
