# Run after a test program is linked (cmake -P): lists its GoogleTest suites
# and writes one CTest test per suite, which runs that suite's tests in one
# process (--gtest_filter=Suite.*).
# In: TEST_TARGET, TEST_EXECUTABLE, CTEST_FILE, LABEL, TIMEOUT, COST,
#     WORKING_DIRECTORY.

set(ENV{QT_QPA_PLATFORM} offscreen)
execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE rc
                TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${TEST_TARGET}: listing the tests failed (${rc}):\n${listing}\n${errors}")
endif()

# A suite line starts at the left margin and ends with a dot, optionally
# followed by a comment ("Prefix/Suite.  # TypeParam = int"); test lines are
# indented.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(script "")
set(count 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( +#.*)?$")
    set(suite "${CMAKE_MATCH_1}")
    string(APPEND script
      "add_test([==[${suite}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${suite}]==] PROPERTIES LABELS ${LABEL} TIMEOUT ${TIMEOUT}"
      " COST ${COST} WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==])\n")
    math(EXPR count "${count} + 1")
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${TEST_TARGET}: no test suite found in:\n${listing}")
endif()
file(WRITE "${CTEST_FILE}" "${script}")
