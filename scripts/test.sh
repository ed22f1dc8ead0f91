#!/usr/bin/env bash
# Every test, in stages that run side by side, each in build folders and a log of its own
# (about 5 minutes on 15 cores, see doc/tests.md):
# - the build with g++ and warnings as errors, and all of its tests: the slow ones too
#   (the soak test; the Debian package built, checked and tested in a throwaway root;
#   the release files made twice, and each run as its system runs it);
# - the build with clang++ and warnings as errors, and its quick tests (ctest -LE slow),
#   the places of the run-time error report among them;
# - the quick tests again under AddressSanitizer and UndefinedBehaviorSanitizer;
# - the quick tests on other processors: s390x, armhf, aarch64 and riscv64 under
#   qemu-user, i386 natively (scripts/cross-test.sh);
# - the static checks (clang-tidy, cppcheck);
# - each fuzz target for FUZZ_SECONDS (default 60);
# - the Windows build's black-box tests under Wine;
# - the MS-DOS build under DOSBox against the Linux build;
# - the benchmarks once on small inputs, to see that they work (their figures mean nothing
#   here).
# Each stage gets a share of the cores for its builds and tests (JOBS), and a stage starts
# only while cores are free, so that no test that waits for a state within a bound is
# starved. When a stage ends, its failures and summaries are shown (the lines of a build's
# progress and of each test that passed are left out); a stage that fails stops no other.
# The run ends with a table of the stages, their results, counts and times, and a last
# line "N passed, M failed" over the stages; the exit status is 0 only when every stage
# passed. Every stage's whole output is kept in build-logs/.
#   bash scripts/test.sh           every stage
#   bash scripts/test.sh --quick   the g++ build and its quick tests alone (about a minute)
set -euo pipefail
cd "$(dirname "$0")/.."

cores=$(nproc)

# A build from its presets (CMakePresets.json), then its tests: those of the test preset
# of the same name (every test of the g++ build, the quick ones of the others), or of the
# test preset given.
build_and_test() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$JOBS"
  ctest --preset "${2:-$1}" -j "$JOBS"
}

# Passes output on without the lines of progress and success, and the noise of the tools.
quiet() {
  sed -E \
    -e '/^\[ *[0-9]+%\] /d' \
    -e '/^ +Start +[0-9]+: /d' \
    -e '/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$/d' \
    -e '/^[0-9]+ warnings? generated\.$/d'
}

if [ "${1:-}" = --quick ]; then
  bash scripts/setup.sh build tests
  JOBS=$cores build_and_test gxx quick 2>&1 | quiet
  exit
fi

bash scripts/setup.sh --all
logs=$PWD/build-logs
rm -rf "$logs"
mkdir -p "$logs"

# The counts that a stage's log closes with: ctest's, or a plain "N passed, M failed".
counts() {
  local log=$1 skipped
  skipped=$( { grep -c -E '^[[:space:]]*[0-9]+ - .* \(Skipped\)$' "$log" || true
               sed -n -E 's/^.*[^0-9]([0-9]+) skipped \(.*$/\1/p' "$log"; } |
             awk '{ n += $1 } END { print n + 0 }')
  sed -n -E \
    -e 's/^(.*[^0-9])?[0-9]+% tests passed, ([0-9]+) tests? failed out of ([0-9]+).*$/\3 \2/p' \
    -e 's/^(.*: )?([0-9]+) passed, ([0-9]+) failed.*$/\2+\3 \3/p' "$log" |
    awk -v skipped="$skipped" '
      { split($1, parts, "+"); total += parts[1] + parts[2]; failed += $2; lines++ }
      END {
        if (lines == 0) exit
        printf "%d tests, %d failed", total, failed
        if (skipped > 0) printf ", %d skipped", skipped
      }'
}

# The stages, in the order of the table. A stage's weight is its part of the cores: its
# JOBS is that part of nproc, at least 1. The cross stage builds five targets side by side
# and runs four of them under qemu, the sanitizers make the build slow, and fuzzing runs
# its targets side by side.
names=() weights=() commands=()
stage() {
  names+=("$1")
  weights+=("$2")
  commands+=("${*:3}")
}
stage "g++: build and every test" 2 build_and_test gxx
stage "clang++: build and the quick tests" 1 build_and_test clang
stage "sanitizers: build and the quick tests" 3 build_and_test sanitize
stage "other processors: the quick tests" 8 bash scripts/cross-test.sh
stage "static checks" 1 bash scripts/static-checks.sh
stage "fuzzing" 2 bash scripts/fuzz.sh
stage "Windows under Wine" 2 bash scripts/windows-test.sh
stage "MS-DOS under DOSBox" 1 bash scripts/dos-test.sh
stage "benchmarks, once on small inputs" 0 \
  env BENCH_MIN_TIME=0.01 bash scripts/bench.sh --mb 1 --paragraphs 500 --runs 1
# The longest first, so that on few cores the last to start are the short ones.
start_order=(6 3 5 0 2 1 7 4 8)

log_of() {
  echo "$logs/$(( $1 + 1 ))-$(tr -cs 'a-z0-9\n' - <<<"${names[$1],,}" | head -c 40).log"
}
format_time() {
  printf '%dm%02ds' $(( $1 / 60 )) $(( $1 % 60 ))
}

results=() stage_counts=() times=() shares=() started=() pids=()
used=0 running=0
# Each stage, as it ends, writes its number and exit status to this FIFO.
mkfifo "$logs/ended"
exec 3<> "$logs/ended"
rm "$logs/ended"
# Waits for the next stage to end, records it and shows its output.
finish_one() {
  local i code
  read -r i code <&3
  wait "${pids[i]}" || true
  used=$(( used - shares[i] )) running=$(( running - 1 ))
  times[i]=$(( SECONDS - started[i] ))
  if [ "$code" -eq 0 ]; then results[i]=passed; else results[i]="failed ($code)"; fi
  stage_counts[i]=$(counts "$(log_of "$i")")
  echo "== ${names[i]}: ${results[i]}, $(format_time "${times[i]}") ($(log_of "$i"))"
  quiet < "$(log_of "$i")"
}

total_weight=0
for weight in "${weights[@]}"; do
  total_weight=$(( total_weight + weight ))
done
run_start=$SECONDS
for i in "${start_order[@]}"; do
  shares[i]=$(( (2 * weights[i] * cores + total_weight) / (2 * total_weight) ))
  [ "${shares[i]}" -ge 1 ] || shares[i]=1
  while [ "$running" -gt 0 ] && [ "$used" -ge "$cores" ]; do
    finish_one
  done
  echo "== started: ${names[i]} (JOBS=${shares[i]})"
  started[i]=$SECONDS
  # Each stage in a subshell of its own, its input empty, all of its output in its log.
  {
    set +e
    ( set -e; export JOBS=${shares[i]}; eval "${commands[i]}" ) > "$(log_of "$i")" 2>&1 \
      < /dev/null 3>&-
    echo "$i $?" >&3
  } &
  pids[i]=$!
  used=$(( used + shares[i] )) running=$(( running + 1 ))
done
while [ "$running" -gt 0 ]; do
  finish_one
done

echo
passed=0 failed=0
printf '%-40s %-12s %-34s %s\n' stage result counts time
for i in "${!names[@]}"; do
  printf '%-40s %-12s %-34s %s\n' "${names[i]}" "${results[i]}" "${stage_counts[i]}" \
    "$(format_time "${times[i]}")"
  if [ "${results[i]}" = passed ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done
echo "side by side on $cores cores: $(format_time $(( SECONDS - run_start )))"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
