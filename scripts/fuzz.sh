#!/usr/bin/env bash
# Builds the libFuzzer targets with clang++ and runs each for FUZZ_SECONDS (default 60)
# from the seed corpus in textio/fuzz/corpus, JOBS of them at a time (default: every
# core), each from a copy of its seeds. Any finding fails the run; the input that caused
# it is left in build-fuzz/findings. The last lines of each target's run are shown in
# turn, without the dictionary that libFuzzer recommends at the end of a run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh build clang
seconds=${FUZZ_SECONDS:-60}
jobs=${JOBS:-$(nproc)}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"

mkdir -p build-fuzz/findings
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# One target's run, its output in $work/TARGET.log.
fuzz() {
  local target=$1 corpus=$work/$1-corpus
  mkdir "$corpus"
  cp textio/fuzz/corpus/"$target"/* "$corpus"/
  build-fuzz/"$target"_fuzz -max_total_time="$seconds" -print_final_stats=0 \
    -artifact_prefix=build-fuzz/findings/"$target"- "$corpus" > "$work/$target.log" 2>&1
}
targets=(read_line line_scan parse_integer command_word)
declare -A pids
running=0
for target in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$(( running - 1 ))
  fi
  echo "fuzzing $target for $seconds s"
  fuzz "$target" &
  pids[$target]=$!
  running=$(( running + 1 ))
done
status=0
for target in "${targets[@]}"; do
  code=0
  wait "${pids[$target]}" || code=$?
  echo "$target:"
  sed '/^###### Recommended dictionary/,/^###### End of recommended dictionary/d' \
    "$work/$target.log" | tail -n 3
  [ "$code" -eq 0 ] || { echo "$target: exit status $code"; status=1; }
done
exit $status
