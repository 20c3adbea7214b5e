# Optional Authenticode signing of the starter, with osslsigncode.
#
# Off unless a certificate is named: ZARN_SIGN_PKCS12, or ZARN_SIGN_CERT with
# ZARN_SIGN_KEY; optionally ZARN_SIGN_PASSWORD_FILE and ZARN_SIGN_TIMESTAMP_URL.
# Each is a cache variable whose default comes from the environment variable
# of the same name at the first configure. The password itself is read at
# build time only, from ZARN_SIGN_PASSWORD_FILE or else the environment
# variable ZARN_SIGN_PASSWORD, and reaches openssl and osslsigncode on their
# standard input: it never appears on a command line, in the cache or in a
# file here.
#
# When on, the linked image is renamed zarn_starter.unsigned.exe and a signed
# copy becomes zarn_starter.exe; a failed signing leaves no zarn_starter.exe.
#
# The root CMakeLists.txt includes this file to set up the step, and the step
# runs this same file with `cmake -P` to do the signing.

if(NOT CMAKE_SCRIPT_MODE_FILE)
  if(DEFINED CACHE{ZARN_SIGN_PASSWORD})
    unset(ZARN_SIGN_PASSWORD CACHE)
    message(FATAL_ERROR "ZARN_SIGN_PASSWORD is not a cache variable: the cache is a plain file. "
                        "Set it in the environment of the build, or name a file in ZARN_SIGN_PASSWORD_FILE.")
  endif()
  foreach(name IN ITEMS PKCS12 CERT KEY PASSWORD_FILE)
    set(ZARN_SIGN_${name} "$ENV{ZARN_SIGN_${name}}" CACHE FILEPATH "Starter signing: see README")
  endforeach()
  set(ZARN_SIGN_TIMESTAMP_URL "$ENV{ZARN_SIGN_TIMESTAMP_URL}" CACHE STRING "Starter signing: time-stamp server (RFC 3161)")

  # Changed settings must relink, so that the signing step runs again.
  set(settings "${ZARN_SIGN_PKCS12}|${ZARN_SIGN_CERT}|${ZARN_SIGN_KEY}|${ZARN_SIGN_PASSWORD_FILE}|${ZARN_SIGN_TIMESTAMP_URL}")
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/signing-settings.txt CONTENT "${settings}\n" @ONLY)
  set_property(TARGET zarn_starter APPEND PROPERTY LINK_DEPENDS ${CMAKE_BINARY_DIR}/signing-settings.txt)

  if(NOT ZARN_SIGN_PKCS12 AND NOT ZARN_SIGN_CERT AND NOT ZARN_SIGN_KEY)
    file(REMOVE ${CMAKE_BINARY_DIR}/zarn_starter.unsigned.exe)
    return()
  endif()
  if(ZARN_SIGN_PKCS12 AND (ZARN_SIGN_CERT OR ZARN_SIGN_KEY))
    message(FATAL_ERROR "Starter signing: set ZARN_SIGN_PKCS12, or ZARN_SIGN_CERT and ZARN_SIGN_KEY, not both.")
  endif()
  if(NOT ZARN_SIGN_PKCS12 AND NOT (ZARN_SIGN_CERT AND ZARN_SIGN_KEY))
    message(FATAL_ERROR "Starter signing: ZARN_SIGN_CERT and ZARN_SIGN_KEY go together.")
  endif()
  find_program(OSSLSIGNCODE osslsigncode)
  find_program(OPENSSL openssl)
  if(NOT OSSLSIGNCODE OR NOT OPENSSL)
    message(FATAL_ERROR "Starter signing needs Debian's osslsigncode and openssl packages (tools/install-deps).")
  endif()
  add_custom_command(TARGET zarn_starter POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DSTARTER=$<TARGET_FILE:zarn_starter>
            -DPKCS12=${ZARN_SIGN_PKCS12} -DCERT=${ZARN_SIGN_CERT} -DKEY=${ZARN_SIGN_KEY}
            -DPASSWORD_FILE=${ZARN_SIGN_PASSWORD_FILE} -DTIMESTAMP_URL=${ZARN_SIGN_TIMESTAMP_URL}
            -DOSSLSIGNCODE=${OSSLSIGNCODE} -DOPENSSL=${OPENSSL} -P ${CMAKE_CURRENT_LIST_FILE}
    VERBATIM)
  return()
endif()

# ---- Build time: sign STARTER. ----

cmake_minimum_required(VERSION 3.20)
get_filename_component(folder ${STARTER} DIRECTORY)
get_filename_component(stem ${STARTER} NAME_WE)
set(unsigned ${folder}/${stem}.unsigned.exe)
set(partial ${folder}/${stem}.signing.tmp)

function(fail text)
  file(REMOVE ${partial})
  message(FATAL_ERROR "Signing ${stem}.exe failed: ${text}")
endfunction()

# The first line of a tool's complaint is the useful one.
function(first_line text out)
  string(REGEX MATCH "[^\n]+" line "${text}")
  set(${out} "${line}" PARENT_SCOPE)
