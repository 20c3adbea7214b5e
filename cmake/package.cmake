# Build step of the release package (see release.cmake): copies the programs,
# the distributors' text and the tools' manuals into FOLDER/NAME with fixed permissions, writes
# SHA256SUMS, and zips them into RELEASE_DIR with fixed times and order, so
# that two builds of one commit give the same bytes. The zip's name, the
# text and SHA256SUMS say the version, the commit (VERSION_FILE) and whether
# the starter is signed. With FORGET, removes every package instead.
cmake_minimum_required(VERSION 3.25)

if(FORGET)
  file(GLOB packages ${RELEASE_DIR}/${NAME}-*.zip ${RELEASE_DIR}/${NAME}-*.zip.sha256 ${RELEASE_DIR}/${NAME}-*.partial)
  if(packages)
    file(REMOVE ${packages})
  endif()
  file(REMOVE_RECURSE ${FOLDER})
  return()
endif()

file(STRINGS ${WINDOWS_PROGRAMS} windows_programs)
string(REPLACE "|" ";" programs "${PROGRAMS}")
list(APPEND programs ${windows_programs})

set(content ${FOLDER}/${NAME})
file(REMOVE_RECURSE ${FOLDER})
file(MAKE_DIRECTORY ${content})
foreach(program IN LISTS programs)
  if(NOT EXISTS ${program})
    message(FATAL_ERROR "Release package: ${program} was not built")
  endif()
  file(COPY ${program} DESTINATION ${content} FILE_PERMISSIONS
       OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()

# What this package is. A given commit is used as it is; git's is shortened
# to the 12 digits that name it in the zip.
file(STRINGS ${VERSION_FILE} version_lines)
list(GET version_lines 0 VERSION)
list(GET version_lines 1 COMMIT)
if(COMMIT STREQUAL "unknown")
  message(FATAL_ERROR "Release package: the commit of these sources is unknown (git could not tell it). "
                      "Give it: cmake --preset release -DZARN_SOURCE_COMMIT=<commit id>")
endif()
set(short_commit ${COMMIT})
if(COMMIT MATCHES "^([0-9a-f]+)(.*)$")
  string(LENGTH "${CMAKE_MATCH_1}" digits)
  if(digits EQUAL 40)
    string(SUBSTRING ${COMMIT} 0 12 short_commit)
    string(APPEND short_commit "${CMAKE_MATCH_2}")
  endif()
endif()

# Signed is what the starter's file is: its certificate table (the PE32+
# optional header's fifth data directory) is not empty.
set(starter ${programs})
list(FILTER starter INCLUDE REGEX "/zarn_starter\\.exe$")
file(READ ${starter} offset OFFSET 60 LIMIT 4 HEX)
string(REGEX REPLACE "(..)(..)(..)(..)" "0x\\4\\3\\2\\1" offset "${offset}")
math(EXPR table "${offset} + 24 + 112 + 4 * 8 + 4")
file(READ ${starter} table_size OFFSET ${table} LIMIT 4 HEX)
if(table_size STREQUAL "00000000")
  set(signature "not signed")
  set(signed unsigned)
else()
  set(signature "signed (Authenticode, SHA-256)")
  set(signed signed)
endif()
# The Linux zarn_check's table of a fresh Windows' DLLs is made from
# lists whose licence asks that its notice come with every copy.
file(READ ${SOURCE}/platform/dll_lists/LICENSE dll_lists_licence)
string(STRIP "${dll_lists_licence}" dll_lists_licence)
configure_file(${SOURCE}/packaging/README.txt ${content}/README.txt @ONLY)
file(CHMOD ${content}/README.txt PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# The tools' manuals, as they are in the sources (Markdown reads as text),
# named after their programs.
foreach(manual IN ITEMS checker:zarn_check switch:zarn_switch)
  string(REPLACE ":" ";" manual ${manual})
  list(GET manual 0 page)
  list(GET manual 1 program)
  configure_file(${SOURCE}/docs/${page}.md ${content}/${program}.txt COPYONLY)
  file(CHMOD ${content}/${program}.txt PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()

file(GLOB names RELATIVE ${content} ${content}/*)
list(SORT names)
set(sums "# ${NAME}, commit ${COMMIT}, zarn_starter.exe ${signature}\n")
foreach(name IN LISTS names)
  file(SHA256 ${content}/${name} hash)
  string(APPEND sums "${hash}  ${name}\n")
endforeach()
file(WRITE ${content}/SHA256SUMS "${sums}")
file(CHMOD ${content}/SHA256SUMS PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The time every entry carries: SOURCE_DATE_EPOCH when the caller sets one,
# else the commit's time, else a fixed one (sources without their history).
set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(epoch STREQUAL "" AND EXISTS ${SOURCE}/.git)
  find_program(GIT git)
  if(GIT)
    execute_process(COMMAND ${GIT} -C ${SOURCE} log -1 --format=%ct
                    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
endif()
if(NOT epoch MATCHES "^[0-9]+$")
  set(epoch 946684800)  # 2000-01-01 00:00 UTC
endif()

list(APPEND names SHA256SUMS)
list(SORT names)
list(TRANSFORM names PREPEND ${NAME}/)
set(ZIP ${RELEASE_DIR}/${NAME}-${short_commit}-${signed}.zip)
execute_process(COMMAND ${PYTHON} ${SOURCE}/packaging/make_zip.py ${ZIP}.partial ${epoch} ${FOLDER} ${names}
                RESULT_VARIABLE zipped)
if(NOT zipped EQUAL 0)
  file(REMOVE ${ZIP}.partial)
  message(FATAL_ERROR "Release package: writing ${ZIP} failed")
endif()
file(SHA256 ${ZIP}.partial hash)
get_filename_component(zip_name ${ZIP} NAME)
file(WRITE ${ZIP}.sha256 "${hash}  ${zip_name}\n")
file(RENAME ${ZIP}.partial ${ZIP})
message(STATUS "Release package: ${ZIP}\n   commit ${COMMIT}, zarn_starter.exe ${signature}\n   sha256 ${hash}")
