# Build step of every tree (signing-settings.cmake): signing settings in the
# environment that TREE was not configured with stop the build, since the
# starter would otherwise come out unsigned, or signed with other material,
# in silence; so do settings TREE took from the environment that it no
# longer holds, since the person building may not mean to sign, or not with
# those (a stale time-stamp server, someone else's certificate). The
# ZARN_SIGN_* variables given are the tree's own, ZARN_SIGN_TAKEN_* what it
# took from the environment. Says whether the build signs; on a failure,
# removes the files in REMOVE.
cmake_minimum_required(VERSION 3.25)

function(normal value out)
  string(REGEX REPLACE "[ \t\n;]+" " " value "${value}")
  string(STRIP "${value}" value)
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

set(signs OFF)
if(NOT "${ZARN_SIGN_PKCS12}${ZARN_SIGN_CERT}${ZARN_SIGN_KEY}" STREQUAL "")
  set(signs ON)
endif()
set(late)
foreach(name IN ITEMS PKCS12 CERT KEY PASSWORD_FILE TIMESTAMP_URL)
  normal("$ENV{ZARN_SIGN_${name}}" environment)
  normal("${ZARN_SIGN_${name}}" configured)
  if(NOT environment STREQUAL "" AND NOT environment STREQUAL configured)
    if(configured STREQUAL "")
      set(configured "nothing")
    else()
      set(configured "\"${configured}\"")
    endif()
    string(APPEND late "\n  ZARN_SIGN_${name} is \"${environment}\" in the environment, ${configured} in the build folder")
  endif()
endforeach()
set(dropped)
foreach(name IN ITEMS PKCS12 CERT KEY PASSWORD_FILE TIMESTAMP_URL)
  normal("$ENV{ZARN_SIGN_${name}}" environment)
  normal("${ZARN_SIGN_${name}}" configured)
  normal("${ZARN_SIGN_TAKEN_${name}}" taken)
  if(environment STREQUAL "" AND NOT configured STREQUAL "" AND configured STREQUAL taken)
    string(APPEND dropped "\n  ZARN_SIGN_${name}=\"${configured}\"")
  endif()
endforeach()
if(NOT signs AND NOT "$ENV{ZARN_SIGN_PASSWORD}" STREQUAL "")
  string(APPEND late "\n  ZARN_SIGN_PASSWORD is set in the environment, but the build folder names no certificate")
endif()

if(late)
  if(REMOVE)
    file(REMOVE ${REMOVE})
  endif()
  message(FATAL_ERROR "Starter signing: the environment holds signing settings that ${TREE} was not "
                      "configured with, so the starter would not be signed as they ask:${late}\n"
                      "Configure that folder again, which takes them from the environment "
                      "(cmake ${TREE}, or cmake --preset NAME, or cmake --workflow --preset NAME), "
                      "then build; or unset them to build as configured.")
endif()
if(dropped)
  if(REMOVE)
    file(REMOVE ${REMOVE})
  endif()
  message(FATAL_ERROR "Starter signing: ${TREE} was configured with signing settings from the environment "
                      "that the environment no longer holds:${dropped}\n"
                      "To build without them, clear them (the next build is then unsigned, unless the "
                      "environment names a certificate):\n"
                      "  cmake -U \"ZARN_SIGN_*\" ${TREE}\n"
                      "To sign with them, set them in the environment again.")
endif()
if(ZARN_SIGN_PKCS12)
  message(STATUS "Starter signing: on, with the certificate in ${ZARN_SIGN_PKCS12}")
elseif(signs)
  message(STATUS "Starter signing: on, with the certificate in ${ZARN_SIGN_CERT}")
else()
  message(STATUS "Starter signing: off (no ZARN_SIGN_PKCS12 or ZARN_SIGN_CERT): zarn_starter.exe is not signed")
endif()