endfunction()

# From here until the signed file is renamed in there is no STARTER, so a
# failure leaves none behind with any generator (make would delete it, Ninja
# would not), and the next build links and signs again.
file(RENAME ${STARTER} ${unsigned})
file(REMOVE ${partial})

if(PKCS12)
  set(keys_in ${PKCS12})
  set(certificate_in ${PKCS12})
  set(credentials -pkcs12 ${PKCS12})
else()
  set(keys_in ${KEY})
  set(certificate_in ${CERT})
  set(credentials -certs ${CERT} -key ${KEY})
endif()
foreach(name IN ITEMS PKCS12 CERT KEY PASSWORD_FILE)
  if(${name} AND (NOT EXISTS "${${name}}" OR IS_DIRECTORY "${${name}}"))
    fail("ZARN_SIGN_${name}: no such file: ${${name}}")
  endif()
endforeach()

# The password goes to each tool on stdin, from the file or the environment.
set(feed)
set(passin -passin pass:)
set(readpass)
if(PASSWORD_FILE)
  set(feed COMMAND cat ${PASSWORD_FILE})
elseif(NOT "$ENV{ZARN_SIGN_PASSWORD}" STREQUAL "")
  set(feed COMMAND printenv ZARN_SIGN_PASSWORD)
endif()
if(feed)
  set(passin -passin stdin)
  set(readpass -readpass -)
endif()

# The certificate: validity, purpose and public key, in one openssl run.
set(describe x509 -noout -checkend 0 -enddate -ext extendedKeyUsage -pubkey)
if(PKCS12)
  execute_process(${feed} COMMAND ${OPENSSL} pkcs12 -in ${PKCS12} -nokeys -clcerts ${passin}
                  COMMAND ${OPENSSL} ${describe}
                  OUTPUT_VARIABLE certificate ERROR_VARIABLE errors RESULTS_VARIABLE results)
  list(GET results -2 opened)
  if(NOT opened EQUAL 0)
    first_line("${errors}" why)
    fail("cannot open ${PKCS12}: wrong password, or not a PKCS#12 file (${why})")
  endif()
else()
  execute_process(COMMAND ${OPENSSL} ${describe} -in ${CERT}
                  OUTPUT_VARIABLE certificate ERROR_VARIABLE errors)
endif()
if(NOT certificate MATCHES "Certificate will")
  first_line("${errors}" why)
  fail("no certificate found in ${certificate_in} (${why})")
endif()
if(certificate MATCHES "Certificate will expire")
  string(REGEX MATCH "notAfter=[^\n]*" end "${certificate}")
  fail("the certificate in ${certificate_in} has expired (${end})")
endif()
if(NOT certificate MATCHES "Extended Key Usage:[^\n]*\n[^\n]*Code Signing")
  fail("the certificate in ${certificate_in} is not for code signing (its extended key usage lacks Code Signing)")
endif()
string(REGEX MATCH "-----BEGIN PUBLIC KEY-----[^-]*-----END PUBLIC KEY-----" certificate_key "${certificate}")

# The private key's public half, to match it against the certificate.
if(PKCS12)
  execute_process(${feed} COMMAND ${OPENSSL} pkcs12 -in ${PKCS12} -nocerts -nodes ${passin}
                  COMMAND ${OPENSSL} pkey -pubout
                  OUTPUT_VARIABLE key ERROR_VARIABLE errors RESULTS_VARIABLE results)
else()
  execute_process(${feed} COMMAND ${OPENSSL} pkey -in ${KEY} ${passin} -pubout
                  OUTPUT_VARIABLE key ERROR_VARIABLE errors RESULTS_VARIABLE results)
endif()
list(GET results -1 read)
if(NOT read EQUAL 0)
  first_line("${errors}" why)
  fail("cannot read the private key in ${keys_in}: wrong or missing password, or not a key (${why})")
endif()
string(REGEX MATCH "-----BEGIN PUBLIC KEY-----[^-]*-----END PUBLIC KEY-----" key "${key}")
if(NOT key OR NOT key STREQUAL certificate_key)
  fail("the private key in ${keys_in} does not match the certificate in ${certificate_in}")
endif()

set(timestamp)
if(TIMESTAMP_URL)
  set(timestamp -ts ${TIMESTAMP_URL})
endif()
execute_process(${feed} COMMAND ${OSSLSIGNCODE} sign ${credentials} ${readpass}
                -h sha256 -n "Varnok Zarn PC port" ${timestamp} -in ${unsigned} -out ${partial}
                OUTPUT_VARIABLE output ERROR_VARIABLE output RESULTS_VARIABLE results)
list(GET results -1 signed)
if(NOT signed EQUAL 0)
  fail("osslsigncode could not sign ${unsigned}:\n${output}")
endif()
file(RENAME ${partial} ${STARTER})
message(STATUS "Signed ${STARTER} with the certificate in ${certificate_in}")
