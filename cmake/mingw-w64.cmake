# Cross-builds DupSweep for 64-bit Windows with Debian's mingw-w64 (the
# posix thread model, g++-mingw-w64-x86-64-posix):
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# The programs are linked statically, so each .exe runs on its own. Wine,
# when installed, runs the tests: CTest and the test discovery start every
# .exe through it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(DUPSWEEP_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${DUPSWEEP_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DUPSWEEP_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${DUPSWEEP_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${DUPSWEEP_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(DUPSWEEP_WINE NAMES wine wine64)
if(DUPSWEEP_WINE)
  # Wine's own diagnostics would mix with what the programs write.
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDEBUG=-all ${DUPSWEEP_WINE})
endif()
