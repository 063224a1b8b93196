/*
 * Splices a fixed tEXt chunk into a PNG right behind its header chunk and later finds it by
 * comparing bytes at that same offset, with no need to decode the picture.
 */
#include "screenpick/preview_mark.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// The signature and the header chunk, which always has 13 bytes of data.
constexpr size_t MARK_AT = 8 + 4 + 4 + 13 + 4;

// The CRC that PNG chunks end with, worked bit by bit; the mask is all ones when the low bit is
// set, otherwise zero.
uint32_t crc32(const uint8_t* bytes, size_t size)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

void put_big_endian(uint32_t value, uint8_t* out)
{
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    }
}

// tEXt, keyword "Software": what any PNG reader shows as the program that made it.
constexpr char MARK_TEXT[] = "tEXtSoftware\0screenpick";
// Drops the literal's closing zero but keeps the one after the keyword: 4 + 8 + 1 + 10 = 23 bytes.
constexpr size_t MARK_TEXT_SIZE = sizeof MARK_TEXT - 1;
using MarkChunk = std::array<uint8_t, 4 + MARK_TEXT_SIZE + 4>;

const MarkChunk& mark_chunk()
{
    static const MarkChunk chunk = [] {
        MarkChunk bytes{};
        // A chunk's length counts its data alone, 23 - 4 = 19, while the CRC below covers type and
        // data.
        put_big_endian(static_cast<uint32_t>(MARK_TEXT_SIZE - 4), bytes.data());
        std::memcpy(bytes.data() + 4, MARK_TEXT, MARK_TEXT_SIZE);
        put_big_endian(crc32(bytes.data() + 4, MARK_TEXT_SIZE), bytes.data() + 4 + MARK_TEXT_SIZE);
        return bytes;
    }();
    return chunk;
}

bool starts_as_png(const uint8_t* bytes, size_t size)
{
    static const uint8_t START[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    return size >= MARK_AT && std::memcmp(bytes, START, sizeof START) == 0;
}

}  // namespace

bool add_preview_mark(std::vector<uint8_t>* png)
{
    if (!starts_as_png(png->data(), png->size())) {
        return false;
    }
    png->insert(png->begin() + MARK_AT, mark_chunk().begin(), mark_chunk().end());
    return true;
}

bool has_preview_mark(const uint8_t* bytes, size_t size)
{
    // The first 33 + 31 = 64 bytes of a file are enough to decide.
    const MarkChunk& chunk = mark_chunk();
    return starts_as_png(bytes, size) && size >= MARK_AT + chunk.size() &&
           std::equal(chunk.begin(), chunk.end(), bytes + MARK_AT);
}
