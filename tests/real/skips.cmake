# Runs real_tools_tests under the suite's Wine as the kit's runner starts it, and passes
# only when the program ran no case and skipped every one, each because Task Scheduler is
# not real here.
execute_process(COMMAND ${CMAKE_COMMAND} -E env KELVORA_REAL_TOOLS=1 ${RUN} ${STATE} ${EXE}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors TIMEOUT 100)
message("${output}${errors}")
if(NOT status EQUAL 0)
    message(FATAL_ERROR "real_tools_tests ended with ${status}")
endif()
string(REGEX MATCH "\\[==========\\] ([0-9]+) tests? from [0-9]+ test suites? ran" ran "${output}")
set(cases "${CMAKE_MATCH_1}")
string(REGEX MATCHALL "no real Task Scheduler: " reasons "${output}")
list(LENGTH reasons given)
if(cases STREQUAL "" OR cases EQUAL 0)
    message(FATAL_ERROR "no cases ran")
endif()
if(NOT output MATCHES "\\[  PASSED  \\] 0 tests\\."
   OR NOT output MATCHES "\\[  SKIPPED \\] ${cases} tests?, listed below"
   OR NOT given EQUAL cases)
    message(FATAL_ERROR "expected all ${cases} cases skipped, each with its reason (${given} given)")
endif()
