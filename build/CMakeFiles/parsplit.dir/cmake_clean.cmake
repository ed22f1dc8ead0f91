file(REMOVE_RECURSE
  "CMakeFiles/parsplit.dir/parsplit/main.cpp.o"
  "CMakeFiles/parsplit.dir/parsplit/main.cpp.o.d"
  "CMakeFiles/parsplit.dir/parsplit/output_name.cpp.o"
  "CMakeFiles/parsplit.dir/parsplit/output_name.cpp.o.d"
  "parsplit"
  "parsplit.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/parsplit.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
