# The core's sources, listed once for every build of it: the host library
# (top CMakeLists.txt), QEZSFX.EXE (src/platform/dos) and the fuzz harness
# (fuzz/). Set QEZ_TOP to the source tree before including this file.
#
# QEZ_CORE_LAYERS is the core's layering, lowest first: a file may include
# the headers of its own layer and of those below it, never of one above
# (scripts/check-layers.sh, run by CTest). format/ holds only constants and
# platform/ the services; both lie below every layer.
set(QEZ_CORE_LAYERS run fs archive progress decode entries driver)

# The seams: files that each build picks for itself, kept out of the lists
# below and added by each build that wants them.
# - the program entry (QEZ_MAIN_SOURCE): linked into each program, not into
#   a library; the host's (QEZ_HOST_MAIN_SOURCE) takes the arguments typed
#   in UTF-8 to DOS names first;
# - the host's DOS version: each program picks the version it reports;
# - the host's wait: the fuzz targets link one that does not wait;
# - the host's display program: qezx links one that runs nothing.
set(QEZ_MAIN_SOURCE ${QEZ_TOP}/src/driver/main.cpp)
set(QEZ_HOST_MAIN_SOURCE ${QEZ_TOP}/src/driver/hostmain.cpp)
set(QEZ_HOST_DOS_VERSION_SOURCE ${QEZ_TOP}/src/platform/host/dosversion.cpp)
set(QEZ_HOST_WAIT_SOURCE ${QEZ_TOP}/src/platform/host/wait.cpp)
set(QEZ_HOST_DISPLAY_SOURCE ${QEZ_TOP}/src/platform/host/display.cpp)
set(QEZ_HOST_NOTIFY_SOURCES ${QEZ_TOP}/src/platform/host/notify.cpp
  ${QEZ_TOP}/src/platform/host/notify_none.cpp)
set(QEZ_SEAM_SOURCES ${QEZ_MAIN_SOURCE} ${QEZ_HOST_MAIN_SOURCE} ${QEZ_HOST_DOS_VERSION_SOURCE} ${QEZ_HOST_WAIT_SOURCE}
  ${QEZ_HOST_DISPLAY_SOURCE} ${QEZ_HOST_NOTIFY_SOURCES})

# The .cpp files of the given folders, seams left out, into the variable out.
function(qez_sources_of out)
  set(found)
  foreach(dir ${ARGN})
    file(GLOB dir_sources CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(APPEND found ${dir_sources})
  endforeach()
  list(REMOVE_ITEM found ${QEZ_SEAM_SOURCES})
  set(${out} ${found} PARENT_SCOPE)
endfunction()

set(layer_dirs)
foreach(layer ${QEZ_CORE_LAYERS})
  list(APPEND layer_dirs ${QEZ_TOP}/src/${layer})
endforeach()
qez_sources_of(QEZ_CORE_SOURCES ${layer_dirs})
# What each build chooses for itself, beside the core's layers
# (QEZ_DOS_CHOSEN_SOURCES, QEZ_HOST_CHOSEN_SOURCES): the CRC-32 update (one
# 1 KB table on DOS, whose data segment has no room for more; sliced tables
# on the host, with carry-less folding of long runs on x86), how the end of
# a module file that is no MZ file is found, and for the host the folder
# whose headers (bitword.h, decodewindow.h) set the bit input's width and
# the decoder's window (DOS's lie in src/platform/dos/include with its C
# headers).
set(QEZ_DOS_CHOSEN_SOURCES ${QEZ_TOP}/src/archive/crc/interleaved.cpp)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i.86)$")
  set(QEZ_HOST_CHOSEN_SOURCES ${QEZ_TOP}/src/archive/crc/sliced.cpp ${QEZ_TOP}/src/archive/crc/fold_clmul.cpp)
else()
  set(QEZ_HOST_CHOSEN_SOURCES ${QEZ_TOP}/src/archive/crc/sliced.cpp ${QEZ_TOP}/src/archive/crc/fold_none.cpp)
endif()
# The end of a module file that is no MZ file: an ELF file's extent on the
# host (the Linux module), none on DOS.
list(APPEND QEZ_DOS_CHOSEN_SOURCES ${QEZ_TOP}/src/archive/image/mz_only.cpp)
list(APPEND QEZ_HOST_CHOSEN_SOURCES ${QEZ_TOP}/src/archive/image/elf.cpp)
set(QEZ_HOST_CORE_INCLUDE ${QEZ_TOP}/src/platform/host/include)

# The host stand-ins for the DOS services, the seams left out but the
# change queue, which every host program takes as the build chooses it.
qez_sources_of(QEZ_HOST_SOURCES ${QEZ_TOP}/src/platform/host)
option(QEZ_HOST_INOTIFY "Keep the host's directory knowledge current with inotify" ON)
if(QEZ_HOST_INOTIFY)
  list(APPEND QEZ_HOST_SOURCES ${QEZ_TOP}/src/platform/host/notify.cpp)
else()
  list(APPEND QEZ_HOST_SOURCES ${QEZ_TOP}/src/platform/host/notify_none.cpp)
endif()
