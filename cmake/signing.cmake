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
  include(${CMAKE_CURRENT_LIST_DIR}/signing-settings.cmake)
  add_dependencies(zarn_starter zarn_signing_check)

  # Changed settings must relink, so that the signing step runs again.
  set(settings "${ZARN_SIGN_PKCS12}|${ZARN_SIGN_CERT}|${ZARN_SIGN_KEY}|${ZARN_SIGN_PASSWORD_FILE}|${ZARN_SIGN_TIMESTAMP_URL}")
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/signing-settings.txt CONTENT "${settings}\n" @ONLY)
  set_property(TARGET zarn_starter APPEND PROPERTY LINK_DEPENDS ${CMAKE_BINARY_DIR}/signing-settings.txt)

  if(NOT ZARN_SIGN_PKCS12 AND NOT ZARN_SIGN_CERT AND NOT ZARN_SIGN_KEY)
    file(REMOVE ${CMAKE_BINARY_DIR}/zarn_starter.unsigned.exe)
    return()
  endif()
  # signing-settings.cmake has made sure of one kind of material.
  find_program(OSSLSIGNCODE osslsigncode)
  find_program(OPENSSL openssl)
  if(NOT OSSLSIGNCODE OR NOT OPENSSL)
    message(FATAL_ERROR "Starter signing needs Debian's osslsigncode and openssl packages (tools/install-deps --build).")
  endif()
  # A changed certificate, key or password file signs again. A file that is
  # missing now is reported by the signing step instead.
  foreach(name IN ITEMS PKCS12 CERT KEY PASSWORD_FILE)
    if(ZARN_SIGN_${name} AND EXISTS "${ZARN_SIGN_${name}}" AND NOT IS_DIRECTORY "${ZARN_SIGN_${name}}")
      set_property(TARGET zarn_starter APPEND PROPERTY LINK_DEPENDS ${ZARN_SIGN_${name}})
    endif()
  endforeach()
  string(REGEX REPLACE "[ \t\n;]+" " " timestamp_urls "${ZARN_SIGN_TIMESTAMP_URL}")
  string(STRIP "${timestamp_urls}" timestamp_urls)
  if(timestamp_urls STREQUAL "")
    message(WARNING "Starter signing: no time-stamp server in ZARN_SIGN_TIMESTAMP_URL, so the signature "
                    "stops being valid when the certificate expires. Name one or more RFC 3161 servers.")
  endif()
  add_custom_command(TARGET zarn_starter POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DSTARTER=$<TARGET_FILE:zarn_starter>
            -DPKCS12=${ZARN_SIGN_PKCS12} -DCERT=${ZARN_SIGN_CERT} -DKEY=${ZARN_SIGN_KEY}
            -DPASSWORD_FILE=${ZARN_SIGN_PASSWORD_FILE} "-DTIMESTAMP_URLS=${timestamp_urls}"
            -DOSSLSIGNCODE=${OSSLSIGNCODE} -DOPENSSL=${OPENSSL} -P ${CMAKE_CURRENT_LIST_FILE}
    VERBATIM)
  return()
endif()

# ---- Build time: sign STARTER. ----

cmake_minimum_required(VERSION 3.25)
get_filename_component(folder ${STARTER} DIRECTORY)
get_filename_component(stem ${STARTER} NAME_WE)
set(unsigned ${folder}/${stem}.unsigned.exe)
set(partial ${folder}/${stem}.signing.tmp)
set(chain ${folder}/${stem}.chain.pem)

function(fail text)
  file(REMOVE ${partial} ${chain})
  message(FATAL_ERROR "Signing ${stem}.exe failed: ${text}")
endfunction()

# What openssl says went wrong: its first line, and the reason of the first
# error in its queue ("unsupported: ... Algorithm (RC2-40-CBC : 0) ...").
function(openssl_reason text out)
  string(REGEX MATCH "[^\n]+" line "${text}")
  if(text MATCHES ":error:[0-9A-F]+:[^:\n]*:[^:\n]*:([^:\n]*):[^:\n]*:[0-9]+:([^\n]*)")
    string(APPEND line "; ${CMAKE_MATCH_1}: ${CMAKE_MATCH_2}")
  endif()
  set(${out} "${line}" PARENT_SCOPE)
