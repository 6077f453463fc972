#!/usr/bin/env bash
# Checks Olvex on 64-bit ARM without ARM hardware. It cross-builds the
# library and its tests with g++-aarch64-linux-gnu (cmake/aarch64-linux-gnu.cmake),
# warnings as errors, twice: as aarch64 is built by default, where the byte
# scans take their NEON forms, and with NEON turned off (-march=armv8-a+nosimd),
# where they take their scalar loops. In both it runs the unit tests, the
# corpus replay and the W3C conformance runner over the whole suite through
# qemu-aarch64. Then OlvexEventDump reads every document of the suite in
# every way it knows (lenient and strict, push whole and in chunks of seven
# bytes, pull, written again), in both and in an x86-64 build: the three
# outputs must be the same byte for byte.
#
#     scripts/check-aarch64.sh [--count] [BUILD_DIRECTORY]
#
# With --count it then counts the instructions that one reading of each
# benchmark document takes with the NEON forms and with the scalar loops
# (bench/ReadOnce.cpp, run by qemu-aarch64 one instruction a block, each
# block logged as it runs): speed on ARM hardware cannot be measured here.
#
# The builds go in BUILD_DIRECTORY, by default build/aarch64 (googletest,
# built for aarch64 from Debian's sources, then neon, scalar and x86-64); a
# second run builds only what changed. It needs the [aarch64] set of
# debian-packages.txt besides the [test] one, and says what to install when
# they are missing. OLVEX_XMLCONF_ZIP names the suite's archive, by default
# the one the tests use; CMAKE_BUILD_PARALLEL_LEVEL the jobs at a time (2).
set -euo pipefail

count=0
if [[ ${1-} == --count ]]; then
    count=1
    shift
fi
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:-$root/build/aarch64}
archive=${OLVEX_XMLCONF_ZIP:-$root/../shared/xmlconf/xmlts20130923.zip}
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-2}
sysroot=/usr/aarch64-linux-gnu

missing=()
command -v aarch64-linux-gnu-g++ >/dev/null || missing+=(g++-aarch64-linux-gnu)
command -v qemu-aarch64 >/dev/null || missing+=(qemu-user)
[[ -f /usr/src/googletest/CMakeLists.txt ]] || missing+=(libgtest-dev)
if ((${#missing[@]})); then
    echo "check-aarch64: missing ${missing[*]}; install with: sudo apt-get install -y ${missing[*]}" >&2
    exit 2
fi
if [[ ! -f $archive ]]; then
    echo "check-aarch64: the W3C XML Conformance Test Suite is not at $archive; set OLVEX_XMLCONF_ZIP" >&2
    exit 2
fi

step() { printf '\n== %s\n' "$*"; }

toolchain=$root/cmake/aarch64-linux-gnu.cmake
step "googletest for aarch64"
cmake -S /usr/src/googletest -B "$out/googletest-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$out/googletest" >/dev/null
cmake --build "$out/googletest-build"
cmake --install "$out/googletest-build" >/dev/null

common=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DOLVEX_BUILD_TESTS=ON -DOLVEX_BUILD_EXAMPLES=ON -DOLVEX_BUILD_TOOL=OFF
    -DOLVEX_BUILD_PYTHON=OFF -DOLVEX_WARNINGS_AS_ERRORS=ON -DOLVEX_XMLCONF_ZIP="$archive")
declare -A flags=([neon]="" [scalar]="-march=armv8-a+nosimd")
for variant in neon scalar; do
    step "aarch64, $variant: build"
    cmake -S "$root" -B "$out/$variant" "${common[@]}" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DGTest_DIR="$out/googletest/lib/cmake/GTest" -DCMAKE_CXX_FLAGS="${flags[$variant]}" >/dev/null
    cmake --build "$out/$variant" --target all OlvexEventDump
    step "aarch64, $variant: unit tests, corpus replay and conformance through qemu-aarch64"
    # The cross C library has no iconv converters, which one test compares
    # the encoding tables with (data that no processor changes).
    ctest --test-dir "$out/$variant" -L 'unit|fuzz|conformance' -E '^SingleByteEncodings\.EveryByteOfEveryTable' \
        -j "$CMAKE_BUILD_PARALLEL_LEVEL" --output-on-failure --progress
done

step "x86-64: build"
cmake -S "$root" -B "$out/x86-64" "${common[@]}" >/dev/null
cmake --build "$out/x86-64" --target OlvexEventDump

step "every reading of every document of the suite, on each build"
suite=$out/neon/tests/conformance/xmlconf
find "$suite" -type f -name '*.xml' | sort >"$out/documents.txt"
"$out/x86-64/tests/OlvexEventDump" <"$out/documents.txt" >"$out/events-x86-64.txt"
for variant in neon scalar; do
    qemu-aarch64 -L "$sysroot" "$out/$variant/tests/OlvexEventDump" <"$out/documents.txt" >"$out/events-$variant.txt"
done
status=0
for variant in neon scalar; do
    if cmp "$out/events-x86-64.txt" "$out/events-$variant.txt"; then
        echo "aarch64 $variant: the same as x86-64 ($(wc -l <"$out/documents.txt") documents, $(wc -c <"$out/events-x86-64.txt") bytes)"
    else
        echo "aarch64 $variant: differs from x86-64 (diff $out/events-x86-64.txt $out/events-$variant.txt)" >&2
        status=1
    fi
done

if ((count)); then
    step "instructions of one reading of each benchmark document (128 KiB) beyond making it, counted under qemu-aarch64"
    for variant in neon scalar; do
        aarch64-linux-gnu-g++ -std=c++17 -O2 ${flags[$variant]:+"${flags[$variant]}"} -I"$root" -I"$out/$variant/include" -I"$root/bench" \
            "$root/bench/ReadOnce.cpp" "$root/bench/DocumentGenerator.cpp" -L"$out/$variant" -lOlvex -lOlvexQel \
            -Wl,-rpath,"$out/$variant" -o "$out/$variant/OlvexReadOnce"
    done
    instructions() {
        qemu-aarch64 -L "$sysroot" -singlestep -d exec,nochain -D /dev/stdout "$out/$1/OlvexReadOnce" "$2" "$3" |
            grep -c '^Trace'
    }
    printf '%-10s %-7s %11s %11s %7s\n' document reading scalar NEON "scalar/NEON"
    for document in mixed text multibyte attributes atom utf16; do
        scalarBase=$(instructions scalar "$document" none)
        neonBase=$(instructions neon "$document" none)
        for reading in push strict pull write; do
            scalar=$(($(instructions scalar "$document" "$reading") - scalarBase))
            neon=$(($(instructions neon "$document" "$reading") - neonBase))
            printf '%-10s %-7s %11d %11d %7.2f\n' "$document" "$reading" "$scalar" "$neon" \
                "$(awk "BEGIN { print $scalar / $neon }")"
        done
    done
fi
exit $status
