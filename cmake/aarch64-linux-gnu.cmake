# Cross-compiles for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu,
# whose C library lies in /usr/aarch64-linux-gnu. The programs built run
# through qemu-aarch64 (scripts/check-aarch64.sh), which CMake's emulator
# setting puts before each of the tests' commands.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(OLVEX_QEMU_AARCH64 qemu-aarch64)
if(OLVEX_QEMU_AARCH64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${OLVEX_QEMU_AARCH64} -L /usr/aarch64-linux-gnu)
endif()
