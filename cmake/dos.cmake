# The programs for real-mode MS-DOS, as .COM files: the host's g++ makes 32-bit code for
# real mode (-m16, a 386 or later), with no run-time library, our own start file and our
# own linker script; objcopy cuts the linked image into the flat file that DOS loads at
# offset 100h. The ELF files beside them hold the same addresses, for nm and addr2line.
#   cmake --preset dos && cmake --build build-dos       # -DPAR_DOS=ON, in build-dos
# gives build-dos/PARSPLIT.COM and build-dos/PARRESTO.COM (and two programs for the tests).

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  message(FATAL_ERROR "The DOS build needs g++ (for -m16); found ${CMAKE_CXX_COMPILER_ID}")
endif()

# The code of the layer and the programs (par_code), for real mode and with no run time.
add_library(par_dos_code INTERFACE)
target_link_libraries(par_dos_code INTERFACE par_code)
target_compile_options(par_dos_code INTERFACE
  -m16 -march=i386 -Os
  -ffreestanding -fno-pic -fno-pie
  -fno-asynchronous-unwind-tables -fno-stack-protector -fno-threadsafe-statics
  -mpreferred-stack-boundary=2
  -ffunction-sections -fdata-sections)
set(PAR_DOS_LINKER_SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/dos/com.ld)

# The layer and the platform's services. The other platforms put system_direct.cpp in front
# of the platform's file services; here the link binds the names of system.h to them
# (dos/direct.ld), which costs no code.
add_library(textio_dos STATIC ${TEXTIO_SOURCES} textio/system_dos.cpp textio/events_dos.cpp
  textio/ending_dos.cpp textio/runtime_dos.cpp)
set(PAR_DOS_DIRECT_SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/dos/direct.ld)
target_include_directories(textio_dos PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(textio_dos PRIVATE par_dos_code)

# The start file is linked into each program, ahead of everything else.
add_library(textio_dos_start OBJECT textio/start_dos.cpp)
target_link_libraries(textio_dos_start PUBLIC textio_dos)
target_link_libraries(textio_dos_start PRIVATE par_dos_code)

find_program(PAR_OBJCOPY NAMES objcopy REQUIRED)

# A .COM program is one segment that is code, data and stack at once.
include(CheckLinkerFlag)
check_linker_flag(CXX -Wl,--no-warn-rwx-segments PAR_DOS_LINKER_HAS_RWX_FLAG)
set(PAR_DOS_LINK_OPTIONS
  -m16 -nostdlib -static -no-pie
  -Wl,-T,${PAR_DOS_LINKER_SCRIPT} -Wl,--gc-sections -Wl,--build-id=none)
if(PAR_DOS_LINKER_HAS_RWX_FLAG)
  list(APPEND PAR_DOS_LINK_OPTIONS -Wl,--no-warn-rwx-segments)
endif()

# A program image named NAME (at most eight letters, upper case as DOS shows names) from
# these sources: NAME.ELF, then NAME.COM.
function(par_dos_image name)
  set(target ${name}_dos_image)
  add_executable(${target} ${ARGN})
  target_link_libraries(${target} PRIVATE par_dos_code)
  target_link_options(${target} PRIVATE ${PAR_DOS_LINK_OPTIONS}
    -Wl,-Map,${CMAKE_CURRENT_BINARY_DIR}/${name}.MAP)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${name} SUFFIX .ELF LINK_DEPENDS ${PAR_DOS_LINKER_SCRIPT})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${PAR_OBJCOPY} -O binary $<TARGET_FILE:${target}>
            ${CMAKE_CURRENT_BINARY_DIR}/${name}.COM
    COMMENT "Making ${name}.COM")
endfunction()

# A program on the layer, started by our start file, with the file services straight.
function(par_dos_program name)
  par_dos_image(${name} $<TARGET_OBJECTS:textio_dos_start> ${ARGN})
  target_link_libraries(${name}_dos_image PRIVATE textio_dos)
  target_link_options(${name}_dos_image PRIVATE ${PAR_DOS_DIRECT_SCRIPT})
  set_property(TARGET ${name}_dos_image APPEND PROPERTY LINK_DEPENDS ${PAR_DOS_DIRECT_SCRIPT})
endfunction()

par_dos_program(PARSPLIT parsplit/main.cpp parsplit/output_name.cpp)
par_dos_program(PARRESTO parrestore/main.cpp)

# The same programs with the fault seam in front of the platform's file services, for
# the fault runs that the DOS comparison makes as the Linux build's tests make them.
add_library(textio_dos_seam OBJECT tests/support/fault_seam.cpp tests/support/fault_seam_dos.cpp)
target_include_directories(textio_dos_seam PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(textio_dos_seam PRIVATE par_dos_code)
function(par_dos_faulty_program name)
  par_dos_image(${name} $<TARGET_OBJECTS:textio_dos_start> $<TARGET_OBJECTS:textio_dos_seam> ${ARGN})
  target_link_libraries(${name}_dos_image PRIVATE textio_dos)
endfunction()
par_dos_faulty_program(PARSPLTF parsplit/main.cpp parsplit/output_name.cpp)
par_dos_faulty_program(PARRESTF parrestore/main.cpp)
# For the DOS tests: the layer's probe, for what the two programs never do (a division
# fault, word 0), a program that shows the interrupt vectors that a run must put back, and
# one that starts a program and makes at a chosen call of DOS what the emulator never makes
# there (a keyboard interrupt, a critical error), gives it a block of a chosen size, starts
# it without standard handles or tells it another version of DOS.
par_dos_program(LPROBE tests/support/layer_probe.cpp)
par_dos_image(VECTORS tests/dos/vectors.cpp)
par_dos_image(HARNESS tests/dos/exec_harness.cpp textio/runtime_dos.cpp)
target_include_directories(VECTORS_dos_image PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_include_directories(HARNESS_dos_image PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
