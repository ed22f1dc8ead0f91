# Cross build for Linux on another processor with clang++ and Debian's cross libraries
# (libc6-dev-ARCH-cross, libstdc++-12-dev-ARCH-cross, libgcc-12-dev-ARCH-cross,
# binutils-TRIPLET), its tests run under qemu-user; the presets cross-TARGET give it
#   cmake --preset cross-aarch64   # -DPAR_CROSS_TRIPLET=aarch64-linux-gnu in build-cross/aarch64
# with -DPAR_CROSS_ROOT=build-cross/aarch64-root, whose usr/ holds GoogleTest built for
# that target (scripts/cross-test.sh makes it).
# Triplets: aarch64-linux-gnu, arm-linux-gnueabihf, riscv64-linux-gnu, s390x-linux-gnu.
set(PAR_CROSS_TRIPLET "" CACHE STRING "The target's GNU triplet")
if(NOT PAR_CROSS_TRIPLET)
  message(FATAL_ERROR "cmake/cross-linux.cmake needs -DPAR_CROSS_TRIPLET=TRIPLET")
endif()
# try_compile runs the toolchain file again, in a project of its own.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PAR_CROSS_TRIPLET)

string(REGEX MATCH "^[^-]+" par_cross_cpu "${PAR_CROSS_TRIPLET}")
set(par_qemu_cpu ${par_cross_cpu})
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${par_cross_cpu})
set(CMAKE_C_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET ${PAR_CROSS_TRIPLET})
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET ${PAR_CROSS_TRIPLET})
if(PAR_CROSS_TRIPLET STREQUAL "arm-linux-gnueabihf")
  # What Debian's armhf compilers make by default: ARMv7-A code in Thumb-2, VFPv3-D16.
  set(par_cross_flags "-march=armv7-a -mthumb -mfpu=vfpv3-d16 -mfloat-abi=hard")
elseif(PAR_CROSS_TRIPLET STREQUAL "s390x-linux-gnu")
  # Debian's s390x baseline.
  set(par_cross_flags "-march=z196")
endif()
set(CMAKE_C_FLAGS_INIT "${par_cross_flags}")
set(CMAKE_CXX_FLAGS_INIT "${par_cross_flags}")

# The target's libraries, and the tools that read its programs.
# GoogleTest built for the target sits in a root of its own, as in PAR_CROSS_ROOT/usr.
set(PAR_CROSS_ROOT "" CACHE PATH "A further root of the target's libraries (GoogleTest)")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PAR_CROSS_ROOT)
set(CMAKE_FIND_ROOT_PATH /usr/${PAR_CROSS_TRIPLET} ${PAR_CROSS_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_OBJDUMP ${PAR_CROSS_TRIPLET}-objdump CACHE FILEPATH "")
set(CMAKE_ADDR2LINE ${PAR_CROSS_TRIPLET}-addr2line CACHE FILEPATH "")

# The tests start the target's programs through qemu-user with its C library.
find_program(PAR_QEMU qemu-${par_qemu_cpu} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PAR_QEMU} -L /usr/${PAR_CROSS_TRIPLET})
