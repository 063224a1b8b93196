// The photo's bytes as the checks before decoding read them: a regular file through its
// descriptor, or memory. Nothing here decodes; it only reads what lies where.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct PhotoBytes {
    int descriptor = -1;  // a regular file, or -1 for memory
    uint64_t size = 0;
    const uint8_t* data = nullptr;
};

// Copies length bytes at offset into buffer; false when they are not all there.
bool read_at(const PhotoBytes& bytes, uint64_t offset, void* buffer, size_t length);

// The first bytes, at most most of them; empty when they cannot be read.
std::string head_of(const PhotoBytes& bytes, size_t most);

uint32_t big_endian32(const uint8_t* p);
uint32_t little_endian32(const uint8_t* p);
