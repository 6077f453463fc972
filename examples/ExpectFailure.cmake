# Runs COMMAND (a list) and succeeds only if it exits with status 1, so the
# demo can show the example reporting a broken document.
execute_process(COMMAND ${COMMAND} RESULT_VARIABLE status)
if(NOT status EQUAL 1)
    message(FATAL_ERROR "expected exit status 1, got ${status}")
endif()
