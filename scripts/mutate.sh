#!/usr/bin/env bash
# A small mutation run: makes one small change to the product code at a time (a constant
# moved, a comparison turned, a case or a call dropped), in a scratch copy of the tree, and
# runs the quick tests (ctest -LE slow) after each, built and run from the presets mutate
# (CMakePresets.json) in the copy. A change that no test notices survives; a change whose
# text is no longer in its file (the code moved or reformatted) is not applied. The end
# counts each kind and lists the survivors and the changes not applied, and the exit status
# is non-zero when one was not applied. Not part of the test command; about half an hour.
#   bash scripts/mutate.sh [REGEX]   only the changes whose line matches REGEX (bash's =~)
# JOBS sets the build's and the tests' parallel jobs (default 6).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-6}
only=${1:-}

# FILE#FROM#TO#N: the Nth appearance of FROM in FILE becomes TO (N 1 if left out); a \n in
# FROM or TO is a line end.
mutations=$(cat <<'EOF'
textio/codes.h#code_device_failure + 0;#code_device_failure + 1;
textio/codes.h#code_device_failure + 2;#code_device_failure - 2;
textio/codes.h#code_device_failure + 12;#code_device_failure - 12;
textio/codes.h#code_other_failure = 106;#code_other_failure = 107;
textio/codes.h#code_not_bound = 102;#code_not_bound = 103;
textio/codes.h#number == 0 ||#number == 0 &&
textio/codes.h#number >= 100 &&#number > 100 &&
textio/codes.h#number <= 105#number < 105
textio/codes.h#code_device_failure + 31#code_device_failure - 31
textio/codes.h#number >= code_device_failure &&#number > code_device_failure &&
textio/codes.h#number == 200#number == 201
textio/codes.h#number >= 255#number >= 256
textio/system_posix_codes.cpp#        case ELOOP: return#        return
textio/system_posix_codes.cpp#        case EMFILE:\n#
textio/system_posix_codes.cpp#        case EISDIR: return#        return
textio/system_posix_codes.cpp#        case EROFS: return code_write_protected;\n#
textio/system_posix_codes.cpp#        case ENXIO:\n#
textio/system_posix_codes.cpp#        case EIO: return code_general_failure;\n#
textio/system_posix_codes.cpp#error <= 0 ||#error < 0 ||
textio/system_posix_codes.cpp#error >= code_file_not_found &&#error > code_file_not_found &&
textio/system_posix_codes.cpp#error <= code_access_denied)#error < code_access_denied)
textio/system_posix_codes.cpp# || error == EFBIG#
textio/system_posix.cpp#    take_interrupt_request();\n    forget_input(handle);#    forget_input(handle);
textio/events_posix.cpp#    timer.it_interval.tv_nsec = interval_ns;\n#
textio/process_linux.cpp# || info->si_code == SI_QUEUE#
textio/events_posix.cpp#info->si_code > 0#info->si_code >= 0
parsplit/output_name.cpp#i = name.length; i > 0#i = name.length; i > 1
parsplit/output_name.cpp#i = name.length;#i = name.length - 1;
parsplit/output_name.cpp#name.bytes[i] = name.bytes[i - 1];#name.bytes[i] = name.bytes[i];
parsplit/output_name.cpp#name.bytes[0] = '1';#name.bytes[0] = '2';
parsplit/output_name.cpp#    ++name.length;\n#
EOF
)
# Every check of both main routines, dropped in turn.
for source in parsplit/main.cpp parrestore/main.cpp; do
  count=$(grep -c 'check_io();' "$source")
  for n in $(seq 1 "$count"); do
    mutations+=$'\n'"$source#check_io();#;#$n"
  done
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
git ls-files -z | xargs -0 cp --parents -t "$scratch"
# The build of the scratch copy, and its quick tests (with the options given).
build() {
  (cd "$scratch" && cmake --build --preset mutate -j "$jobs")
}
quick_tests() {
  (cd "$scratch" && ctest --preset mutate -j "$jobs" "$@")
}
(cd "$scratch" && cmake --preset mutate) >/dev/null
build >/dev/null
quick_tests >/dev/null || { echo "the quick tests fail without a change"; exit 1; }

# Makes the change in the scratch copy; the line changed on standard output, or nothing
# when FROM does not appear N times.
apply() {
  python3 - "$scratch/$1" "$2" "$3" "$4" <<'PY'
import sys
path, old, new, nth = sys.argv[1], sys.argv[2].replace('\\n', '\n'), sys.argv[3].replace('\\n', '\n'), int(sys.argv[4])
text = open(path).read()
at = -1
for _ in range(nth):
    at = text.find(old, at + 1)
    if at < 0:
        sys.exit(0)
line = text.count('\n', 0, at) + 1
open(path, 'w').write(text[:at] + new + text[at + len(old):])
print(f"{path}:{line}")
PY
}

killed=0 survived=0 unbuilt=0 unapplied=0
survivors=() not_applied=()
while IFS='#' read -r file from to nth; do
  [ -n "$file" ] || continue
  [ -z "$only" ] || [[ "$file#$from#$to" =~ $only ]] || continue
  where=$(apply "$file" "$from" "$to" "${nth:-1}")
  what="$file: '$from' -> '$to' (${nth:-1})"
  if [ -z "$where" ]; then
    echo "NOT APPLIED: $what"
    unapplied=$((unapplied + 1))
    not_applied+=("$what")
    continue
  fi
  what="${where#"$scratch/"}: '$from' -> '$to'"
  if ! build >/dev/null 2>&1; then
    echo "not built: $what"
    unbuilt=$((unbuilt + 1))
  elif quick_tests --stop-on-failure >/dev/null 2>&1; then
    echo "SURVIVED:  $what"
    survived=$((survived + 1))
    survivors+=("$what")
  else
    echo "killed:    $what"
    killed=$((killed + 1))
  fi
  cp "$file" "$scratch/$file"
done <<<"$mutations"

echo "$killed killed, $survived survived, $unbuilt not built, $unapplied not applied"
for what in "${survivors[@]}"; do echo "  survivor: $what"; done
for what in "${not_applied[@]}"; do echo "  not applied: $what"; done
[ "$unapplied" -eq 0 ]
