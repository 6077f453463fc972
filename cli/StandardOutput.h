#pragma once

#include "Input.h"

#include "Olvex/Olvex.h"

#include <cstddef>
#include <memory>

namespace OlvexTool {

// Standard output, written in blocks: a command's output streams out however
// large it grows, and a write error (a full disk, a closed pipe) is thrown
// with the system's reason.
class StandardOutput : public Output {
public:
    StandardOutput();
    StandardOutput(const StandardOutput&) = delete;
    StandardOutput& operator=(const StandardOutput&) = delete;

    void Write(const char* data, std::size_t length)
    {
        if (length <= sBlockSize - used) {
            std::copy(data, data + length, block.get() + used);
            used += length;
        } else {
            WriteThrough(data, length);
        }
    }
    void Write(char c) { Write(&c, 1); }
    void Flush();
    bool Failed() const override { return failed; }

private:
    static constexpr std::size_t sBlockSize = 64 * 1024;

    void WriteThrough(const char* data, std::size_t length);
    void WriteAll(const char* data, std::size_t length);

    std::unique_ptr<char[]> block;
    std::size_t used;
    bool failed;
};

// The writer's destination over standard output.
class StandardOutputDestination : public Olvex::UTF8Destination, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    explicit StandardOutputDestination(StandardOutput& output) : output(output) { }
    void OutputChunk(const char* data, unsigned long length) override { output.Write(data, length); }

private:
    StandardOutput& output;
};

} // namespace OlvexTool
