# Cross-compiling for 64-bit Windows with Debian's mingw-w64. The -posix compilers carry the
# winpthreads threading model, without which GCC 12's std::thread and std::mutex are missing.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(WX_MINGW_TRIPLE x86_64-w64-mingw32)
find_program(WX_MINGW_CXX ${WX_MINGW_TRIPLE}-g++-posix)
if(NOT WX_MINGW_CXX)
  message(FATAL_ERROR "${WX_MINGW_TRIPLE}-g++-posix not found: install Debian's mingw-w64 "
                      "(scripts/install-deps.sh windows)")
endif()
set(CMAKE_C_COMPILER ${WX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${WX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${WX_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${WX_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${WX_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

# Libraries and headers come from the mingw sysroot only, never from the build machine's
# /usr/include; programs (python3, the emulator) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${WX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ run-times go into each binary, so that the DLL and the programs need nothing
# but the system's own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs run under wine, through a wrapper that keeps wine's prefix inside the build
# folder and fixes the locale. Tests are listed when ctest runs, not when they are built, so that
# building needs no wine.
cmake_path(SET WX_WINE_RUN NORMALIZE ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
set(CMAKE_CROSSCOMPILING_EMULATOR ${WX_WINE_RUN} ${CMAKE_BINARY_DIR}/wineprefix)
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
