# Cross-compiles for Windows with Debian's MinGW-w64 compilers: 32-bit
# (package g++-mingw-w64-i686) unless QUILBOR_MINGW_PROCESSOR says x86_64
# (package g++-mingw-w64-x86-64).
if(NOT QUILBOR_MINGW_PROCESSOR)
  set(QUILBOR_MINGW_PROCESSOR i686)
endif()
set(triple ${QUILBOR_MINGW_PROCESSOR}-w64-mingw32)

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${QUILBOR_MINGW_PROCESSOR})
# The compilers of POSIX threads: GoogleTest, for the unit tests, needs
# std::mutex. The program links their runtime in, as it does the rest.
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
