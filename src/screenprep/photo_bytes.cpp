/*
 * Reads are bounded by the recorded size first, then served by a memory copy or by pread, which
 * leaves the descriptor's file position where it was.
 */
#include "screenprep/photo_bytes.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

bool read_at(const PhotoBytes& bytes, uint64_t offset, void* buffer, size_t length)
{
    // Testing the offset first keeps the subtraction from wrapping: with size 100 and offset 90, a
    // length of 20 exceeds the 10 left and fails.
    if (offset > bytes.size || length > bytes.size - offset) {
        return false;
    }
    if (bytes.descriptor < 0) {
        // An empty picture's data may be null, which memcpy must not be given even for zero bytes.
        if (length > 0) {
            std::memcpy(buffer, bytes.data + offset, length);
        }
        return true;
    }
    auto* into = static_cast<uint8_t*>(buffer);
    while (length > 0) {
        const ssize_t got = pread(bytes.descriptor, into, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Zero means the file ended before its recorded size, so buffer may be partly filled on
        // failure.
        if (got <= 0) {
            return false;
        }
        into += got;
        offset += static_cast<uint64_t>(got);
        length -= static_cast<size_t>(got);
    }
    return true;
}

std::string head_of(const PhotoBytes& bytes, size_t most)
{
    std::string head(static_cast<size_t>(std::min<uint64_t>(bytes.size, most)), '\0');
    return read_at(bytes, 0, head.data(), head.size()) ? head : std::string();
}

uint32_t big_endian32(const uint8_t* p)
{
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

uint32_t little_endian32(const uint8_t* p)
{
    return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}
