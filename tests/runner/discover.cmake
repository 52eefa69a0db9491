# Run by ctest each time it starts: lists the tests of a runner that reads the
# case files at run time, so that a new or changed case file is picked up
# without a rebuild.  The including file sets:
#   VARNOLT_DISCOVER_EXE    the runner
#   VARNOLT_DISCOVER_PROPS  test properties (a list of name/value pairs)
#   VARNOLT_DISCOVER_NAME   label for the not-built and listing-failed tests
if(NOT EXISTS "${VARNOLT_DISCOVER_EXE}")
  add_test("${VARNOLT_DISCOVER_NAME}_NOT_BUILT" "${VARNOLT_DISCOVER_NAME}_NOT_BUILT")
  return()
endif()
execute_process(COMMAND "${VARNOLT_DISCOVER_EXE}" --gtest_list_tests
  OUTPUT_VARIABLE varnolt_list
  ERROR_VARIABLE varnolt_list_err
  RESULT_VARIABLE varnolt_list_rc
  TIMEOUT 120)
if(NOT varnolt_list_rc EQUAL 0)
  # Shows the runner's own complaint when the test runs.
  add_test("${VARNOLT_DISCOVER_NAME}_LISTING_FAILED" "${VARNOLT_DISCOVER_EXE}" --gtest_list_tests)
  return()
endif()
string(REPLACE "\n" ";" varnolt_lines "${varnolt_list}")
set(varnolt_suite "")
foreach(varnolt_line IN LISTS varnolt_lines)
  if(varnolt_line MATCHES "^([A-Za-z0-9_]+)\\.$")
    set(varnolt_suite "${CMAKE_MATCH_1}")
  elseif(varnolt_line MATCHES "^  ([^ ]+)" AND NOT varnolt_suite STREQUAL "")
    set(varnolt_test "${varnolt_suite}.${CMAKE_MATCH_1}")
    add_test("${varnolt_test}" "${VARNOLT_DISCOVER_EXE}" "--gtest_filter=${varnolt_test}")
    set_tests_properties("${varnolt_test}" PROPERTIES ${VARNOLT_DISCOVER_PROPS})
  endif()
endforeach()
