# The version the host programs report and the package carries: the
# module's own, as its banner shows it.
if(NOT DEFINED QEZSFX_VERSION)
  set(QEZSFX_VERSION 2.60)
endif()
