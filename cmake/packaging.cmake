# The release's day, read from debian/changelog; installing: each system's release tree;
# and the tests of the manual pages, the install tree and the Debian package
# that debian/ makes of it.

# The version's day, shown with it in the manual pages, is that of the newest entry of
# debian/changelog, which names the same version: a release writes both there.
file(STRINGS ${PROJECT_SOURCE_DIR}/debian/changelog par_changelog_head REGEX "^[a-z]" LIMIT_COUNT 1)
file(STRINGS ${PROJECT_SOURCE_DIR}/debian/changelog par_changelog_trailer REGEX "^ -- " LIMIT_COUNT 1)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/debian/changelog)
if(NOT par_changelog_head MATCHES "^parsplit \\(${PROJECT_VERSION}\\)")
  message(FATAL_ERROR "debian/changelog does not begin with version ${PROJECT_VERSION}")
endif()
if(NOT par_changelog_trailer MATCHES ", ([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "no date in the first entry of debian/changelog")
endif()
set(par_day "${CMAKE_MATCH_1}")
set(par_month_name "${CMAKE_MATCH_2}")
set(par_year "${CMAKE_MATCH_3}")
set(par_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND par_months "${par_month_name}" par_month)
if(par_month LESS 0)
  message(FATAL_ERROR "no month named ${par_month_name} in the first entry of debian/changelog")
endif()
math(EXPR par_month "${par_month} + 1")
math(EXPR par_day "${par_day}")
if(par_month LESS 10)
  set(par_month "0${par_month}")
endif()
if(par_day LESS 10)
  set(par_day "0${par_day}")
endif()
set(PAR_RELEASE_DATE "${par_year}-${par_month}-${par_day}")

# The pages carry the version of project() and that day.
set(PAR_MAN_PAGES)
foreach(program parsplit parrestore)
  configure_file(${PROJECT_SOURCE_DIR}/${program}/${program}.1.in
    ${PROJECT_BINARY_DIR}/man/${program}.1 @ONLY)
  list(APPEND PAR_MAN_PAGES ${PROJECT_BINARY_DIR}/man/${program}.1)
endforeach()

# Installing makes each system's release tree, which scripts/release.sh packs: on Linux
# the programs and their manual pages under the prefix (debian/ packages them); for
# Windows the folder of the zip, the programs beside a README for Windows, the licence
# and the pages as text; for MS-DOS the tree of the FreeDOS package, whose names are 8.3.
# par_text_docs(SYSTEM FOLDER README): the README of the system, the licence and the
# pages as that system's text files, in FOLDER of the install tree.
function(par_text_docs system folder readme)
  configure_file(${readme} ${PROJECT_BINARY_DIR}/release/README.txt @ONLY)
  set(arguments ${system} "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${folder}"
    ${PROJECT_BINARY_DIR}/release/README.txt ${PROJECT_SOURCE_DIR}/LICENSE ${PAR_MAN_PAGES})
  install(CODE "
    execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/packaging/text_docs.sh ${arguments}
      COMMAND_ERROR_IS_FATAL ANY)")
endfunction()
if(PAR_DOS)
  install(PROGRAMS ${PROJECT_BINARY_DIR}/PARSPLIT.COM ${PROJECT_BINARY_DIR}/PARRESTO.COM
    DESTINATION BIN)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/dos/PARSPLIT.LSM.in
    ${PROJECT_BINARY_DIR}/release/PARSPLIT.LSM @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/release/PARSPLIT.LSM DESTINATION APPINFO)
  par_text_docs(dos DOC/PARSPLIT ${PROJECT_SOURCE_DIR}/packaging/dos/README.TXT)
elseif(WIN32)
  install(TARGETS parsplit parrestore RUNTIME DESTINATION .)
  par_text_docs(windows . ${PROJECT_SOURCE_DIR}/packaging/windows/README.txt)
