# Finds Debian's 64-bit Wine and writes this build's wine-run wrapper, for
# the tests and benchmarks of a Windows tree.
find_program(WINE64 wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(WINE64 wine64)
find_program(WINESERVER wineserver64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(WINESERVER NAMES wineserver64 wineserver)
if(NOT WINE64 OR NOT WINESERVER)
  message(FATAL_ERROR "wine64 not found: the Windows tests run under it. Install Debian's wine64 package "
                      "(tools/install-deps), or configure with -DBUILD_TESTING=OFF to build the programs only")
endif()
set(WINE_ROOT ${CMAKE_BINARY_DIR}/wine)
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${CMAKE_BINARY_DIR}/wine-run
               @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
               GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Windows programs built here run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
