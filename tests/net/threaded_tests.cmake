# Run by ctest: registers every threaded test case of test_net, one ctest
# test each, with the labels "net" and "threaded". (gtest_discover_tests
# cannot pass a label list through to the tests it creates.)
# Expects TEST_NET (the executable) and NET_PURE_FILTER (the suites that are
# registered elsewhere).
if(NOT EXISTS "${TEST_NET}")
  add_test(test_net_threaded_NOT_BUILT test_net_threaded_NOT_BUILT)
  return()
endif()
execute_process(
  COMMAND "${TEST_NET}" --gtest_list_tests "--gtest_filter=-${NET_PURE_FILTER}"
  OUTPUT_VARIABLE _listing
  RESULT_VARIABLE _rc
  TIMEOUT 60)
if(NOT _rc EQUAL 0)
  add_test(test_net_threaded_LIST_FAILED test_net_threaded_LIST_FAILED)
  return()
endif()
string(REPLACE "\n" ";" _lines "${_listing}")
set(_suite "")
foreach(_line IN LISTS _lines)
  string(REGEX REPLACE "#.*$" "" _line "${_line}")
  string(STRIP "${_line}" _name)
  if(_name STREQUAL "")
    continue()
  endif()
  if(_line MATCHES "^[^ ]")
    set(_suite "${_name}")
  else()
    set(_test "${_suite}${_name}")
    add_test("${_test}" "${TEST_NET}" "--gtest_filter=${_test}")
    set_tests_properties("${_test}" PROPERTIES LABELS "net;threaded" TIMEOUT 600
      SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  endif()
endforeach()
