#!/usr/bin/env bash
# What the scripts share, sourced by them from the top of the tree: a build and its tests
# from their presets, the jobs that run side by side within a budget of cores, the filters
# of the tools' output and the counts of a log of tests.
#   source scripts/lib.sh

# A build from its presets (CMakePresets.json): every target, or the targets given. JOBS
# sets its parallel jobs (default: every core).
build_preset() {
  local targets=()
  [ $# -lt 2 ] || targets=(--target "${@:2}")
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "${JOBS:-$(nproc)}" "${targets[@]}"
}
# A build from its presets, then its tests: those of the test preset of the same name, or
# of the test preset given, with JOBS parallel jobs too.
build_and_test() {
  build_preset "$1"
  ctest --preset "${2:-$1}" -j "${JOBS:-$(nproc)}"
}

# Leaves out the count that clang-tidy gives of the warnings that it found in headers and
# did not show.
tool_noise='/^[0-9]+ warnings? generated\.$/d'
without_tool_noise() {
  sed -E "$tool_noise"
}

# Passes output on without the lines of progress and success, and the noise of the tools.
quiet() {
  sed -E \
    -e '/^\[ *[0-9]+%\] /d' \
    -e '/^ +Start +[0-9]+: /d' \
    -e '/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$/d' \
    -e "$tool_noise"
}

# The counts of the tests in a log, as "N tests, M failed" with ", K skipped" when some
# were; nothing when the log has no counts. It sums ctest's summaries ("100% tests passed,
# 0 tests failed out of 129") and the tests in its list of those skipped, lines
# "N passed, M failed[, K skipped]" (as tests/dos/compare.py ends) and lines of this same
# form (one for each processor of scripts/cross-test.sh).
test_counts() {
  sed -n -E \
    -e 's/^(.*[^0-9])?[0-9]+% tests passed, ([0-9]+) tests? failed out of ([0-9]+).*$/\3 \2 0/p' \
    -e 's/^[[:space:]]*[0-9]+ - .* \(Skipped\)$/0 0 1/p' \
    -e 's/^(.*: )?([0-9]+) passed, ([0-9]+) failed(, ([0-9]+) skipped)?.*$/\2+\3 \3 \5/p' \
    -e 's/^(.*[^0-9])?([0-9]+) tests?, ([0-9]+) failed(, ([0-9]+) skipped)?.*$/\2 \3 \5/p' "$1" |
    awk '
      { split($1, parts, "+"); total += parts[1] + parts[2]; failed += $2; skipped += $3; lines++ }
      END {
        if (lines == 0) exit
        printf "%d tests, %d failed", total, failed
        if (skipped > 0) printf ", %d skipped", skipped
        printf "\n"
      }'
}

# Jobs side by side within a budget of cores. Each job has a name, a share of the cores
# and a log; job_add adds one, run_jobs runs those added, in the order added. A job starts
# while the shares of the jobs running sum to less than the budget (when none runs, at
# once), in a subshell of its own with set -e and JOBS set to its share, its input empty
# and all of its output in its log.
job_names=()
declare -A job_share=() job_log=() job_command=() job_status=() job_seconds=()

# job_add NAME SHARE LOG COMMAND...
job_add() {
  local name=$1
  [ -z "${job_share[$name]:-}" ] || { echo "two jobs named $name" >&2; return 1; }
  job_names+=("$name")
  job_share[$name]=$2
  job_log[$name]=$3
  shift 3
  job_command[$name]=$(printf '%q ' "$@")
}

# run_jobs BUDGET [ON_START [ON_END]]: the functions ON_START NAME, as a job starts, and
# ON_END NAME, as it ends, once job_status[NAME] (its exit status) and job_seconds[NAME]
# (its time) are set. Returns once every job has ended: 0 when each ended with status 0.
run_jobs() {
  local budget=$1 on_start=${2:-} on_end=${3:-}
  local -A name_of=() started=()
  local used=0 next=0 failed=0 name pid status
  while [ "$next" -lt "${#job_names[@]}" ] || [ "${#name_of[@]}" -gt 0 ]; do
    if [ "$next" -lt "${#job_names[@]}" ] && { [ "${#name_of[@]}" -eq 0 ] || [ "$used" -lt "$budget" ]; }; then
      name=${job_names[next]}
      next=$(( next + 1 ))
      [ -z "$on_start" ] || "$on_start" "$name"
      started[$name]=$SECONDS
      ( set -e; JOBS=${job_share[$name]} eval "${job_command[$name]}" ) \
        > "${job_log[$name]}" 2>&1 < /dev/null &
      name_of[$!]=$name
      used=$(( used + job_share[$name] ))
    else
      status=0
      wait -n -p pid "${!name_of[@]}" || status=$?
      name=${name_of[$pid]}
      unset "name_of[$pid]"
      used=$(( used - job_share[$name] ))
      job_status[$name]=$status
      # shellcheck disable=SC2034 # for ON_END and the caller
      job_seconds[$name]=$(( SECONDS - started[$name] ))
      [ "${job_status[$name]}" -eq 0 ] || failed=1
      [ -z "$on_end" ] || "$on_end" "$name"
    fi
  done
  return "$failed"
}
