// Runs the fuzz target over every file of the given folders (or the given
// files), so that the inputs the fuzzer has kept guard every build; built
// with the normal compiler, without libFuzzer.
//
// With "--shard K/N" first, it replays only the inputs whose place in the
// sorted list of all inputs is K modulo N: N runs, K from 0 to N - 1, replay
// every input exactly once between them, and ctest runs them side by side.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv)
{
    std::size_t shard = 0;
    std::size_t shards = 1;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--shard") == 0) {
        char end = 0;
        if (std::sscanf(argv[2], "%zu/%zu%c", &shard, &shards, &end) != 2 || shards == 0 || shard >= shards) {
            std::fprintf(stderr, "--shard takes K/N with K below N, not %s\n", argv[2]);
            return 1;
        }
        first = 3;
    }
    std::vector<std::filesystem::path> inputs;
    for (int i = first; i < argc; ++i) {
        if (std::filesystem::is_directory(argv[i])) {
            for (const auto& entry : std::filesystem::directory_iterator(argv[i]))
                if (entry.is_regular_file())
                    inputs.push_back(entry.path());
        } else {
            inputs.emplace_back(argv[i]);
        }
    }
    // A folder lists its files in no set order; the shards need one.
    std::sort(inputs.begin(), inputs.end());
    std::size_t replayed = 0;
    for (std::size_t i = shard; i < inputs.size(); i += shards) {
        std::ifstream file(inputs[i], std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (!file.good() && !file.eof()) {
            std::fprintf(stderr, "cannot read %s\n", inputs[i].c_str());
            return 1;
        }
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        ++replayed;
    }
    if (replayed == 0) {
        std::fprintf(stderr, "no inputs\n");
        return 1;
    }
    std::printf("%zu of %zu inputs replayed\n", replayed, inputs.size());
    return 0;
}
