#!/usr/bin/env bash
# clang-tidy (the checks in .clang-tidy) and cppcheck over the layer and the programs.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build-checks -DBUILD_TESTING=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
# The code of one platform; the others are checked by their own builds.
sources=$(ls textio/*.cpp parsplit/*.cpp parrestore/*.cpp |
  grep -v -E '_test\.cpp$|test_support|fault_runs|_windows\.cpp$|system_dos')

clang-tidy -p build-checks --quiet $sources
cppcheck --quiet --std=c++20 --enable=warning,style,performance,portability \
  --suppress=useStlAlgorithm --inline-suppr --error-exitcode=1 -I . $sources
echo "static checks clean"
