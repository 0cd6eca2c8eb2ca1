# Compiles through ccache when it is there (scripts/install-deps.sh installs it): CI builds every
# preset from a fresh clone after each change, and most of what it compiles is unchanged. Paths are
# hashed relative to the source folder, so a clone in another folder finds the same entries.
find_program(WX_CCACHE ccache)
if(WX_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(wx_ccache_launcher
      ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1 ${WX_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${wx_ccache_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${wx_ccache_launcher})
endif()
