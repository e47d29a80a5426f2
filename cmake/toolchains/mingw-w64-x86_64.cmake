# Cross build for 64-bit Windows with Debian's mingw-w64 (posix thread model, which std::thread needs).
# Programs are linked statically so that they run under Wine without the MinGW run-time DLLs, and
# ctest runs them through Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(BEXEL_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${BEXEL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BEXEL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${BEXEL_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${BEXEL_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(BEXEL_WINE NAMES wine wine64)
if(BEXEL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${BEXEL_WINE})
endif()
