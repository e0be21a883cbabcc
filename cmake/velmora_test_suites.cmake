# Run after a test binary is built: lists its tests and writes one ctest entry per GoogleTest
# suite (every test of "Suite." in one process), so that a process start, which costs about a
# CPU-second under the sanitizers, is paid per suite instead of per test.
#
# -D TEST_EXECUTABLE, TEST_FILE (the script written), TEST_PREFIX_FILE (the properties shared by
# every entry, a list), WORKING_DIRECTORY.

execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIRECTORY}"
  OUTPUT_VARIABLE listed
  ERROR_VARIABLE listing_errors
  RESULT_VARIABLE listing_result
  TIMEOUT 60)
if(NOT listing_result EQUAL 0)
  message(FATAL_ERROR "could not list the tests of ${TEST_EXECUTABLE} (${listing_result}):\n${listed}\n${listing_errors}")
endif()

file(READ "${TEST_PREFIX_FILE}" properties)
string(REPLACE "\n" ";" lines "${listed}")
set(script "")
foreach(line IN LISTS lines)
  # A suite line starts in the first column and ends with its dot; tests are indented below it.
  if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
    set(suite "${CMAKE_MATCH_1}")
    if(suite MATCHES "^DISABLED_|/DISABLED_")
      continue()
    endif()
    string(APPEND script
      "add_test([==[${suite}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==] ${properties})\n")
  endif()
endforeach()
file(WRITE "${TEST_FILE}" "${script}")
