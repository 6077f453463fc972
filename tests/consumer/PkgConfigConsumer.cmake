# Builds main.cpp with the compiler alone, taking every flag from
# pkg-config, and runs it. PC_DIR is the folder that holds olvex.pc; the
# program finds the libraries through a run path to pkg-config's libdir.
set(OLVEX_CONSUMER_SOURCE "${CMAKE_CURRENT_LIST_DIR}/main.cpp")

function(olvex_run_pkg_config_consumer PC_DIR WORK)
    set(ENV{PKG_CONFIG_PATH} "${PC_DIR}")
    set(ENV{PKG_CONFIG_LIBDIR} "${PC_DIR}")
    foreach(query IN ITEMS cflags libs libdir)
        if(query STREQUAL "libdir")
            set(arguments --variable=libdir)
        else()
            set(arguments --${query})
        endif()
        execute_process(COMMAND "${PKG_CONFIG}" ${arguments} olvex OUTPUT_VARIABLE output
                        OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR "pkg-config ${arguments} olvex failed")
        endif()
        separate_arguments(${query} UNIX_COMMAND "${output}")
    endforeach()
    separate_arguments(compile_flags UNIX_COMMAND "${CXX_FLAGS}")
    separate_arguments(link_flags UNIX_COMMAND "${LINKER_FLAGS}")
    set(program "${WORK}/consumer-pkg-config")
    execute_process(COMMAND "${CXX_COMPILER}" ${compile_flags} ${cflags} "${OLVEX_CONSUMER_SOURCE}"
                            -o "${program}" ${link_flags} ${libs} "-Wl,-rpath,${libdir}" RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "building the consumer with pkg-config's flags failed")
    endif()
    execute_process(COMMAND "${program}" RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "the consumer built with pkg-config's flags failed")
    endif()
endfunction()
