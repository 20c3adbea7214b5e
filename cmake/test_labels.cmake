# CTest labels, so that a contributor can pick tests by where they run and
# how long they take (docs/testing.md):
#   host     runs on the Linux machine itself, no Wine
#   wine     runs Windows programs under Wine (needs the wine fixture)
#   windows  runs on Windows natively (the windows-native preset)
#   slow     takes a minute or more
#
# Called once at the end of a tests' CMakeLists.txt: labels every test that
# directory has added so far, and the tests GoogleTest discovers there at
# build time. SLOW names the tests of that directory that are slow, where
# this tree has them.
include_guard(GLOBAL)

function(zarn_label_tests)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "SLOW")
  get_property(tests DIRECTORY PROPERTY TESTS)
  if(NOT WIN32)
    # A host tree runs everything here; the directory's label also reaches
    # the tests that gtest_discover_tests adds when they are run.
    set_property(DIRECTORY APPEND PROPERTY LABELS host)
  endif()
  foreach(test IN LISTS tests)
    if(NOT WIN32)
      continue()
    endif()
    if(ZARN_TEST_HOST STREQUAL "windows")
      set(where windows)
    else()
      set(where host)
      foreach(property IN ITEMS FIXTURES_REQUIRED FIXTURES_SETUP FIXTURES_CLEANUP)
        get_test_property(${test} ${property} fixtures)
        if(fixtures AND "wine" IN_LIST fixtures)
          set(where wine)
        endif()
      endforeach()
    endif()
    set_property(TEST ${test} APPEND PROPERTY LABELS ${where})
  endforeach()
  # A slow test that this tree leaves out (on Windows, say) is no error.
  foreach(test IN LISTS arg_SLOW)
    if(test IN_LIST tests)
      set_property(TEST ${test} APPEND PROPERTY LABELS slow)
    endif()
  endforeach()
endfunction()
