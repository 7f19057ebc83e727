# The core's sources, listed once for every build of it: the host library
# (top CMakeLists.txt), QEZSFX.EXE (src/platform/dos) and the fuzz harness
# (fuzz/). Set QEZ_TOP to the source tree before including this file.
#
# QEZ_CORE_LAYERS is the core's layering, lowest first: a file may include
# the headers of its own layer and of those below it, never of one above
# (scripts/check-layers.sh, run by CTest). format/ holds only constants and
# platform/ the services; both lie below every layer.
set(QEZ_CORE_LAYERS run fs archive progress decode entries driver)

set(QEZ_CORE_SOURCES)
foreach(layer ${QEZ_CORE_LAYERS})
  file(GLOB layer_sources CONFIGURE_DEPENDS ${QEZ_TOP}/src/${layer}/*.cpp)
  list(APPEND QEZ_CORE_SOURCES ${layer_sources})
endforeach()
# What each build chooses for itself, beside the core's layers: the CRC-32
# update (one 1 KB table on DOS, whose data segment has no room for more;
# sliced tables on the host, with carry-less folding of long runs on x86),
# and for the host the folder whose bitword.h sets the bit input's width
# (DOS's lies in src/platform/dos/include with its C headers).
set(QEZ_DOS_CRC_SOURCES ${QEZ_TOP}/src/archive/crc/interleaved.cpp)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i.86)$")
  set(QEZ_HOST_CRC_SOURCES ${QEZ_TOP}/src/archive/crc/sliced.cpp ${QEZ_TOP}/src/archive/crc/fold_clmul.cpp)
else()
  set(QEZ_HOST_CRC_SOURCES ${QEZ_TOP}/src/archive/crc/sliced.cpp ${QEZ_TOP}/src/archive/crc/fold_none.cpp)
endif()
set(QEZ_HOST_CORE_INCLUDE ${QEZ_TOP}/src/platform/host/include)

# The program entry: linked into each program, not into the library.
set(QEZ_MAIN_SOURCE ${QEZ_TOP}/src/driver/main.cpp)
list(REMOVE_ITEM QEZ_CORE_SOURCES ${QEZ_MAIN_SOURCE})

# The host stand-ins for the DOS services. The DOS version and the wait are
# files of their own: each program picks its DOS version, and the fuzz
# harness links a wait that does not wait.
file(GLOB QEZ_HOST_SOURCES CONFIGURE_DEPENDS ${QEZ_TOP}/src/platform/host/*.cpp)
set(QEZ_HOST_DOS_VERSION_SOURCE ${QEZ_TOP}/src/platform/host/dosversion.cpp)
set(QEZ_HOST_WAIT_SOURCE ${QEZ_TOP}/src/platform/host/wait.cpp)
list(REMOVE_ITEM QEZ_HOST_SOURCES ${QEZ_HOST_DOS_VERSION_SOURCE} ${QEZ_HOST_WAIT_SOURCE})
# The change queue that keeps what the host knows of directories current:
# inotify, or none (a CI build runs every extraction test that way, where
# the directories' change times decide instead).
option(QEZ_HOST_INOTIFY "Keep the host's directory knowledge current with inotify" ON)
if(QEZ_HOST_INOTIFY)
  list(REMOVE_ITEM QEZ_HOST_SOURCES ${QEZ_TOP}/src/platform/host/notify_none.cpp)
else()
  list(REMOVE_ITEM QEZ_HOST_SOURCES ${QEZ_TOP}/src/platform/host/notify.cpp)
endif()
