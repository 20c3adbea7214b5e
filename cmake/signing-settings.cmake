# The starter's signing settings (docs/building.md, Signing a release): cache variables whose
# defaults come from the environment variables of the same names. The
# password is never one of them: the cache is a plain file, so it is read at
# build time only, from ZARN_SIGN_PASSWORD_FILE or the environment variable
# ZARN_SIGN_PASSWORD.
#
# A tree is never left unsigned in silence by settings that came too late,
# nor signed by settings the person at it no longer has: each configure takes
# a setting the environment gives anew (ZARN_SIGN_TAKEN_* records what it
# took), and the zarn_signing_check target stops every build to which the
# environment brings settings this tree was not configured with, or lacks
# settings this tree took from it, saying how to take or clear them.
include_guard(GLOBAL)

if(DEFINED CACHE{ZARN_SIGN_PASSWORD})
  unset(ZARN_SIGN_PASSWORD CACHE)
  message(FATAL_ERROR "ZARN_SIGN_PASSWORD is not a cache variable: the cache is a plain file. "
                      "Set it in the environment of the build, or name a file in ZARN_SIGN_PASSWORD_FILE.")
endif()
# One kind of signing material: a PKCS#12 file, or a PEM certificate and its
# key. One kind brought by the environment in place of the other, which the
# tree took from the environment and the environment no longer holds,
# replaces it; any other mix is refused here, before anything is built.
function(zarn_signing_one_kind)
  set(pem)
  foreach(name IN ITEMS CERT KEY)
    if(NOT ZARN_SIGN_${name} STREQUAL "")
      list(APPEND pem ${name})
    endif()
  endforeach()
  if(NOT ZARN_SIGN_PKCS12 STREQUAL "" AND pem)
    set(new)
    set(old)
    foreach(name IN ITEMS PKCS12 ${pem})
      if("$ENV{ZARN_SIGN_${name}}" STREQUAL "" AND "${ZARN_SIGN_${name}}" STREQUAL "${ZARN_SIGN_TAKEN_${name}}")
        list(APPEND old ${name})
      else()
        list(APPEND new ${name})
      endif()
    endforeach()
    if(new AND old AND (new STREQUAL "PKCS12" OR old STREQUAL "PKCS12"))
      foreach(name IN LISTS old)
        set_property(CACHE ZARN_SIGN_${name} PROPERTY VALUE "")
        set_property(CACHE ZARN_SIGN_TAKEN_${name} PROPERTY VALUE "")
      endforeach()
      list(TRANSFORM new PREPEND ZARN_SIGN_)
      list(TRANSFORM old PREPEND ZARN_SIGN_)
      list(JOIN new " and " new)
      list(JOIN old " and " old)
      message(STATUS "Starter signing: ${new} in place of ${old}: taken from the environment before, "
                     "no longer there")
      return()
    endif()
    set(found)
    set(clear)
    foreach(name IN ITEMS PKCS12 ${pem})
      set(from "the build folder")
      if(NOT "$ENV{ZARN_SIGN_${name}}" STREQUAL "")
        set(from "the environment")
      endif()
      string(APPEND found "\n  ZARN_SIGN_${name} is \"${ZARN_SIGN_${name}}\" (from ${from})")
      string(APPEND clear " -DZARN_SIGN_${name}=")
    endforeach()
    message(FATAL_ERROR "Starter signing: ${CMAKE_BINARY_DIR} would sign with both a PKCS#12 file and a PEM "
                        "certificate:${found}\nKeep one kind: unset the other's environment variables and "
                        "clear it here, with -DZARN_SIGN_PKCS12= or -DZARN_SIGN_CERT= -DZARN_SIGN_KEY= "
                        "(cmake${clear} ${CMAKE_BINARY_DIR} clears both).")
  endif()
  if(ZARN_SIGN_PKCS12 STREQUAL "" AND pem AND NOT pem STREQUAL "CERT;KEY")
    message(FATAL_ERROR "Starter signing: ZARN_SIGN_CERT and ZARN_SIGN_KEY go together; ${CMAKE_BINARY_DIR} "
                        "has ZARN_SIGN_${pem} only.")
  endif()
endfunction()

