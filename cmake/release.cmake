# The release package: one zip of the programs a distributor ships or runs,
# with a short text, the tools' manuals and their SHA256SUMS, and a .sha256 of the zip beside it.
#
# Included last by the root CMakeLists.txt, once every program target exists.
# A Windows tree lists its programs in release-programs.txt. A host tree
# configured with ZARN_RELEASE=ON (the release preset) builds the Linux
# programs itself, the Windows ones in a nested tree (windows/), and packs
# them; `cmake --install` puts the same files in a prefix.

# The programs of this tree that go into the package, zarn_switch when it exists.
set(release_targets zarn_check)
if(WIN32)
  list(PREPEND release_targets zarn_starter)
endif()
if(TARGET zarn_switch)
  list(APPEND release_targets zarn_switch)
endif()
set(release_programs)
foreach(target IN LISTS release_targets)
  list(APPEND release_programs $<TARGET_FILE:${target}>)
endforeach()

if(WIN32)
  string(REPLACE ";" "\n" lines "${release_programs}")
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/release-programs.txt CONTENT "${lines}\n")
  return()
endif()

option(ZARN_RELEASE "Build the release package (the Windows programs in a nested tree)" OFF)
if(NOT ZARN_RELEASE)
  return()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/signing-settings.cmake)
find_program(ZARN_PYTHON python3)
if(NOT ZARN_PYTHON)
  message(FATAL_ERROR "The release package is written by python3: install Debian's python3 package "
                      "(tools/install-deps --build)")
endif()

# The package names the commit it is built from.
include(${CMAKE_CURRENT_LIST_DIR}/version.cmake)
if(ZARN_SOURCE_COMMIT STREQUAL "")
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/.git)
    message(FATAL_ERROR "The release package names the commit it is built from, and these sources have no "
                        "git history: give it, cmake --preset release -DZARN_SOURCE_COMMIT=<commit id> "
                        "(and SOURCE_DATE_EPOCH=<the commit's time> in the environment, for the same zip)")
  elseif(NOT ZARN_GIT)
    message(FATAL_ERROR "The release package names the commit it is built from, read with git: install "
                        "Debian's git package (tools/install-deps --build), or give it: "
                        "cmake --preset release -DZARN_SOURCE_COMMIT=<commit id>")
  endif()
endif()

set(package_name zarn_starter-${PROJECT_VERSION})
set(package_folder ${PROJECT_BINARY_DIR}/package)
set(package_script ${CMAKE_CURRENT_LIST_DIR}/package.cmake)

# Before anything is built, the previous package goes: a failed build must
# leave nothing that could be shipped by mistake. Then signing settings that
# reach the build but not the configuration stop it.
add_custom_target(release_forget
  COMMAND ${CMAKE_COMMAND} -DFORGET=ON -DNAME=${package_name} -DRELEASE_DIR=${PROJECT_BINARY_DIR}
          -DFOLDER=${package_folder} -P ${package_script}
  VERBATIM)
add_dependencies(zarn_signing_check release_forget)
foreach(target IN LISTS release_targets)
  add_dependencies(${target} release_forget)
endforeach()

# The Windows programs: the same sources, cross-compiled Release without
# tests, signed when signing is set up (the password stays in the
# environment, read at build time as always).
include(ExternalProject)
set(signing_cache)
foreach(name IN LISTS ZARN_SIGN_SETTINGS)
  # A list of time-stamp servers goes as one value, separated by spaces.
  string(REPLACE ";" " " value "${${name}}")
  list(APPEND signing_cache "-D${name}:STRING=${value}")
endforeach()
ExternalProject_Add(windows_programs
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${PROJECT_BINARY_DIR}/windows
  STAMP_DIR ${PROJECT_BINARY_DIR}/windows-stamps
  TMP_DIR ${PROJECT_BINARY_DIR}/windows-stamps
  CMAKE_ARGS --toolchain ${PROJECT_SOURCE_DIR}/cmake/mingw-w64.cmake
  CMAKE_CACHE_ARGS -DCMAKE_BUILD_TYPE:STRING=Release -DBUILD_TESTING:BOOL=OFF
                   -DZARN_SOURCE_COMMIT:STRING=${ZARN_SOURCE_COMMIT} ${signing_cache}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  USES_TERMINAL_BUILD ON)
add_dependencies(windows_programs release_forget zarn_signing_check)

string(REPLACE ";" "|" linux_programs "${release_programs}")
add_custom_target(release_package ALL
  COMMAND ${CMAKE_COMMAND}
          -DPYTHON=${ZARN_PYTHON}
          -DSOURCE=${PROJECT_SOURCE_DIR}
          "-DPROGRAMS=${linux_programs}"
          -DWINDOWS_PROGRAMS=${PROJECT_BINARY_DIR}/windows/release-programs.txt
          -DVERSION_FILE=${ZARN_VERSION_DIR}/version.txt
          -DNAME=${package_name}
          -DFOLDER=${package_folder}
          -DRELEASE_DIR=${PROJECT_BINARY_DIR}
          -P ${package_script}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/README.txt ${PROJECT_SOURCE_DIR}/docs/checker.md
          ${PROJECT_SOURCE_DIR}/docs/switch.md
  VERBATIM)
add_dependencies(release_package windows_programs zarn_version zarn_signing_check ${release_targets})

install(DIRECTORY ${package_folder}/${package_name}/ DESTINATION . USE_SOURCE_PERMISSIONS)
