# Fails when the integration test program holds a launch test that has no ctest entry of its own (or an entry
# names a test it no longer holds): such a test would never run. PROGRAM: the test program; LISTED: the names,
# separated by commas.
execute_process(COMMAND ${PROGRAM} --gtest_list_tests OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed: ${rc}")
endif()
string(REGEX MATCHALL "\n  [A-Za-z0-9_]+" held "${listing}")
list(TRANSFORM held STRIP)
list(SORT held)
string(REPLACE "," ";" listed "${LISTED}")
list(SORT listed)
if(NOT held STREQUAL listed)
  message(FATAL_ERROR "launch tests held: ${held}\nlaunch tests with a ctest entry: ${listed}")
endif()
