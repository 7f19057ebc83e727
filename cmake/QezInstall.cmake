# What `cmake --install` puts where, the man pages, and the Debian package
# that `cpack -G DEB` makes of the same files.
include(GNUInstallDirs)
include(${CMAKE_SOURCE_DIR}/cmake/QezVersion.cmake)

# qez-try-dos: the script with its version filled in.
configure_file(${CMAKE_SOURCE_DIR}/scripts/try-dos.sh ${CMAKE_BINARY_DIR}/qez-try-dos @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                   WORLD_READ WORLD_EXECUTE)

# The programs go in stripped, whatever the build type: debug symbols stay
# in the build folder (QEZ_INSTALL_STRIP=OFF keeps them, for debugging an
# installed tree). `cmake --install --strip` and CPack strip anyway.
option(QEZ_INSTALL_STRIP "Strip the programs that cmake --install installs" ON)
if(QEZ_INSTALL_STRIP)
  install(CODE "set(CMAKE_INSTALL_DO_STRIP 1)")
endif()

install(TARGETS qezpack qezx RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The Linux module is no command (run bare, it finds no archive behind it):
# it is what `qezpack --host` puts in front of an archive, and it lives
# with the DOS module, where qezpack looks for both.
install(TARGETS qezsfx RUNTIME DESTINATION ${CMAKE_INSTALL_DATADIR}/qezsfx)
install(PROGRAMS ${CMAKE_BINARY_DIR}/qez-try-dos DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET qezsfx-exe)
  install(FILES ${CMAKE_BINARY_DIR}/QEZSFX.EXE DESTINATION ${CMAKE_INSTALL_DATADIR}/qezsfx)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Man pages: the module's switches written in roff, the host programs' made
# from their own --help by help2man.
set(QEZ_MAN_DIR ${CMAKE_BINARY_DIR}/man)
set(QEZ_MAN_PAGES ${CMAKE_SOURCE_DIR}/man/qezsfx.1)
find_program(QEZ_HELP2MAN help2man)
function(qez_man_page name program summary)
  set(out ${QEZ_MAN_DIR}/${name}.1)
  set(depends ${program} ${CMAKE_SOURCE_DIR}/man/${name}.h2m)
  if(TARGET ${program})
    set(program $<TARGET_FILE:${program}>)
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QEZ_MAN_DIR}
    COMMAND ${QEZ_HELP2MAN} --no-info --no-discard-stderr --section=1
            --source=QEZSFX --version-string=${QEZSFX_VERSION} --name=${summary}
            --include=${CMAKE_SOURCE_DIR}/man/${name}.h2m --output=${out} ${program}
    DEPENDS ${depends}
    COMMENT "Making the man page ${name}.1"
    VERBATIM)
  set(QEZ_MAN_PAGES ${QEZ_MAN_PAGES} ${out} PARENT_SCOPE)
endfunction()
if(QEZ_HELP2MAN)
  qez_man_page(qezpack qezpack "write QEZ archives and installers")
  qez_man_page(qezx qezx "list, test and extract QEZ installers without running them")
  qez_man_page(qez-try-dos ${CMAKE_BINARY_DIR}/qez-try-dos
               "run a DOS installer under DOSBox and show what it did")
  add_custom_target(man-pages ALL DEPENDS ${QEZ_MAN_PAGES})
else()
  message(WARNING "help2man not found: the man pages of qezpack, qezx and qez-try-dos are not made "
                  "(scripts/deps.sh build installs it)")
endif()
install(FILES ${QEZ_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The Debian package.
set(CPACK_PACKAGE_NAME qezsfx)
set(CPACK_PACKAGE_VERSION ${QEZSFX_VERSION})
set(CPACK_PACKAGE_VENDOR "The QEZSFX developers")
set(CPACK_PACKAGE_CONTACT "The QEZSFX developers <qezsfx@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "self-extracting QEZ archive module for MS-DOS, and its packer")
set(CPACK_PACKAGE_DESCRIPTION
  "QEZSFX is a small MS-DOS program to which a QEZ archive is appended: run, it
extracts, tests or lists the archive behind it. The package holds the DOS
module QEZSFX.EXE, its Linux build qezsfx, qezpack (which writes archives and
makes installers), qezx (which reads any installer without running it) and
qez-try-dos (which runs a DOS installer under DOSBox).")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "bash")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "dosbox")
set(CPACK_STRIP_FILES ON)
include(CPack)

if(QEZ_TESTS)
  add_subdirectory(${CMAKE_SOURCE_DIR}/tests/scripts ${CMAKE_BINARY_DIR}/tests/scripts)
endif()
