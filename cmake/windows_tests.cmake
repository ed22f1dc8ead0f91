# The black-box tests of both programs once more, on their Windows build, run through
# Wine. The Windows build is made beforehand with cmake/mingw-w64.cmake in a folder of its
# own, which this option names; this build then has these tests alone, and its test aids
# start the programs under Wine:
#   cmake --preset windows && cmake --build build-windows
#   cmake --preset wine           # -DPAR_WINDOWS_BUILD_DIR=build-windows, in build-wine
set(PAR_WINDOWS_BUILD_DIR "" CACHE PATH
  "Folder of the Windows build whose programs the Wine tests run (off when empty)")
if(NOT PAR_WINDOWS_BUILD_DIR)
  return()
endif()
get_filename_component(par_windows_dir "${PAR_WINDOWS_BUILD_DIR}" ABSOLUTE BASE_DIR "${CMAKE_SOURCE_DIR}")
foreach(program parsplit parrestore parsplit_faulty parrestore_faulty)
  if(NOT EXISTS "${par_windows_dir}/${program}.exe")
    message(WARNING "${par_windows_dir}/${program}.exe is not built yet; the Wine tests need it")
  endif()
endforeach()

find_program(PAR_WINE NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH REQUIRED)
find_program(PAR_WINESERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine NO_DEFAULT_PATH REQUIRED)
# The loader starts each program through its preloader when one lies beside it; without it
# now and then a start fails (status 1, nothing run), and a test with hundreds of runs fails.
find_program(PAR_WINE_PRELOADER NAMES wine64-preloader PATHS /usr/lib/wine NO_DEFAULT_PATH REQUIRED)
find_program(PAR_MINGW_CXX NAMES x86_64-w64-mingw32-g++ REQUIRED)
set(par_wine_prefix "${CMAKE_CURRENT_BINARY_DIR}/wine-prefix")
set(par_wine_environment "WINEPREFIX=${par_wine_prefix}" "WINEDEBUG=-all" "WINEDLLOVERRIDES=mscoree,mshtml=")

# Starts a Windows program with a command line given byte for byte (see its source).
set(par_launcher "${CMAKE_CURRENT_BINARY_DIR}/test_launcher.exe")
set(par_launcher_options -std=c++20 -O2 -static
  "$<TARGET_PROPERTY:par_warnings,INTERFACE_COMPILE_OPTIONS>")
if(CMAKE_COMPILE_WARNING_AS_ERROR)
  list(APPEND par_launcher_options -Werror)
endif()
add_custom_command(OUTPUT "${par_launcher}"
  COMMAND "${PAR_MINGW_CXX}" ${par_launcher_options}
    -o "${par_launcher}" "${CMAKE_CURRENT_SOURCE_DIR}/tests/support/windows_launcher.cpp"
  DEPENDS tests/support/windows_launcher.cpp
  COMMENT "Building the Windows test launcher"
  VERBATIM COMMAND_EXPAND_LISTS)
add_custom_target(test_launcher ALL DEPENDS "${par_launcher}")

# What a test needs of another Windows process, and the mapping of Windows's error numbers
# to the layer's codes (see its source).
set(par_test_aid "${CMAKE_CURRENT_BINARY_DIR}/test_aid.exe")
add_custom_command(OUTPUT "${par_test_aid}"
  COMMAND "${PAR_MINGW_CXX}" ${par_launcher_options} -I "${CMAKE_CURRENT_SOURCE_DIR}"
    -o "${par_test_aid}" "${CMAKE_CURRENT_SOURCE_DIR}/tests/support/windows_test_aid.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/textio/system_windows_codes.cpp"
  DEPENDS tests/support/windows_test_aid.cpp textio/system_windows_codes.cpp
    textio/system_windows_codes.h textio/codes.h
  COMMENT "Building the Windows test aid"
  VERBATIM COMMAND_EXPAND_LISTS)
add_custom_target(test_aid ALL DEPENDS "${par_test_aid}")

