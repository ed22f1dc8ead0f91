# Installing and packaging: the manual pages beside the two programs, a Debian package
# of exactly the installed files, and the tests of both.

install(FILES
  ${PROJECT_SOURCE_DIR}/parsplit/parsplit.1
  ${PROJECT_SOURCE_DIR}/parrestore/parrestore.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(PAR_PACKAGE_MAINTAINER "parsplit maintainers <maintainers@parsplit.invalid>"
  CACHE STRING "Maintainer field of the Debian package: a name and an address in <>")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME parsplit)
set(CPACK_PACKAGE_CONTACT "${PAR_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "split a text file into paragraphs, restore paragraph breaks")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Two small tools for plain text files in the format of the old PC world:"
  "bytes, lines that end in CR or CR LF, a Ctrl-Z at the end, at most 255"
  "bytes to a line. parsplit writes every paragraph of a file to a numbered"
  "file of its own; parrestore restores the paragraph breaks of text that was"
  "wrapped at a right margin and run together. Their console texts are"
  "Russian, in code page 866.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PAR_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The programs use the C library alone; dpkg-shlibdeps finds the version that they need,
# and CPack needs file(1) to pick the programs out for it.
find_program(PAR_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(PAR_FILE file)
mark_as_advanced(PAR_DPKG_SHLIBDEPS PAR_FILE)
if(PAR_DPKG_SHLIBDEPS AND PAR_FILE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS libc6)
endif()
# The programs are not stripped: the place in a run-time error report is looked up in
# their debugging information with addr2line.
set(CPACK_SOURCE_IGNORE_FILES "/[.]git/" "/build[^/]*/" "/demo/")
include(CPack)

if(PAR_TESTS AND BUILD_TESTING)
  set(scripts ${PROJECT_SOURCE_DIR}/packaging)

  add_test(NAME man_pages_lint
    COMMAND bash ${scripts}/man_lint.sh
      ${PROJECT_SOURCE_DIR}/parsplit/parsplit.1
      ${PROJECT_SOURCE_DIR}/parrestore/parrestore.1)
  add_test(NAME man_pages_show_console_texts
    COMMAND bash ${scripts}/man_texts.sh
      $<TARGET_FILE:parsplit> ${PROJECT_SOURCE_DIR}/parsplit/parsplit.1
      $<TARGET_FILE:parrestore> ${PROJECT_SOURCE_DIR}/parrestore/parrestore.1)
  add_test(NAME install_tree
    COMMAND bash ${scripts}/install_tree.sh ${CMAKE_COMMAND} ${PROJECT_BINARY_DIR}
      ${PROJECT_SOURCE_DIR})
  # Sanitizer builds link the sanitizers' libraries, so only the plain build shows that
  # the package needs nothing but the C library.
  if(PAR_SANITIZE)
    set(depends any)
  else()
    set(depends libc6)
  endif()
  add_test(NAME debian_package
    COMMAND bash ${scripts}/debian_package.sh ${CMAKE_CPACK_COMMAND} ${PROJECT_BINARY_DIR}
      ${depends})
  # cpack first builds the preinstall target, which brings a stale build up to date, and
  # every install from the build folder rewrites its install_manifest.txt: no other test
  # runs meanwhile.
  set_tests_properties(debian_package PROPERTIES RUN_SERIAL ON)
endif()
