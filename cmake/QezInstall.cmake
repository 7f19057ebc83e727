# What `cmake --install` puts where, the man pages, and the Debian package
# that `cpack -G DEB` makes of the same files.
include(GNUInstallDirs)
include(${CMAKE_SOURCE_DIR}/cmake/QezVersion.cmake)

# Who makes the package: its Maintainer, the address in its changelog and
# copyright file. A packager sets their own.
set(QEZSFX_MAINTAINER "The QEZSFX developers <qezsfx@qezsfx.example>" CACHE STRING
  "Name <address> of whoever makes the Debian package")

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
# The licence, as Debian's machine-readable copyright file: made from
# LICENSE, its one home, so that the two never differ.
file(READ ${CMAKE_SOURCE_DIR}/LICENSE QEZ_LICENSE)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" QEZ_COPYRIGHT "${QEZ_LICENSE}")
set(QEZ_COPYRIGHT ${CMAKE_MATCH_1})
string(REGEX REPLACE "^MIT License\n+Copyright \\(c\\) [^\n]*\n+" "" QEZ_LICENSE "${QEZ_LICENSE}")
string(REGEX REPLACE "\n+$" "" QEZ_LICENSE "${QEZ_LICENSE}")
string(REPLACE "\n\n" "\n.\n" QEZ_LICENSE "${QEZ_LICENSE}")
string(REPLACE "\n" "\n " QEZ_LICENSE " ${QEZ_LICENSE}")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/copyright CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: QEZSFX
Upstream-Contact: ${QEZSFX_MAINTAINER}

Files: *
Copyright: ${QEZ_COPYRIGHT}
License: Expat

License: Expat
${QEZ_LICENSE}
")
install(FILES ${CMAKE_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The README: the man pages send bug reports to its section on them.
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

find_program(QEZ_GZIP gzip REQUIRED)

# Man pages, installed compressed: the module's switches written in roff,
# the host programs' made from their own --help by help2man.
set(QEZ_MAN_DIR ${CMAKE_BINARY_DIR}/man)
set(QEZ_MAN_PAGES)
function(qez_compressed_man_page name)
  set(QEZ_MAN_PAGES ${QEZ_MAN_PAGES} ${QEZ_MAN_DIR}/${name}.1.gz PARENT_SCOPE)
endfunction()
add_custom_command(OUTPUT ${QEZ_MAN_DIR}/qezsfx.1.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QEZ_MAN_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/man/qezsfx.1 ${QEZ_MAN_DIR}/qezsfx.1
  COMMAND ${QEZ_GZIP} -9nf ${QEZ_MAN_DIR}/qezsfx.1
  DEPENDS ${CMAKE_SOURCE_DIR}/man/qezsfx.1
  COMMENT "Compressing the man page qezsfx.1"
  VERBATIM)
qez_compressed_man_page(qezsfx)
find_program(QEZ_HELP2MAN help2man)
function(qez_man_page name program summary)
  set(out ${QEZ_MAN_DIR}/${name}.1)
  set(depends ${program} ${CMAKE_SOURCE_DIR}/man/${name}.h2m ${CMAKE_SOURCE_DIR}/man/common.h2m)
  if(TARGET ${program})
    set(program $<TARGET_FILE:${program}>)
  endif()
  add_custom_command(OUTPUT ${out}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QEZ_MAN_DIR}
    COMMAND ${QEZ_HELP2MAN} --no-info --no-discard-stderr --section=1
            --source=QEZSFX --version-string=${QEZSFX_VERSION} --name=${summary}
            --include=${CMAKE_SOURCE_DIR}/man/${name}.h2m
            --include=${CMAKE_SOURCE_DIR}/man/common.h2m --output=${out} ${program}
    COMMAND ${QEZ_GZIP} -9nf ${out}
    DEPENDS ${depends}
    COMMENT "Making the man page ${name}.1"
    VERBATIM)
  qez_compressed_man_page(${name})
  set(QEZ_MAN_PAGES ${QEZ_MAN_PAGES} PARENT_SCOPE)
endfunction()
if(QEZ_HELP2MAN)
  qez_man_page(qezpack qezpack "write QEZ archives and installers")
  qez_man_page(qezx qezx "list, test and extract QEZ installers without running them")
  qez_man_page(qez-try-dos ${CMAKE_BINARY_DIR}/qez-try-dos
               "run a DOS installer under DOSBox and show what it did")
else()
  message(WARNING "help2man not found: the man pages of qezpack, qezx and qez-try-dos are not made "
                  "(scripts/deps.sh build installs it)")
endif()
add_custom_target(man-pages ALL DEPENDS ${QEZ_MAN_PAGES})
install(FILES ${QEZ_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Bash completion, one script for the three programs, under each one's name
# where bash-completion looks for it (it loads a command's file when the
# command is first completed).
foreach(program qezpack qezx qez-try-dos)
  install(FILES ${CMAKE_SOURCE_DIR}/completions/qez.bash
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${program})
endforeach()

# What only the Debian package holds (component "debian", left out of a
# plain `cmake --install`): its changelog and the lintian overrides.
configure_file(${CMAKE_SOURCE_DIR}/packaging/debian/changelog.in ${CMAKE_BINARY_DIR}/changelog.Debian @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/changelog.Debian.gz
  COMMAND ${QEZ_GZIP} -9nkf ${CMAKE_BINARY_DIR}/changelog.Debian
  DEPENDS ${CMAKE_BINARY_DIR}/changelog.Debian
  VERBATIM)
add_custom_target(debian-changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/changelog.Debian.gz)
install(FILES ${CMAKE_BINARY_DIR}/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DOCDIR}
  COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/debian/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME qezsfx
  COMPONENT debian EXCLUDE_FROM_ALL)

# The Debian package: `cpack -G DEB` in the build folder.
set(CPACK_PACKAGE_NAME qezsfx)
set(CPACK_PACKAGE_VERSION ${QEZSFX_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${QEZSFX_DEB_REVISION})
set(CPACK_PACKAGE_VENDOR "The QEZSFX developers")
set(CPACK_PACKAGE_CONTACT "${QEZSFX_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "self-extracting QEZ archive module for MS-DOS, and its packer")
set(CPACK_PACKAGE_DESCRIPTION
  "QEZSFX is a small MS-DOS program to which a QEZ archive is appended: run, it
extracts, tests or lists the archive behind it. The package holds the DOS
module QEZSFX.EXE and its Linux build, qezpack (which writes archives and
makes installers), qezx (which reads any installer without running it) and
qez-try-dos (which runs a DOS installer under DOSBox).")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# Depends: what dpkg-shlibdeps finds the programs need, nothing more
# (qez-try-dos needs only bash and coreutils, both essential).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "dosbox, bubblewrap")
set(CPACK_STRIP_FILES ON)
# One package of everything, with the Debian-only files.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified debian)
include(CPack)
