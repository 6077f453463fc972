// Writes one of the benchmark documents to a file, so that benchmarks in
// other languages (bench/python_bench.py) read exactly what the C++ ones do.
//
//     OlvexWriteDocument mixed|attributes|atom MEGABYTES PATH

#include "DocumentGenerator.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: OlvexWriteDocument mixed|attributes|atom MEGABYTES PATH\n");
        return 2;
    }
    const std::size_t bytes = std::strtoull(argv[2], nullptr, 10) * 1024 * 1024;
    std::string document;
    if (std::strcmp(argv[1], "mixed") == 0) {
        document = OlvexBench::GenerateDocument(bytes);
    } else if (std::strcmp(argv[1], "attributes") == 0) {
        document = OlvexBench::GenerateAttributeDocument(bytes);
    } else if (std::strcmp(argv[1], "atom") == 0) {
        document = OlvexBench::GenerateNamespaceDocument(bytes);
    } else {
        std::fprintf(stderr, "OlvexWriteDocument: unknown kind '%s'\n", argv[1]);
        return 2;
    }
    std::FILE* file = std::fopen(argv[3], "wb");
    if (!file || std::fwrite(document.data(), 1, document.size(), file) != document.size() || std::fclose(file) != 0) {
        std::perror(argv[3]);
        return 1;
    }
    return 0;
}
