#!/usr/bin/env bash
# Every test, in stages, about 13 minutes on 15 cores:
# - the build with g++ and warnings as errors, and all of its tests: the slow ones too
#   (the soak test; the Debian package built, checked and tested in a throwaway root);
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
# Each stage shows its failures and summaries (the lines of a build's progress and of each
# test that passed are left out), and a stage that fails does not stop the next. It ends
# with a table of the stages, their results, counts and times, and a last line
# "N passed, M failed" over the stages; the exit status is 0 only when every stage passed.
# Every stage's whole output is kept in build-logs/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh --list scripts/packages
jobs=$(nproc)
logs=$PWD/build-logs
rm -rf "$logs"
mkdir -p "$logs"

# Passes output on without the lines of progress and success, and the noise of the tools.
quiet() {
  sed -E \
    -e '/^\[ *[0-9]+%\] /d' \
    -e '/^ +Start +[0-9]+: /d' \
    -e '/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$/d' \
    -e '/^[0-9]+ warnings? generated\.$/d'
}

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

names=() results=() stage_counts=() times=()
# Runs one stage, a command or a function, and records its result.
stage() {
  local name=$1 log start code
  shift
  log=$logs/$(( ${#names[@]} + 1 ))-$(tr -cs 'a-z0-9\n' - <<<"${name,,}" | head -c 40).log
  echo "== $name"
  start=$SECONDS
  set +e
  ( set -e; "$@" ) 2>&1 | tee "$log" | quiet
  code=${PIPESTATUS[0]}
  set -e
  names+=("$name")
  if [ "$code" -eq 0 ]; then results+=(passed); else results+=("failed ($code)"); fi
  stage_counts+=("$(counts "$log")")
  times+=($(( SECONDS - start )))
}

build_gxx() {
  cmake -S . -B build -DBUILD_TESTING=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
  cmake --build build -j "$jobs"
  ctest --test-dir build -j "$jobs" --output-on-failure
}
build_clang() {
  CXX=clang++ cmake -S . -B build-clang -DBUILD_TESTING=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
    >/dev/null
  cmake --build build-clang -j "$jobs"
  ctest --test-dir build-clang -j "$jobs" -LE slow --output-on-failure
}
build_sanitized() {
  cmake -S . -B build-sanitize -DBUILD_TESTING=ON -DPAR_SANITIZE=ON >/dev/null
  cmake --build build-sanitize -j "$jobs"
  ctest --test-dir build-sanitize -j "$jobs" -LE slow --output-on-failure
}

stage "g++: build and every test" build_gxx
stage "clang++: build and the quick tests" build_clang
stage "sanitizers: build and the quick tests" build_sanitized
stage "other processors: the quick tests" bash scripts/cross-test.sh
stage "static checks" bash scripts/static-checks.sh
stage "fuzzing" bash scripts/fuzz.sh
stage "Windows under Wine" bash scripts/windows-test.sh
stage "MS-DOS under DOSBox" bash scripts/dos-test.sh
stage "benchmarks, once on small inputs" \
  env BENCH_MIN_TIME=0.01 bash scripts/bench.sh --mb 1 --paragraphs 500 --runs 1

echo
passed=0 failed=0
printf '%-40s %-12s %-34s %s\n' stage result counts time
for i in "${!names[@]}"; do
  printf '%-40s %-12s %-34s %dm%02ds\n' "${names[i]}" "${results[i]}" "${stage_counts[i]}" \
    $(( times[i] / 60 )) $(( times[i] % 60 ))
  if [ "${results[i]}" = passed ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