# The test aids start the programs through Wine's loader and the launcher.
target_compile_definitions(test_support PRIVATE
  PAR_TEST_WINE="${PAR_WINE}"
  PAR_TEST_LAUNCHER="${par_launcher}"
  PAR_TEST_WINE_PREFIX="${par_wine_prefix}")
add_dependencies(test_support test_launcher)

# Makes the Wine prefix on the first run (which takes a while) and brings it up to date
# later, so that no test waits for it. A Wine server and Wine's own background processes
# started by a test would keep its output open until they end, and ctest waits for that,
# so they are started here, without output, and kept while tests follow: the server ends
# by itself half a minute after the last program.
add_test(NAME wine_prefix COMMAND sh -c
  "{ \"$0\" -p30; exec \"$1\" wineboot --init; } </dev/null >/dev/null 2>&1"
  "${PAR_WINESERVER}" "${PAR_WINE}")
set_tests_properties(wine_prefix PROPERTIES
  FIXTURES_SETUP wine_prefix
  LABELS wine
  ENVIRONMENT "${par_wine_environment}")

function(par_wine_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE test_support GTest::gtest_main par_warnings)
  target_compile_definitions(${name} PRIVATE
    PARSPLIT_PATH="${par_windows_dir}/parsplit.exe"
    PARRESTORE_PATH="${par_windows_dir}/parrestore.exe"
    PARSPLIT_FAULTY_PATH="${par_windows_dir}/parsplit_faulty.exe"
    PARRESTORE_FAULTY_PATH="${par_windows_dir}/parrestore_faulty.exe"
    TEST_AID_PATH="${par_test_aid}")
  add_dependencies(${name} test_aid)
  gtest_discover_tests(${name} TEST_PREFIX Wine. DISCOVERY_TIMEOUT 30
    PROPERTIES FIXTURES_REQUIRED wine_prefix LABELS wine)
endfunction()

par_wine_test(parsplit_wine_test parsplit/parsplit_test.cpp parsplit/parsplit_fault_test.cpp)
par_wine_test(parrestore_wine_test parrestore/parrestore_test.cpp parrestore/parrestore_fault_test.cpp)
par_wine_test(interrupt_stress_wine_test tests/interrupt_stress_test.cpp)
par_wine_test(system_answers_wine_test tests/system_answers_wine_test.cpp
  tests/system_codes_wine_test.cpp)

# Every check_io of each Windows program names a place of its own, on the line of its
# call, read with the MinGW-w64 tools that know its code.
find_program(PAR_MINGW_OBJDUMP NAMES x86_64-w64-mingw32-objdump REQUIRED)
find_program(PAR_MINGW_ADDR2LINE NAMES x86_64-w64-mingw32-addr2line REQUIRED)
add_test(NAME Wine.report_places
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/packaging/report_places.sh
    "${par_windows_dir}/parsplit.exe" ${CMAKE_CURRENT_SOURCE_DIR}/parsplit/main.cpp
    "${par_windows_dir}/parrestore.exe" ${CMAKE_CURRENT_SOURCE_DIR}/parrestore/main.cpp)
set_tests_properties(Wine.report_places PROPERTIES
  LABELS wine
  ENVIRONMENT "OBJDUMP=${PAR_MINGW_OBJDUMP};ADDR2LINE=${PAR_MINGW_ADDR2LINE}")

# Runs with a terminal as the console, which the test starts through Wine's loader itself.
par_wine_test(terminal_console_wine_test tests/terminal_console_wine_test.cpp)
target_compile_definitions(terminal_console_wine_test PRIVATE
  PAR_TEST_WINE="${PAR_WINE}" PAR_TEST_WINE_PREFIX="${par_wine_prefix}")
# Runs on a slow device of the test's own, in a mount namespace and a Wine prefix of its own.
par_wine_test(slow_device_wine_test tests/slow_device_wine_test.cpp tests/support/slow_device.cpp)
target_compile_definitions(slow_device_wine_test PRIVATE
  PAR_TEST_WINE="${PAR_WINE}" PAR_TEST_WINESERVER="${PAR_WINESERVER}")
