file(REMOVE_RECURSE
  "CMakeFiles/textio.dir/textio/bounded_string.cpp.o"
  "CMakeFiles/textio.dir/textio/bounded_string.cpp.o.d"
  "CMakeFiles/textio.dir/textio/program.cpp.o"
  "CMakeFiles/textio.dir/textio/program.cpp.o.d"
  "CMakeFiles/textio.dir/textio/system_posix.cpp.o"
  "CMakeFiles/textio.dir/textio/system_posix.cpp.o.d"
  "CMakeFiles/textio.dir/textio/text_file.cpp.o"
  "CMakeFiles/textio.dir/textio/text_file.cpp.o.d"
  "libtextio.a"
  "libtextio.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/textio.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
