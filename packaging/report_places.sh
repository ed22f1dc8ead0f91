#!/usr/bin/env bash
# Checks that every check_io of a program's main routine names a place of its own: each
# call of check_io in the program returns to an address whose byte before it addr2line
# finds on a line of main.cpp that calls check_io, and each such line has a call. A
# compiler that merges two like calls into one, or leaves a call without its line, would
# make two failures name one place, or a place that names no line.
# OBJDUMP and ADDR2LINE name the tools for the program's processor (default: objdump,
# addr2line). The call of each processor: call (x86), bl and blx (ARM, POWER), jal and
# jalr (RISC-V), brasl (s390x).
#   report_places.sh PROGRAM MAIN_CPP [PROGRAM MAIN_CPP]...
set -euo pipefail
objdump=${OBJDUMP:-objdump}
addr2line=${ADDR2LINE:-addr2line}

status=0
while [ $# -ge 2 ]; do
  program=$1 source=$2
  shift 2
  name=$(basename "$program")
  # The address after each call of check_io, less one: inside the call instruction.
  places=$("$objdump" -d --no-show-raw-insn -C "$program" | awk '
    called && /^ *[0-9a-f]+:/ { sub(/:.*/, ""); gsub(/ /, ""); print; called = 0 }
    /^ *[0-9a-f]+:[ \t]+(call|callq|bl|blx|jal|jalr|brasl)[ \t].*<textio::check_io\(\)(\+0x[0-9a-f]+)?>/ { called = 1 }' |
    while read -r after; do printf '0x%x\n' $((0x$after - 1)); done)
  if [ -z "$places" ]; then
    echo "$name: no call of check_io found"
    status=1
    continue
  fi
  expected=$(grep -n 'check_io();' "$source" | cut -d: -f1 | sort -u)
  mapfile -t addresses <<<"$places"
  found=$("$addr2line" -e "$program" "${addresses[@]}" | sed 's/ (discriminator [0-9]*)$//')
  lines=()
  while IFS= read -r where; do
    if [[ ! "$where" =~ (^|/)main\.cpp:([1-9][0-9]*)$ ]]; then
      echo "$name: a call of check_io at $where"
      status=1
      continue
    fi
    line=${BASH_REMATCH[2]}
    if ! grep -qx "$line" <<<"$expected"; then
      echo "$name: a call of check_io on main.cpp:$line, which calls no check_io"
      status=1
    fi
    lines+=("$line")
  done <<<"$found"
  covered=$(printf "%s\n" "${lines[@]}" | sort -u)
  missing=$(comm -23 <(echo "$expected") <(echo "$covered") | tr '\n' ' ')
  if [ -n "$missing" ]; then
    echo "$name: no place of its own for the check_io on main.cpp lines: $missing"
    status=1
  fi
  echo "$name: $(wc -l <<<"$places") calls of check_io for $(wc -l <<<"$expected") lines"
done
exit $status
