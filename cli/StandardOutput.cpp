/*
 * Buffers bytes in one 64 KiB block and passes them to STDOUT_FILENO: the header's Write appends
 * while they fit, WriteThrough empties the block when they do not, and WriteAll loops over write
 * until every byte is out, setting failed before it throws.
 */
#include "StandardOutput.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include <unistd.h>

namespace OlvexTool {

StandardOutput::StandardOutput() : block(new char[sBlockSize]), used(0), failed(false) { }

void StandardOutput::Flush()
{
    WriteAll(block.get(), used);
    used = 0;
}

void StandardOutput::WriteThrough(const char* data, std::size_t length)
{
    Flush();
    // Data shorter than a block starts the emptied block again; a block or more skips the copy.
    if (length < sBlockSize) {
        std::copy(data, data + length, block.get());
        used = length;
    } else {
        WriteAll(data, length);
    }
}

void StandardOutput::WriteAll(const char* data, std::size_t length)
{
    while (length > 0) {
        // Each call asks for at most 1 GiB, a short count just moves the loop on, and EINTR
        // retries the same bytes.
        const ssize_t written = ::write(STDOUT_FILENO, data, std::min<std::size_t>(length, 1u << 30));
        if (written < 0) {
            const int error = errno;
            if (error == EINTR)
                continue;
            failed = true;
            const std::string message
                = "Cannot write to standard output: " + std::generic_category().message(error) + ".";
            const QelBase::ReturnWString wide = QelBase::ASCIIToWideChar(message.c_str(), true);
            throw QelBase::ExceptionImpl<Olvex::Exception>(wide.Get());
        }
        data += written;
        length -= static_cast<std::size_t>(written);
    }
}

} // namespace OlvexTool