endfunction()

# From here until the signed file is renamed in there is no STARTER, so a
# failure leaves none behind with any generator (make would delete it, Ninja
# would not), and the next build links and signs again.
file(RENAME ${STARTER} ${unsigned})
file(REMOVE ${partial} ${chain})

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
# osslsigncode reads it from /dev/stdin: before 2.8 it took `-readpass -`
# for a file named "-".
set(feed)
set(passin -passin pass:)
set(readpass)
if(PASSWORD_FILE)
  set(feed INPUT_FILE ${PASSWORD_FILE})
elseif(NOT "$ENV{ZARN_SIGN_PASSWORD}" STREQUAL "")
  set(feed COMMAND printenv ZARN_SIGN_PASSWORD)
endif()
if(feed)
  set(passin -passin stdin)
  set(readpass -readpass /dev/stdin)
endif()

# The certificate: validity, purpose and public key, in one openssl run.
# openssl 3 reads a PKCS#12 file made with -legacy (RC2-40) only with its
# legacy provider, which osslsigncode loads by itself.
set(describe x509 -noout -dateopt iso_8601 -checkend 0 -startdate -enddate -ext extendedKeyUsage -pubkey)
set(legacy)
if(PKCS12)
  foreach(attempt IN ITEMS current legacy)
    execute_process(${feed} COMMAND ${OPENSSL} pkcs12 -in ${PKCS12} ${legacy} -nokeys -clcerts ${passin}
                    COMMAND ${OPENSSL} ${describe}
                    OUTPUT_VARIABLE certificate ERROR_VARIABLE errors RESULTS_VARIABLE results)
    list(GET results -2 opened)
    if(opened EQUAL 0 OR NOT errors MATCHES "unsupported" OR legacy)
      break()
    endif()
    set(legacy -legacy)
    set(first_errors "${errors}")
  endforeach()
  if(NOT opened EQUAL 0)
    if(legacy)
      openssl_reason("${first_errors}" why)
      fail("cannot open ${PKCS12}: openssl cannot read this legacy PKCS#12 file (${why}); "
           "export it again with a current openssl (openssl pkcs12 -export, without -legacy)")
    endif()
    openssl_reason("${errors}" why)
    fail("cannot open ${PKCS12}: wrong password, or not a PKCS#12 file (${why})")
  endif()
else()
  execute_process(COMMAND ${OPENSSL} ${describe} -in ${CERT}
                  OUTPUT_VARIABLE certificate ERROR_VARIABLE errors)
endif()
if(NOT certificate MATCHES "Certificate will")
  openssl_reason("${errors}" why)
  fail("no certificate found in ${certificate_in} (${why})")
endif()
if(certificate MATCHES "Certificate will expire")
  string(REGEX MATCH "notAfter=[^\n]*" end "${certificate}")
  fail("the certificate in ${certificate_in} has expired (${end})")
endif()
# Dates as 2026-12-21 00:33:40Z compare as text once the punctuation goes.
string(REGEX MATCH "notBefore=([^\n]*)" start "${certificate}")
string(REGEX REPLACE "[^0-9]" "" start_digits "${CMAKE_MATCH_1}")
# The time now, not SOURCE_DATE_EPOCH, which string(TIMESTAMP) would take.
set(source_date_epoch "$ENV{SOURCE_DATE_EPOCH}")
unset(ENV{SOURCE_DATE_EPOCH})
string(TIMESTAMP now "%Y%m%d%H%M%S" UTC)
if(NOT source_date_epoch STREQUAL "")
  set(ENV{SOURCE_DATE_EPOCH} "${source_date_epoch}")
endif()
if(NOT start_digits MATCHES "^[0-9]+$" OR start_digits STRGREATER now)
  fail("the certificate in ${certificate_in} is not valid yet (${start})")
endif()
if(NOT certificate MATCHES "Extended Key Usage:[^\n]*\n[^\n]*Code Signing")
  fail("the certificate in ${certificate_in} is not for code signing (its extended key usage lacks Code Signing)")
endif()
string(REGEX MATCH "-----BEGIN PUBLIC KEY-----[^-]*-----END PUBLIC KEY-----" certificate_key "${certificate}")