else()
  include(GNUInstallDirs)
  install(TARGETS parsplit parrestore RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PAR_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

if(BUILD_TESTING)
  set(scripts ${PROJECT_SOURCE_DIR}/packaging)
  set(man ${PROJECT_BINARY_DIR}/man)

  # par_host_test(NAME REASON COMMAND...): a test that runs the programs, or builds for the
  # machine, outside the test programs. A cross build cannot run it here: it shows the
  # reason and is skipped.
  function(par_host_test name reason)
    if(CMAKE_CROSSCOMPILING)
      add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E echo "skipped in a cross build: ${reason}")
      set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "^skipped in a cross build")
    else()
      add_test(NAME ${name} COMMAND ${ARGN})
    endif()
  endfunction()

  add_test(NAME man_pages_lint
    COMMAND bash ${scripts}/man_lint.sh ${PROJECT_VERSION} ${PAR_RELEASE_DATE}
      ${man}/parsplit.1 ${man}/parrestore.1)
  par_host_test(man_pages_show_console_texts "it runs the programs of the target to see their texts"
    bash ${scripts}/man_texts.sh
      $<TARGET_FILE:parsplit> ${man}/parsplit.1
      $<TARGET_FILE:parrestore> ${man}/parrestore.1)
  par_host_test(install_tree "it runs the installed programs of the target"
    bash ${scripts}/install_tree.sh ${CMAKE_COMMAND} ${PROJECT_BINARY_DIR} ${man})
  # Every check_io of a program names a place of its own, on the line of its call.
  add_test(NAME report_places
    COMMAND bash ${scripts}/report_places.sh
      $<TARGET_FILE:parsplit> ${PROJECT_SOURCE_DIR}/parsplit/main.cpp
      $<TARGET_FILE:parrestore> ${PROJECT_SOURCE_DIR}/parrestore/main.cpp)
  # With the tools that read the target's code.
  set_tests_properties(report_places PROPERTIES
    ENVIRONMENT "OBJDUMP=${CMAKE_OBJDUMP};ADDR2LINE=${CMAKE_ADDR2LINE}")
  # A machine without GoogleTest builds the programs and is told what the tests need.
  par_host_test(builds_without_googletest "it configures a build for this machine"
    bash ${scripts}/without_googletest.sh ${CMAKE_COMMAND} ${PROJECT_SOURCE_DIR}
      ${CMAKE_CXX_COMPILER})
  # Sanitizer builds link the sanitizers' libraries.
  if(NOT PAR_SANITIZE)
    add_test(NAME programs_need_only_the_c_library
      COMMAND bash ${scripts}/needed_libraries.sh $<TARGET_FILE:parsplit> $<TARGET_FILE:parrestore>)
  endif()
  # Builds the package from the tracked sources with this build's compiler, checks it
  # with lintian and reprotest, and runs its own test in a throwaway root kept in the
  # build folder: slow.
  par_host_test(debian_package "it builds a package for this machine and tests it in a root of its own"
    bash ${scripts}/debian_package.sh ${PROJECT_SOURCE_DIR} ${CMAKE_CXX_COMPILER}
      ${PROJECT_VERSION} ${PROJECT_BINARY_DIR}/package-test)
  set_tests_properties(debian_package PROPERTIES LABELS slow SKIP_RETURN_CODE 77)
  # Makes the release files twice (scripts/release.sh) and runs each as its system would:
  # the Windows zip under Wine, the FreeDOS package under DOSBox, the source tarball built
  # and tested where it is unpacked. Slow.
  par_host_test(release_files "it builds the release files for this machine and runs them"
    python3 ${scripts}/release_test.py --source ${PROJECT_SOURCE_DIR}
      --work ${PROJECT_BINARY_DIR}/release-test
      --parsplit $<TARGET_FILE:parsplit> --parrestore $<TARGET_FILE:parrestore>)
  set_tests_properties(release_files PROPERTIES LABELS slow TIMEOUT 3000)
endif()
