#!/usr/bin/env bash
# clang-tidy (the checks in .clang-tidy) and cppcheck over the layer, the programs, the
# fault seam that the test build puts in front of the platform and the in-memory system,
# and over the Windows and MS-DOS files of the layer, each for its own target; that each
# configure preset has a build folder of its own; shellcheck over every shell script, and
# the checks of the scripts' shared parts (scripts/lib_test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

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

# The options of every run of cppcheck, and the flags of clang-tidy for the files of a
# target of their own.
cppcheck_options=(--quiet --std=c++20 '--enable=warning,style,performance,portability'
  --suppress=useStlAlgorithm --inline-suppr --error-exitcode=1 -I .)
target_flags=(-std=c++20 -I . -fno-exceptions -fno-rtti)

clang-tidy -p build-checks --quiet "${sources[@]}" 2>&1 | without_tool_noise
cppcheck "${cppcheck_options[@]}" "${sources[@]}"

# Windows: clang as MinGW-w64's compiler, with its headers; cppcheck with Windows' sizes.
for source in "${windows_sources[@]}"; do
  clang-tidy --quiet "$source" -- --target=x86_64-w64-mingw32 "${target_flags[@]}" 2>&1 |
    without_tool_noise
done
cppcheck "${cppcheck_options[@]}" --platform=win64 -D_WIN32 -D_WIN64 "${windows_sources[@]}"

# MS-DOS: the freestanding real-mode flags of cmake/dos.cmake; g++ -m16 makes 32-bit code
# with 16-bit prefixes, so int, long and pointers have the sizes of unix32.
dos_flags=(--target=i386-unknown-none-elf -m16 -march=i386 -Os -ffreestanding "${target_flags[@]}")
# The analyzer does not see the inline int 21h write into memory: service 60h fills the
# buffer of a canonical name, which it then takes for garbage where two names are compared.
dos_tidy_checks=-clang-analyzer-core.UndefinedBinaryOperatorResult
for source in "${dos_sources[@]}"; do
  clang-tidy --quiet --checks="$dos_tidy_checks" "$source" -- "${dos_flags[@]}" 2>&1 |
    without_tool_noise
done
# "for (; name[i] != 0 && i < limit - 1; ++i)" bounds the array that it fills, not the
# terminated name that it reads up to its end: no index of name runs past its 0.
cppcheck "${cppcheck_options[@]}" --suppress=arrayIndexThenCheck:textio/system_dos.cpp \
  --platform=unix32 -D__i386__ "${dos_sources[@]}"

# Each configure preset in a build folder of its own: two that shared one would each
# change the other's cache.
python3 - <<'PY'
import json, sys
presets = {p["name"]: p for p in json.load(open("CMakePresets.json"))["configurePresets"]}
def binary_dir(name):
    preset = presets[name]
    if "binaryDir" in preset:
        return preset["binaryDir"]
    parents = preset.get("inherits", [])
    for parent in [parents] if isinstance(parents, str) else parents:
        found = binary_dir(parent)
        if found:
            return found
    return None
users = {}
for name, preset in presets.items():
    if not preset.get("hidden"):
        users.setdefault(binary_dir(name), []).append(name)
shared = {folder: names for folder, names in users.items() if len(names) > 1}
for folder, names in shared.items():
    print("configure presets %s share the build folder %s" % (" and ".join(names), folder))
sys.exit(1 if shared else 0)
PY

# Every shell script of the tree, outside the build folders: each file whose first line
# starts sh or bash.
mapfile -t scripts < <(find . \( -path './build*' -o -path ./demo -o -path './obj-*' -o -path ./.git \) \
  -prune -o -type f -exec awk 'FNR == 1 { if (/^#!.*[/ ](ba)?sh( |$)/) print FILENAME; nextfile }' {} + |
  sort)
shellcheck --external-sources "${scripts[@]}"
bash scripts/lib_test.sh
echo "static checks clean (shellcheck: ${#scripts[@]} scripts)"
