# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix threads) against the Qt,
# SQLite, QCustomPlot and GoogleTest that scripts/windows.sh builds into its cache:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/windows-toolchain.cmake
# The prefix comes from WOLKENBUCH_WINDOWS_PREFIX (cache or environment variable); without it
# the toolchain scripts/windows.sh finished last is taken.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(WOLKENBUCH_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${WOLKENBUCH_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${WOLKENBUCH_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${WOLKENBUCH_MINGW_TRIPLE}-windres)

if(NOT WOLKENBUCH_WINDOWS_PREFIX)
  if(DEFINED ENV{WOLKENBUCH_WINDOWS_PREFIX})
    set(WOLKENBUCH_WINDOWS_PREFIX "$ENV{WOLKENBUCH_WINDOWS_PREFIX}")
  else()
    if(DEFINED ENV{WOLKENBUCH_WINDOWS_CACHE})
      set(_wolkenbuchCache "$ENV{WOLKENBUCH_WINDOWS_CACHE}")
    elseif(DEFINED ENV{XDG_CACHE_HOME})
      set(_wolkenbuchCache "$ENV{XDG_CACHE_HOME}/wolkenbuch-windows")
    else()
      set(_wolkenbuchCache "$ENV{HOME}/.cache/wolkenbuch-windows")
    endif()
    # "current" is set only once a toolchain is complete.
    if(EXISTS "${_wolkenbuchCache}/current/complete")
      get_filename_component(WOLKENBUCH_WINDOWS_PREFIX "${_wolkenbuchCache}/current/prefix" REALPATH)
    endif()
  endif()
  set(WOLKENBUCH_WINDOWS_PREFIX "${WOLKENBUCH_WINDOWS_PREFIX}" CACHE PATH
      "Prefix of Qt and the other libraries built for Windows")
endif()
if(NOT IS_DIRECTORY "${WOLKENBUCH_WINDOWS_PREFIX}")
  message(FATAL_ERROR "No Windows toolchain prefix (WOLKENBUCH_WINDOWS_PREFIX); "
                      "build one with: scripts/windows.sh toolchain")
endif()
# try_compile projects read this file again and need the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES WOLKENBUCH_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH "${WOLKENBUCH_WINDOWS_PREFIX}" /usr/${WOLKENBUCH_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# moc, rcc and uic are Debian's own, of the same Qt version.
set(QT_HOST_PATH /usr CACHE PATH "Qt for the build machine")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH
    "CMake packages of Qt for the build machine")
