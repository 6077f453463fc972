# Owns what the Debian package says of the machine its binaries run on: the
# architecture, taken from the target rather than from the machine that
# builds, and the dependencies on the C and C++ runtimes. Included by the
# top-level CMakeLists.txt before CPack.

# The Debian name of the target's architecture, from the compiler's target
# triplet through dpkg-architecture, else from CMAKE_SYSTEM_PROCESSOR; empty
# when neither names one.
function(olvex_debian_architecture result)
    set(architecture "")
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine OUTPUT_VARIABLE triplet
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
    find_program(OLVEX_DPKG_ARCHITECTURE dpkg-architecture)
    mark_as_advanced(OLVEX_DPKG_ARCHITECTURE)
    if(NOT failed AND triplet AND OLVEX_DPKG_ARCHITECTURE)
        execute_process(COMMAND ${OLVEX_DPKG_ARCHITECTURE} -t ${triplet} -q DEB_HOST_ARCH
                        OUTPUT_VARIABLE architecture OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                        RESULT_VARIABLE failed)
        if(failed)
            set(architecture "")
        endif()
    endif()
    if(NOT architecture)
        string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" processor)
        set(names x86_64=amd64 amd64=amd64 aarch64=arm64 arm64=arm64 i386=i386 i486=i386 i586=i386 i686=i386
                  ppc64le=ppc64el s390x=s390x riscv64=riscv64 loongarch64=loong64 mips64el=mips64el)
        foreach(name IN LISTS names)
            if(name MATCHES "^${processor}=(.*)$")
                set(architecture ${CMAKE_MATCH_1})
            endif()
        endforeach()
    endif()
    set(${result} "${architecture}" PARENT_SCOPE)
endfunction()

# One given on the command line wins.
if(CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
    set(OLVEX_DEBIAN_ARCHITECTURE "${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}")
else()
    olvex_debian_architecture(OLVEX_DEBIAN_ARCHITECTURE)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "${OLVEX_DEBIAN_ARCHITECTURE}")
endif()

# dpkg-shlibdeps works out the versioned dependencies from the binaries, but
# only with the target's C library known to dpkg: natively, or in a cross
# build with the target's libc6 installed beside the build machine's
# (multiarch). Otherwise the package depends on the runtimes without
# versions.
set(OLVEX_DEBIAN_SHLIBDEPS OFF)
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE build_architecture
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(OLVEX_DEBIAN_ARCHITECTURE STREQUAL build_architecture)
    set(OLVEX_DEBIAN_SHLIBDEPS ON)
elseif(OLVEX_DEBIAN_ARCHITECTURE)
    execute_process(COMMAND dpkg-query -W [=[-f=${db:Status-Status}]=] libc6:${OLVEX_DEBIAN_ARCHITECTURE}
                    OUTPUT_VARIABLE status ERROR_QUIET)
    if(status STREQUAL "installed")
        set(OLVEX_DEBIAN_SHLIBDEPS ON)
    endif()
endif()
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ${OLVEX_DEBIAN_SHLIBDEPS})
if(NOT OLVEX_DEBIAN_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
endif()

# Without an architecture, CPack would name the build machine's; packaging
# is refused instead, when the DEB generator runs.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/DebianPackageCheck.cmake)