# The private key's public half, to match it against the certificate.
if(PKCS12)
  execute_process(${feed} COMMAND ${OPENSSL} pkcs12 -in ${PKCS12} ${legacy} -nocerts -nodes ${passin}
                  COMMAND ${OPENSSL} pkey -pubout
                  OUTPUT_VARIABLE key ERROR_VARIABLE errors RESULTS_VARIABLE results)
else()
  execute_process(${feed} COMMAND ${OPENSSL} pkey -in ${KEY} ${passin} -pubout
                  OUTPUT_VARIABLE key ERROR_VARIABLE errors RESULTS_VARIABLE results)
endif()
list(GET results -1 read)
if(NOT read EQUAL 0)
  openssl_reason("${errors}" why)
  fail("cannot read the private key in ${keys_in}: wrong or missing password, or not a key (${why})")
endif()
string(REGEX MATCH "-----BEGIN PUBLIC KEY-----[^-]*-----END PUBLIC KEY-----" key "${key}")
if(NOT key OR NOT key STREQUAL certificate_key)
  fail("the private key in ${keys_in} does not match the certificate in ${certificate_in}")
endif()

# Each time-stamp server in turn until one answers; none given, one
# attempt without.
separate_arguments(servers UNIX_COMMAND "${TIMESTAMP_URLS}")
if(NOT servers)
  set(servers none)
endif()
set(failures)
foreach(server IN LISTS servers)
  set(timestamp)
  if(NOT server STREQUAL "none")
    set(timestamp -ts ${server})
  endif()
  file(REMOVE ${partial})
  execute_process(${feed} COMMAND ${OSSLSIGNCODE} sign ${credentials} ${readpass}
                  -h sha256 -n "Varnok Zarn PC port" ${timestamp} -in ${unsigned} -out ${partial}
                  OUTPUT_VARIABLE output ERROR_VARIABLE output RESULTS_VARIABLE results)
  list(GET results -1 signed)
  if(signed EQUAL 0)
    break()
  endif()
  if(server STREQUAL "none")
    fail("osslsigncode could not sign ${unsigned}:\n${output}")
  endif()
  string(REGEX MATCH "[^\n]*(HTTP failure|timestamping failed)[^\n]*" why "${output}")
  list(APPEND failures "  ${server}: ${why}")
endforeach()
if(NOT signed EQUAL 0)
  list(JOIN failures "\n" failures)
  fail("no time-stamp server answered (ZARN_SIGN_TIMESTAMP_URL):\n${failures}\n"
       "Check the URLs and the network, or add another server.\nosslsigncode said:\n${output}")
endif()

# The signature must check out against the certificates given (and the
# system's CA list, for a chain that ends in a public root) before the file
# is the one to ship. The time stamp's own chain is the server's business.
if(PKCS12)
  execute_process(${feed} COMMAND ${OPENSSL} pkcs12 -in ${PKCS12} ${legacy} -nokeys ${passin}
                  OUTPUT_VARIABLE certificates ERROR_QUIET)
else()
  file(READ ${CERT} certificates)
endif()
# Debian's ca-certificates bundle, when installed.
set(system_bundle /etc/ssl/certs/ca-certificates.crt)
if(EXISTS ${system_bundle})
  file(READ ${system_bundle} system_certificates)
  string(APPEND certificates "\n${system_certificates}")
endif()
file(WRITE ${chain} "${certificates}")
execute_process(COMMAND ${OSSLSIGNCODE} verify -CAfile ${chain} -ignore-timestamp -in ${partial}
                OUTPUT_VARIABLE output ERROR_VARIABLE output RESULTS_VARIABLE results)
file(REMOVE ${chain})
if(NOT results EQUAL 0)
  fail("the signed file does not verify against the certificates in ${certificate_in}: the chain "
       "must lead to a root that is in that file or in the system's CA list (give your certificate "
       "first, then its intermediates, and your own root if it is not a public one).\n"
       "osslsigncode verify said:\n${output}")
endif()

execute_process(COMMAND chmod --reference=${unsigned} ${partial})
file(RENAME ${partial} ${STARTER})
message(STATUS "Signed ${STARTER} with the certificate in ${certificate_in}")
