# The version the host programs report and the package carries.
if(NOT DEFINED QEZSFX_VERSION)
  set(QEZSFX_VERSION 1.0.0)
endif()
