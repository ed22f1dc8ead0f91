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
# The run ends with a table of the stages, their results, counts and times, the runs of
# programs that the Wine tests started again because Wine failed to start them (the test
# aids list them in the file PAR_RESTART_LOG, build-logs/restarts.log), and a last line
# "N passed, M failed" over the stages; the exit status is 0 only when every stage passed.
# Every stage's whole output is kept in build-logs/, in NAME.log.
#   bash scripts/test.sh           every stage
#   bash scripts/test.sh --quick   the g++ build and its quick tests alone (about a minute)
#   bash scripts/test.sh STAGE...  these stages alone (gxx, clang, sanitize, cross, static,
#                                  fuzz, wine, dos, bench)
#   bash scripts/test.sh --dry     the stages started and ended as the run would, each
#                                  showing only its command (its logs in a scratch folder)
set -euo pipefail
cd "$(dirname "$0")/.."

cores=$(nproc)
source scripts/lib.sh

if [ "${1:-}" = --quick ]; then
  bash scripts/setup.sh build tests
  JOBS=$cores build_and_test gxx quick 2>&1 | quiet
  exit
fi

# The stages, in the order of the table: a name, a title, a weight and a command. A stage's
# weight is its part of the cores: its JOBS is that part of nproc, at least 1. The cross
# stage builds five targets side by side and runs four of them under qemu, the sanitizers
# make the build slow, and fuzzing runs its targets side by side.
names=()
declare -A titles=() weights=() commands=()
stage() {
  names+=("$1")
  titles[$1]=$2
  weights[$1]=$3
  commands[$1]=$(printf '%q ' "${@:4}")
}
stage gxx "g++: build and every test" 2 build_and_test gxx
stage clang "clang++: build and the quick tests" 1 build_and_test clang
stage sanitize "sanitizers: build and the quick tests" 3 build_and_test sanitize
stage cross "other processors: the quick tests" 8 bash scripts/cross-test.sh
stage static "static checks" 1 bash scripts/static-checks.sh
stage fuzz "fuzzing" 2 bash scripts/fuzz.sh
stage wine "Windows under Wine" 2 bash scripts/windows-test.sh
stage dos "MS-DOS under DOSBox" 1 bash scripts/dos-test.sh
stage bench "benchmarks, once on small inputs" 0 \
  env BENCH_MIN_TIME=0.01 bash scripts/bench.sh --mb 1 --paragraphs 500 --runs 1
# The longest first, so that on few cores the last to start are the short ones. Every
# stage is named here once.
start_order=(wine cross fuzz gxx sanitize clang dos static bench)

usage="usage: test.sh [--quick | [--dry] [STAGE...]], a STAGE among: ${names[*]}"
dry=0
if [ "${1:-}" = --dry ]; then
  dry=1
  shift
fi
for name in "$@"; do
  [ -n "${titles[$name]:-}" ] || { echo "no stage named $name; $usage" >&2; exit 2; }
done
for name in "${names[@]}"; do
  n=0
  for each in "${start_order[@]}"; do
    [ "$each" != "$name" ] || n=$(( n + 1 ))
  done
  [ "$n" -eq 1 ] || { echo "test.sh: stage $name is named $n times in start_order" >&2; exit 2; }
done
[ "${#start_order[@]}" -eq "${#names[@]}" ] || { echo "test.sh: start_order names a stage that is not one" >&2; exit 2; }
# The stages asked for, or every one.
if [ $# -gt 0 ]; then
  wanted=" $* "
  for name in "${names[@]}"; do
    [[ $wanted == *" $name "* ]] || unset "titles[$name]"
  done
fi

# A dry run keeps its logs apart, leaving those of the last run in place.
if [ "$dry" -eq 1 ]; then
  logs=$(mktemp -d)
  trap 'rm -rf "$logs"' EXIT
else
  bash scripts/setup.sh --all
  logs=$PWD/build-logs
  rm -rf "$logs"
  mkdir -p "$logs"
fi
# The test aids write here a line for each run that they started again, because Wine failed
# to start it; the run ends by listing them.
export PAR_RESTART_LOG=$logs/restarts.log

format_time() {
  printf '%dm%02ds' $(( $1 / 60 )) $(( $1 % 60 ))
}
started() {
  echo "== started: ${titles[$1]} (JOBS=${job_share[$1]})"
}
# When a stage ends, its result, time and log, and its output without the lines of
# success.
declare -A results=() stage_counts=()
ended() {
  local code=${job_status[$1]} log=${job_log[$1]}
  if [ "$code" -eq 0 ]; then results[$1]=passed; else results[$1]="failed ($code)"; fi
  stage_counts[$1]=$(test_counts "$log")
  echo "== ${titles[$1]}: ${results[$1]}, $(format_time "${job_seconds[$1]}") ($log)"
  quiet < "$log"
}

total_weight=0
for name in "${names[@]}"; do
  total_weight=$(( total_weight + weights[$name] ))
done
for name in "${start_order[@]}"; do
  [ -n "${titles[$name]:-}" ] || continue
  share=$(( (2 * weights[$name] * cores + total_weight) / (2 * total_weight) ))
  [ "$share" -ge 1 ] || share=1
  command=${commands[$name]}
  [ "$dry" -eq 0 ] || command="echo $(printf %q "would run: $command")"
  job_add "$name" "$share" "$logs/$name.log" eval "$command"
done
run_start=$SECONDS
run_jobs "$cores" started ended || true

echo
passed=0 failed=0
printf '%-40s %-12s %-34s %s\n' stage result counts time
for name in "${names[@]}"; do
  [ -n "${titles[$name]:-}" ] || continue
  printf '%-40s %-12s %-34s %s\n' "${titles[$name]}" "${results[$name]}" \
    "${stage_counts[$name]}" "$(format_time "${job_seconds[$name]}")"
  if [ "${results[$name]}" = passed ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done
echo "side by side on $cores cores: $(format_time $(( SECONDS - run_start )))"
restarts=()
[ ! -e "$PAR_RESTART_LOG" ] || mapfile -t restarts < "$PAR_RESTART_LOG"
case ${#restarts[@]} in
  0) echo "no run was started again" ;;
  1) echo "1 run started again: Wine failed to start it" ;;
  *) echo "${#restarts[@]} runs started again: Wine failed to start them" ;;
esac
for line in "${restarts[@]}"; do
  echo "  $line"
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
