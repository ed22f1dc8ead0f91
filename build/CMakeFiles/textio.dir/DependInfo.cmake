
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/main/textio/bounded_string.cpp" "CMakeFiles/textio.dir/textio/bounded_string.cpp.o" "gcc" "CMakeFiles/textio.dir/textio/bounded_string.cpp.o.d"
  "/work/main/textio/program.cpp" "CMakeFiles/textio.dir/textio/program.cpp.o" "gcc" "CMakeFiles/textio.dir/textio/program.cpp.o.d"
  "/work/main/textio/system_posix.cpp" "CMakeFiles/textio.dir/textio/system_posix.cpp.o" "gcc" "CMakeFiles/textio.dir/textio/system_posix.cpp.o.d"
  "/work/main/textio/text_file.cpp" "CMakeFiles/textio.dir/textio/text_file.cpp.o" "gcc" "CMakeFiles/textio.dir/textio/text_file.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
