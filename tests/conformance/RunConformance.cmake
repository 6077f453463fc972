cmake_minimum_required(VERSION 3.25)

# Unpacks the suite from ARCHIVE into WORK_DIR and runs RUNNER on it with the
# KNOWN_FAILURES list, through EMULATOR in a cross build. The unpacked files
# are reused while the archive is the same and unchanged. A clone without the
# archive skips the test.
if(NOT EXISTS "${ARCHIVE}")
    message("Skipped: the W3C XML Conformance Test Suite is not at ${ARCHIVE}; set OLVEX_XMLCONF_ZIP to its archive")
    return()
endif()

set(stamp "${WORK_DIR}/unpacked-from")
set(unpacked "")
if(EXISTS "${stamp}" AND NOT "${ARCHIVE}" IS_NEWER_THAN "${stamp}")
    file(READ "${stamp}" unpacked)
endif()
if(NOT unpacked STREQUAL ARCHIVE)
    file(REMOVE_RECURSE "${WORK_DIR}")
    file(ARCHIVE_EXTRACT INPUT "${ARCHIVE}" DESTINATION "${WORK_DIR}")
    file(WRITE "${stamp}" "${ARCHIVE}")
endif()

# EMULATOR's words come joined by "|".
string(REPLACE "|" ";" emulator "${EMULATOR}")
execute_process(COMMAND ${emulator} "${RUNNER}" "${WORK_DIR}/xmlconf" "${KNOWN_FAILURES}" RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "the conformance run failed (${failed})")
endif()
