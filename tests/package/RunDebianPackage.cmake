cmake_minimum_required(VERSION 3.25)

# Builds the Debian package from a release build of SOURCE_DIR, checks what
# it holds, the architecture it names and what it depends on, unpacks it and
# builds a program against the unpacked tree with pkg-config. The sanitizers
# of the calling build stay out: a package is built the way a user would
# build it, but unoptimized, since none of what is checked depends on the
# optimization and the build takes half the time without it.
include("${CMAKE_CURRENT_LIST_DIR}/../consumer/PkgConfigConsumer.cmake")

find_program(DPKG_DEB dpkg-deb)
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NOT DPKG_DEB OR NOT DPKG_SHLIBDEPS)
    message("Skipped: building a Debian package needs dpkg-deb and dpkg-shlibdeps (dpkg-dev)")
    return()
endif()

set(work "${WORK_DIR}")
file(REMOVE_RECURSE "${work}")

function(run step)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(failed)
        message(FATAL_ERROR "${step} failed:\n${output}")
    endif()
endfunction()

run("configuring the release build" ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${work}/build" -G Ninja
    -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O0 -DNDEBUG" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
    -DOLVEX_BUILD_TESTS=OFF -DOLVEX_BUILD_EXAMPLES=OFF)
run("building the release build" ${CMAKE_COMMAND} --build "${work}/build")
run("building the package" ${CMAKE_CPACK_COMMAND} -G DEB -B "${work}/package" --config "${work}/build/CPackConfig.cmake")

file(GLOB package "${work}/package/*.deb")
list(LENGTH package count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one package, found: ${package}")
endif()

execute_process(COMMAND "${DPKG_DEB}" --contents "${package}" OUTPUT_VARIABLE contents)
set(version "${VERSION_MAJOR}.${VERSION_MINOR}.${VERSION_PATCH}")
foreach(file IN ITEMS "${LIBDIR}/libOlvex.so.${version}" "${LIBDIR}/libOlvex.so.${VERSION_MAJOR} -> "
                 "${LIBDIR}/libOlvex.so -> " "${LIBDIR}/libOlvexQel.so.${version}" "${LIBDIR}/libOlvexQel.so -> "
                 include/Olvex/Olvex.h include/Olvex/Version.h include/Qel/QelBase.h
                 "${LIBDIR}/cmake/Olvex/OlvexConfig.cmake" "${LIBDIR}/cmake/Olvex/OlvexTargets.cmake"
                 "${LIBDIR}/pkgconfig/olvex.pc")
    string(FIND "${contents}" " ./usr/${file}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the package lacks /usr/${file}:\n${contents}")
    endif()
endforeach()
# Whatever the build installs, programs included, is in the package.
run("installing the release build" ${CMAKE_COMMAND} --install "${work}/build" --prefix "${work}/stage")
file(STRINGS "${work}/build/install_manifest.txt" installed)
if(NOT installed)
    message(FATAL_ERROR "the release build installs nothing")
endif()
foreach(file IN LISTS installed)
    file(RELATIVE_PATH file "${work}/stage" "${file}")
    string(FIND "${contents}" " ./usr/${file}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the package lacks the installed /usr/${file}:\n${contents}")
    endif()
endforeach()
if(contents MATCHES "PrivateSource|\\.cpp\n")
    message(FATAL_ERROR "the package holds implementation files:\n${contents}")
endif()

# A native build makes a package for the machine that builds it, named so.
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE architecture OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND "${DPKG_DEB}" --field "${package}" Architecture OUTPUT_VARIABLE field
                OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(name "${package}" NAME)
if(NOT field STREQUAL architecture OR NOT name STREQUAL "olvex_${version}_${architecture}.deb")
    message(FATAL_ERROR "the package ${name} is for '${field}', not for this machine's '${architecture}'")
endif()

execute_process(COMMAND "${DPKG_DEB}" --field "${package}" Depends OUTPUT_VARIABLE depends)
if(NOT depends MATCHES "libstdc\\+\\+6 \\(>= [0-9.]+\\)" OR NOT depends MATCHES "libc6 ")
    message(FATAL_ERROR "the package does not depend on the C and C++ runtimes: ${depends}")
endif()

run("unpacking the package" "${DPKG_DEB}" --extract "${package}" "${work}/root")
set(CXX_FLAGS "")
set(LINKER_FLAGS "")
olvex_run_pkg_config_consumer("${work}/root/usr/${LIBDIR}/pkgconfig" "${work}")
file(REMOVE_RECURSE "${work}")
