# The version the host programs report and the package carries: the
# module's own, as its banner shows it. The Debian package adds a revision
# of its own packaging (2.60-1).
if(NOT DEFINED QEZSFX_VERSION)
  set(QEZSFX_VERSION 2.60)
endif()
if(NOT DEFINED QEZSFX_DEB_REVISION)
  set(QEZSFX_DEB_REVISION 1)
endif()
set(QEZSFX_DEB_VERSION ${QEZSFX_VERSION}-${QEZSFX_DEB_REVISION})
