# What the cross build for Windows takes from the build machine instead of the mingw sysroot.
#
# Boost's Asio and Beast are header-only and work with mingw-w64, but Debian installs the headers
# only in /usr/include. That folder must not join the cross compiler's include path (its glibc
# headers would shadow mingw's), so a folder of the build tree holds just a link to the boost
# folder, and FindBoost is pointed at it. Imported targets' include folders are system ones.
set(WX_BOOST_HEADERS /usr/include/boost CACHE PATH "Boost's header folder on the build machine")
if(NOT EXISTS ${WX_BOOST_HEADERS}/version.hpp)
  message(FATAL_ERROR "No Boost headers in ${WX_BOOST_HEADERS}: install Debian's libboost1.81-dev "
                      "(scripts/install-deps.sh build)")
endif()
set(WX_BOOST_INCLUDE ${CMAKE_BINARY_DIR}/boost-include)
file(MAKE_DIRECTORY ${WX_BOOST_INCLUDE})
file(CREATE_LINK ${WX_BOOST_HEADERS} ${WX_BOOST_INCLUDE}/boost SYMBOLIC)
set(Boost_INCLUDE_DIR ${WX_BOOST_INCLUDE} CACHE PATH "" FORCE)
set(Boost_NO_BOOST_CMAKE ON)
set(Boost_NO_SYSTEM_PATHS ON)

# Test programs run under wine, where the build machine's root folder is drive Z:. Paths of the
# build tree compiled into tests carry that drive, so that they stay right when a test changes
# to a folder on another drive (wine's temporary folder is on C:).
set(WX_TEST_PATH_PREFIX "Z:")
