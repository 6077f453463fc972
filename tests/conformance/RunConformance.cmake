cmake_minimum_required(VERSION 3.25)

# Unpacks the suite from ARCHIVE into WORK_DIR afresh and runs RUNNER on it
# with the KNOWN_FAILURES list. A clone without the archive skips the test.
if(NOT EXISTS "${ARCHIVE}")
    message("Skipped: the W3C XML Conformance Test Suite is not at ${ARCHIVE}; set OLVEX_XMLCONF_ZIP to its archive")
    return()
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
file(ARCHIVE_EXTRACT INPUT "${ARCHIVE}" DESTINATION "${WORK_DIR}")
execute_process(COMMAND "${RUNNER}" "${WORK_DIR}/xmlconf" "${KNOWN_FAILURES}" RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "the conformance run failed (${failed})")
endif()
