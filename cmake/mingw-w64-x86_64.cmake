# Cross build for 64-bit Windows with Debian's mingw-w64 (the posix thread
# model, whose C++ runtime has std::thread and std::mutex). Every program is
# linked statically, so that it needs no DLL beside it.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MORVALIN_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MORVALIN_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MORVALIN_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MORVALIN_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MORVALIN_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
