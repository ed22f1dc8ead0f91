#!/usr/bin/env bash
# clang-tidy (the checks in .clang-tidy) and cppcheck over the layer, the programs, the
# fault seam that the test build puts in front of the platform and the in-memory system,
# and over the Windows and MS-DOS files of the layer, each for its own target; shellcheck
# over every shell script.
set -euo pipefail
cd "$(dirname "$0")/.."

# The tools, and the MinGW-w64 headers for the Windows files.
bash scripts/setup.sh build tests clang static mingw

# The compile commands of a clang build: clang-tidy knows clang's options, not all of g++'s.
cmake --preset checks >/dev/null
# The code of this platform, and the in-memory system of the fuzz targets and benchmarks;
# the Windows and MS-DOS files follow with their own targets.
sources=()
for source in textio/*.cpp parsplit/*.cpp parrestore/*.cpp tests/support/fault_seam.cpp \
  tests/support/fault_seam_hosted.cpp tests/support/system_memory.cpp; do
  [[ $source =~ _test\.cpp$|_windows(_codes)?\.cpp$|_dos\.cpp$ ]] || sources+=("$source")
done
windows_sources=(textio/*_windows.cpp textio/*_windows_codes.cpp)
dos_sources=(textio/*_dos.cpp tests/support/fault_seam_dos.cpp)

# Without clang-tidy's count of the warnings that it found in headers and did not show.
clang-tidy -p build-checks --quiet "${sources[@]}" 2>&1 | sed -E '/^[0-9]+ warnings? generated\.$/d'
cppcheck --quiet --std=c++20 --enable=warning,style,performance,portability \
  --suppress=useStlAlgorithm --inline-suppr --error-exitcode=1 -I . "${sources[@]}"

# Windows: clang as MinGW-w64's compiler, with its headers; cppcheck with Windows' sizes.
windows_flags=(--target=x86_64-w64-mingw32 -std=c++20 -I . -fno-exceptions -fno-rtti)
for source in "${windows_sources[@]}"; do
  clang-tidy --quiet "$source" -- "${windows_flags[@]}" 2>&1 | sed -E '/^[0-9]+ warnings? generated\.$/d'
done
cppcheck --quiet --std=c++20 --enable=warning,style,performance,portability \
  --suppress=useStlAlgorithm --inline-suppr --error-exitcode=1 -I . \
  --platform=win64 -D_WIN32 -D_WIN64 "${windows_sources[@]}"

# MS-DOS: the freestanding real-mode flags of cmake/dos.cmake; g++ -m16 makes 32-bit code
# with 16-bit prefixes, so int, long and pointers have the sizes of unix32.
dos_flags=(--target=i386-unknown-none-elf -m16 -march=i386 -Os -ffreestanding -std=c++20 -I .
  -fno-exceptions -fno-rtti)
# The analyzer does not see the inline int 21h write into memory: service 60h fills the
# buffer of a canonical name, which it then takes for garbage where two names are compared.
dos_tidy_checks=-clang-analyzer-core.UndefinedBinaryOperatorResult
for source in "${dos_sources[@]}"; do
  clang-tidy --quiet --checks="$dos_tidy_checks" "$source" -- "${dos_flags[@]}" 2>&1 |
    sed -E '/^[0-9]+ warnings? generated\.$/d'
done
# "for (; name[i] != 0 && i < limit - 1; ++i)" bounds the array that it fills, not the
# terminated name that it reads up to its end: no index of name runs past its 0.
cppcheck --quiet --std=c++20 --enable=warning,style,performance,portability \
  --suppress=useStlAlgorithm --suppress=arrayIndexThenCheck:textio/system_dos.cpp \
  --inline-suppr --error-exitcode=1 -I . --platform=unix32 -D__i386__ "${dos_sources[@]}"

# Every shell script of the tree, outside the build folders: each file whose first line
# starts sh or bash.
mapfile -t scripts < <(find . \( -path './build*' -o -path ./demo -o -path './obj-*' -o -path ./.git \) \
  -prune -o -type f -exec awk 'FNR == 1 { if (/^#!.*[/ ](ba)?sh( |$)/) print FILENAME; nextfile }' {} + |
  sort)
shellcheck "${scripts[@]}"
echo "static checks clean (shellcheck: ${#scripts[@]} scripts)"
