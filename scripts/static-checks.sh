#!/usr/bin/env bash
# clang-tidy (the checks in .clang-tidy) and cppcheck over the layer and the programs.
set -euo pipefail
cd "$(dirname "$0")/.."

# The compile commands of a clang build: clang-tidy knows clang's options, not all of g++'s.
CXX=clang++ cmake -S . -B build-checks -DBUILD_TESTING=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
# The code of one platform; the others are checked by their own builds.
sources=$(ls textio/*.cpp parsplit/*.cpp parrestore/*.cpp |
  grep -v -E '_test\.cpp$|test_support|fault_runs|_windows\.cpp$|_dos\.cpp$')

# Without clang-tidy's count of the warnings that it found in headers and did not show.
clang-tidy -p build-checks --quiet $sources 2>&1 | sed -E '/^[0-9]+ warnings? generated\.$/d'
cppcheck --quiet --std=c++20 --enable=warning,style,performance,portability \
  --suppress=useStlAlgorithm --inline-suppr --error-exitcode=1 -I . $sources
echo "static checks clean"
