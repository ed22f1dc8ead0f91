#!/usr/bin/env bash
# Checks that each program needs no shared library but the C library: the layer and the
# programs use nothing of the C++ run time, the maths library or the compiler's own.
#   needed_libraries.sh PROGRAM...
set -euo pipefail

status=0
for program in "$@"; do
  needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' | tr '\n' ' ')
  if [ "$needed" != "libc.so.6 " ]; then
    echo "$(basename "$program") needs: $needed(only libc.so.6 expected)"
    status=1
  fi
done
exit $status
