cmake_minimum_required(VERSION 3.25)

# Installs the library from BUILD_DIR into a fresh prefix and builds a
# program against it with nothing but the compiler and pkg-config.
include("${CMAKE_CURRENT_LIST_DIR}/PkgConfigConsumer.cmake")

set(work "${WORK_DIR}")
file(REMOVE_RECURSE "${work}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${work}/prefix" OUTPUT_QUIET
                RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "installing the library failed")
endif()
olvex_run_pkg_config_consumer("${work}/prefix/${LIBDIR}/pkgconfig" "${work}")
file(REMOVE_RECURSE "${work}")
