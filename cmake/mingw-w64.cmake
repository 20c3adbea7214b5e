# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (packages
# g++-mingw-w64-x86-64-win32 and binutils-mingw-w64-x86-64).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

foreach(tool IN ITEMS g++ gcc windres)
  find_program(found_${tool} x86_64-w64-mingw32-${tool})
  if(NOT found_${tool})
    message(FATAL_ERROR "x86_64-w64-mingw32-${tool} not found: install Debian's "
                        "g++-mingw-w64-x86-64-win32 and binutils-mingw-w64-x86-64")
  endif()
endforeach()
set(CMAKE_CXX_COMPILER ${found_g++})
set(CMAKE_C_COMPILER ${found_gcc})
set(CMAKE_RC_COMPILER ${found_windres})

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
