// The photo's bytes as the checks before decoding read them: a regular file through its
// descriptor, or memory. Nothing here decodes; it only reads what lies where.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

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

// Reads forwards through the bytes a block at a time, so that walking a file of any size
// costs one pass and a fixed buffer.
class ByteReader {
public:
    explicit ByteReader(const PhotoBytes& bytes, uint64_t at) : bytes_(bytes), at_(at) {}

    uint64_t at() const { return at_; }

    // The next byte, or -1 at the end.
    int next()
    {
        if (!fill()) {
            return -1;
        }
        return buffer_[static_cast<size_t>(at_++ - start_)];
    }

    // Skips count bytes; false when the bytes end first.
    bool skip(uint64_t count)
    {
        if (count > bytes_.size - std::min(at_, bytes_.size)) {
            return false;
        }
        at_ += count;
        return true;
    }

    // Moves to the next 0xFF byte; false when there is none.
    bool find_ff()
    {
        while (fill()) {
            const size_t from = static_cast<size_t>(at_ - start_);
            const void* found = std::memchr(buffer_.data() + from, 0xFF, buffer_.size() - from);
            if (found != nullptr) {
                at_ = start_ + static_cast<uint64_t>(static_cast<const uint8_t*>(found) - buffer_.data());
                return true;
            }
            at_ = start_ + buffer_.size();
        }
        return false;
    }

private:
    static constexpr size_t BLOCK = 65536;

    bool fill()
    {
        if (at_ >= start_ && at_ < start_ + buffer_.size()) {
            return true;
        }
        if (at_ >= bytes_.size) {
            return false;
        }
        start_ = at_;
        buffer_.resize(static_cast<size_t>(std::min<uint64_t>(BLOCK, bytes_.size - at_)));
        if (!read_at(bytes_, start_, buffer_.data(), buffer_.size())) {
            buffer_.clear();
            return false;
        }
        return true;
    }

    const PhotoBytes& bytes_;
    uint64_t at_;
    uint64_t start_ = 0;
    std::vector<uint8_t> buffer_;
};
