# Cross build for 64-bit Windows with Debian's MinGW-w64 (the POSIX thread model,
# which std::thread and Qt need).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZELMAR_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER   ${ZELMAR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZELMAR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${ZELMAR_MINGW_TRIPLE}-windres)
set(CMAKE_AR           /usr/bin/${ZELMAR_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB       /usr/bin/${ZELMAR_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

# Libraries and headers come from the MinGW sysroot and from the prefixes we build
# (ZELMAR_WIN_PREFIX: Qt, libzip, SQLite); programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${ZELMAR_MINGW_TRIPLE} ${ZELMAR_WIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs built here run through Wine: tests (CTest) and build-time generators.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR AND NOT ZELMAR_WIN_NO_EMULATOR AND EXISTS /usr/lib/wine/wine64)
    set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
endif()
