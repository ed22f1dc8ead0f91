file(REMOVE_RECURSE
  "CMakeFiles/textio_entry.dir/textio/entry.cpp.o"
  "CMakeFiles/textio_entry.dir/textio/entry.cpp.o.d"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/textio_entry.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
