cmake_minimum_required(VERSION 3.25)

# The guide quotes every example and its output verbatim: each file under
# EXAMPLES_DIR (.cpp, .xml and .out) appears in GUIDE as a fenced block right after
# a marker line naming it, and every C++ block in the guide is such a quote.
file(READ "${GUIDE}" guide)
file(GLOB examples RELATIVE "${EXAMPLES_DIR}" "${EXAMPLES_DIR}/*.cpp" "${EXAMPLES_DIR}/*.xml"
     "${EXAMPLES_DIR}/*.out")
foreach(example IN LISTS examples)
    file(READ "${EXAMPLES_DIR}/${example}" content)
    if(example MATCHES "\\.cpp$")
        set(fence "```cpp")
    elseif(example MATCHES "\\.xml$")
        set(fence "```xml")
    else()
        set(fence "```text")
    endif()
    string(FIND "${guide}" "<!-- ${example} -->\n${fence}\n${content}```\n" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the guide does not quote docs/examples/${example} as it is")
    endif()
endforeach()

string(REGEX MATCHALL "\n```cpp\n" blocks "${guide}")
string(REGEX MATCHALL "<!-- [A-Za-z_]+\\.cpp -->\n```cpp\n" quotes "${guide}")
list(LENGTH blocks blockCount)
list(LENGTH quotes quoteCount)
if(NOT blockCount EQUAL quoteCount)
    message(FATAL_ERROR "the guide has ${blockCount} C++ blocks, of which only ${quoteCount} quote an example")
endif()