set(ZARN_SIGN_SETTINGS)
foreach(name IN ITEMS PKCS12 CERT KEY PASSWORD_FILE TIMESTAMP_URL)
  set(variable ZARN_SIGN_${name})
  set(type FILEPATH)
  set(help "Starter signing: see docs/building.md")
  if(name STREQUAL "TIMESTAMP_URL")
    set(type STRING)
    set(help "Starter signing: RFC 3161 time-stamp servers, tried in order (separated by spaces or semicolons)")
  endif()
  set(environment "$ENV{${variable}}")
  # A list of servers compares by its servers, whatever separates them.
  string(REGEX REPLACE "[ \t\n;]+" " " given "${environment}")
  string(REGEX REPLACE "[ \t\n;]+" " " kept "${${variable}}")
  string(REGEX REPLACE "[ \t\n;]+" " " taken "${ZARN_SIGN_TAKEN_${name}}")
  if(NOT DEFINED CACHE{${variable}})
    set(${variable} "${environment}" CACHE ${type} "${help}")
    set(ZARN_SIGN_TAKEN_${name} "${environment}" CACHE INTERNAL "the value taken from the environment")
  elseif(NOT environment STREQUAL "" AND NOT given STREQUAL kept)
    # Taken when the tree's value is none, or one taken from the
    # environment before; a value given with -D is not overridden.
    if(kept STREQUAL "" OR kept STREQUAL taken)
      set(${variable} "${environment}" CACHE ${type} "${help}" FORCE)
      set(ZARN_SIGN_TAKEN_${name} "${environment}" CACHE INTERNAL "the value taken from the environment")
      message(STATUS "Starter signing: ${variable} taken from the environment: ${environment}")
    else()
      message(FATAL_ERROR "Starter signing: ${variable} is \"${${variable}}\" in ${CMAKE_BINARY_DIR} and "
                          "\"${environment}\" in the environment. Keep one: unset the environment "
                          "variable, or configure with -D${variable}=\"${environment}\".")
    endif()
  endif()
  list(APPEND ZARN_SIGN_SETTINGS ${variable})
endforeach()
zarn_signing_one_kind()
set(dropped)
foreach(variable IN LISTS ZARN_SIGN_SETTINGS)
  string(REPLACE "ZARN_SIGN_" "ZARN_SIGN_TAKEN_" taken ${variable})
  if("$ENV{${variable}}" STREQUAL "" AND NOT "${${variable}}" STREQUAL "" AND "${${variable}}" STREQUAL "${${taken}}")
    string(APPEND dropped "\n  ${variable}=\"${${variable}}\"")
  endif()
endforeach()
# Kept, since a configure that a build starts by itself must not turn
# signing off; the build stops on them instead (signing-check.cmake).
if(dropped)
  message(WARNING "Starter signing: ${CMAKE_BINARY_DIR} took these from the environment, which no longer "
                  "holds them:${dropped}\nBuilds stop until they are set again, or cleared with "
                  "cmake -U \"ZARN_SIGN_*\" ${CMAKE_BINARY_DIR}")
endif()

if(ZARN_SIGN_PKCS12)
  message(STATUS "Starter signing: on, with the certificate in ${ZARN_SIGN_PKCS12}")
elseif(ZARN_SIGN_CERT)
  message(STATUS "Starter signing: on, with the certificate in ${ZARN_SIGN_CERT}")
else()
  message(STATUS "Starter signing: off (no ZARN_SIGN_PKCS12 or ZARN_SIGN_CERT): zarn_starter.exe is not signed")
endif()

# At every build: the environment against this configuration. A failure
# removes this tree's starter, so that no unsigned one is left to ship.
set(check_arguments)
foreach(variable IN LISTS ZARN_SIGN_SETTINGS)
  string(REPLACE "ZARN_SIGN_" "ZARN_SIGN_TAKEN_" taken ${variable})
  foreach(name IN ITEMS ${variable} ${taken})
    string(REPLACE ";" " " value "${${name}}")
    list(APPEND check_arguments "-D${name}=${value}")
  endforeach()
endforeach()
set(starter_files)
if(WIN32)
  set(starter_files ${CMAKE_BINARY_DIR}/zarn_starter.exe ${CMAKE_BINARY_DIR}/zarn_starter.unsigned.exe)
endif()
add_custom_target(zarn_signing_check
  COMMAND ${CMAKE_COMMAND} ${check_arguments} -DTREE=${CMAKE_BINARY_DIR} "-DREMOVE=${starter_files}"
          -P ${CMAKE_CURRENT_LIST_DIR}/signing-check.cmake
  VERBATIM)
