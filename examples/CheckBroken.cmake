# Runs "olvex check" on the broken sample, which must report it and exit with
# status 1; anything else fails the demo.
execute_process(COMMAND "${OLVEX}" check examples/broken.xml RESULT_VARIABLE status)
if(NOT status EQUAL 1)
    message(FATAL_ERROR "olvex check examples/broken.xml exited with ${status}, expected 1")
endif()
