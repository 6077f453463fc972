cmake_minimum_required(VERSION 3.25)

# Runs one of the guide's examples and compares what it prints with the
# output that the guide shows for it.
execute_process(COMMAND "${PROGRAM}" OUTPUT_VARIABLE output RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "${PROGRAM} failed (${failed}); it printed:\n${output}")
endif()
file(READ "${EXPECTED}" expected)
if(NOT output STREQUAL expected)
    message(FATAL_ERROR "${PROGRAM} printed:\n${output}\ninstead of what the guide shows (${EXPECTED}):\n${expected}")
endif()
