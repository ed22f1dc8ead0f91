#!/usr/bin/env bash
# Checks the shared parts of the scripts (scripts/lib.sh): the counts of tests that it
# reads from logs of each kind, and the jobs that it runs side by side within a budget.
# Ends with "N passed, M failed"; exits non-zero on a failure. The static checks run it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0
check() {
  if [ "$2" = "$3" ]; then
    passed=$(( passed + 1 ))
  else
    echo "FAILED: $1: got '$2', expected '$3'"
    failed=$(( failed + 1 ))
  fi
}

# The counts of a log: the log's lines (\n between them), then the counts expected.
counts_cases=(
  'ctest, every test passed, two skipped'
  '100% tests passed, 0 tests failed out of 129\n\nThe following tests did not run:\n\t 96 - A.B (Skipped)\n\t 97 - C.D (Skipped)'
  '129 tests, 0 failed, 2 skipped'

  'ctest, some failed'
  ' 35/133 Test  #35: A.B ...***Failed    0.03 sec\n97% tests passed, 4 tests failed out of 133\nThe following tests FAILED:\n\t 35 - A.B (Failed)'
  '133 tests, 4 failed'

  'ctest, its one test failed'
  '0% tests passed, 1 test failed out of 1'
  '1 tests, 1 failed'

  'the DOS comparison'
  '985 passed, 0 failed'
  '985 tests, 0 failed'

  'the DOS comparison, some failed and some skipped'
  'case x: mismatch\n980 passed, 2 failed, 3 skipped'
  '982 tests, 2 failed, 3 skipped'

  'the lines of the cross targets, one whose build failed'
  's390x: passed, 133 tests, 0 failed, 7 skipped (build-cross/s390x.log)\n      2 skipped: the programs run under qemu\ni386: FAILED, 133 tests, 2 failed, 1 skipped (build-cross/i386.log)\narmhf: FAILED (build-cross/armhf.log)\ncross stage: 120 s'
  '266 tests, 2 failed, 8 skipped'

  'a log without counts'
  'static checks clean (shellcheck: 20 scripts)\n1 warning generated.'
  ''
)
for (( i = 0; i < ${#counts_cases[@]}; i += 3 )); do
  printf '%b\n' "${counts_cases[i + 1]}" > "$work/log"
  check "counts: ${counts_cases[i]}" "$(test_counts "$work/log")" "${counts_cases[i + 2]}"
done

# The jobs: the scheduler notes each start in one file, each job its end there; a job
# shows its JOBS and what its input gives, and ends with the status given, once the job
# named last has ended (up to 30 s).
events=$work/events
job() {
  local input=none tries=0
  read -r input || true
  while [ -n "${3:-}" ] && ! grep -q -x "end $3" "$events"; do
    tries=$(( tries + 1 ))
    [ "$tries" -le 3000 ] || { echo "end $1, without the end of $3" >> "$events"; return 9; }
    sleep 0.01
  done
  echo "end $1" >> "$events"
  echo "JOBS=$JOBS input=${input:-none}"
  return "$2"
}
note_start() {
  echo "start $1 ${job_share[$1]}" >> "$events"
}
ended_order=()
note_end() {
  ended_order+=("$1=${job_status[$1]}")
}
# With a budget of 3: a and b start at once (a's 2 are below 3), then the others one at a
# time as shares come free, while a runs until e has ended.
job_add a 2 "$work/a.log" job a 0 e
job_add b 2 "$work/b.log" job b 3
job_add c 1 "$work/c.log" job c 0
job_add d 3 "$work/d.log" job d 0
job_add e 1 "$work/e.log" job e 0
status=0
run_jobs 3 note_start note_end <<<"not for the jobs" || status=$?
check "run_jobs: its status when a job failed" "$status" 1
check "run_jobs: the status of each job, as each ended" "${ended_order[*]}" "b=3 c=0 d=0 e=0 a=0"
check "run_jobs: a job's output in its log, its JOBS its share and its input empty" \
  "$(cat "$work/d.log")" "JOBS=3 input=none"
# The shares in use at each start and each end: a start only while they are below the
# budget.
events_seen=$(awk '
  $1 == "start" { share[$2] = $3; printf "%s@%d ", $2, used; used += share[$2] }
  $1 == "end" { used -= share[$2]; printf "/%s ", $2 }' "$events")
check "run_jobs: the starts, each with the shares in use, and the ends" "$events_seen" \
  "a@0 b@2 /b c@2 /c d@2 /d e@2 /e /a "

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
