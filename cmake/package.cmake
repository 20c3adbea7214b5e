# Build step of the release package (see release.cmake): copies the programs
# and the distributors' text into FOLDER/NAME with fixed permissions, writes
# SHA256SUMS, and zips them into ZIP with fixed times and order, so that two
# builds of one commit give the same bytes.
cmake_minimum_required(VERSION 3.21)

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
file(COPY ${SOURCE}/packaging/README.txt DESTINATION ${content} FILE_PERMISSIONS
     OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

file(GLOB names RELATIVE ${content} ${content}/*)
list(SORT names)
set(sums)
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
message(STATUS "Release package: ${ZIP}\n   sha256 ${hash}")
