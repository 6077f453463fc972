cmake_minimum_required(VERSION 3.25)

# Builds and runs the consumer project. Either installs the library from
# BUILD_DIR into a fresh prefix and finds it there, or (with SOURCE_DIR)
# includes the source tree as a subdirectory.
set(work "${WORK_DIR}")
file(REMOVE_RECURSE "${work}")

set(configure ${CMAKE_COMMAND} -S "${CMAKE_CURRENT_LIST_DIR}" -B "${work}/build" -G Ninja
    "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}" "-DCMAKE_SHARED_LINKER_FLAGS=${LINKER_FLAGS}")
if(SOURCE_DIR)
    list(APPEND configure "-DOLVEX_SOURCE_DIR=${SOURCE_DIR}")
else()
    execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${work}/prefix"
                    RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "installing the library failed")
    endif()
    list(APPEND configure "-DCMAKE_PREFIX_PATH=${work}/prefix")
endif()

foreach(step IN ITEMS configure build run)
    if(step STREQUAL "configure")
        set(command ${configure})
    elseif(step STREQUAL "build")
        set(command ${CMAKE_COMMAND} --build "${work}/build")
    else()
        set(command "${work}/build/consumer")
    endif()
    execute_process(COMMAND ${command} RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "consumer ${step} failed")
    endif()
endforeach()
file(REMOVE_RECURSE "${work}")
