#include "screenpick/photo_cost.h"

#include <unistd.h>

#include <algorithm>
#include <vector>

#include "screenprep/photo_file.h"
#include "screenprep/prepare.h"

namespace {

constexpr uint64_t BASE_COST = uint64_t{16} << 20;
// A streamed decode shrinks as it goes, holding a band of rows and its scaled copy.
constexpr uint64_t STREAMED_BYTES_PER_PIXEL = 2;
// How far into a file its size is looked for: past a JPEG's EXIF and ICC segments.
constexpr size_t HEADER_BYTES = 256 * 1024;

uint32_t big_endian(const uint8_t* p, int bytes)
{
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        value = (value << 8) | p[i];
    }
    return value;
}

uint64_t cost(uint64_t width, uint64_t height, uint64_t whole_bytes_per_pixel)
{
    const uint64_t pixels = width * height;
    return BASE_COST + pixels * (STREAMED_BYTES_PER_PIXEL + whole_bytes_per_pixel);
}

// The dearest photo within the ceiling: decoded whole as 16-bit RGBA where the ceiling
// for whole decodes allows it.
uint64_t unknown_cost()
{
    return BASE_COST + PREPARE_MAX_PIXELS * STREAMED_BYTES_PER_PIXEL + PREPARE_MAX_WHOLE_BYTES;
}

bool png_cost(const uint8_t* b, size_t size, uint64_t* bytes)
{
    static const uint8_t SIGNATURE[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size < 29 || !std::equal(SIGNATURE, SIGNATURE + 8, b) || big_endian(b + 12, 4) != 0x49484452) {
        return false;
    }
    const uint32_t depth = b[24];
    const uint32_t colour = b[25];
    // Palette and grey pictures come out as RGB or RGBA; count the widest.
    const uint64_t bands = colour == 0 ? 1 : colour == 4 ? 2 : colour == 2 ? 3 : 4;
    const uint64_t whole = b[28] != 0 ? bands * (depth == 16 ? 2 : 1) : 0;
    *bytes = cost(big_endian(b + 16, 4), big_endian(b + 20, 4), whole);
    return true;
}

bool jpeg_cost(const uint8_t* b, size_t size, uint64_t* bytes)
{
    if (size < 4 || b[0] != 0xFF || b[1] != 0xD8) {
        return false;
    }
    for (size_t at = 2; at + 4 <= size;) {
        if (b[at] != 0xFF) {
            return false;
        }
        const uint8_t marker = b[at + 1];
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        const size_t length = big_endian(b + at + 2, 2);
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (at + 10 > size) {
                return false;
            }
            // A progressive frame keeps every coefficient, two bytes each, until the last scan.
            const bool progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
            const uint64_t components = b[at + 9];
            *bytes = cost(big_endian(b + at + 7, 2), big_endian(b + at + 5, 2), progressive ? components * 3 : 0);
            return true;
        }
        at += 2 + length;
    }
    return false;
}

bool gif_cost(const uint8_t* b, size_t size, uint64_t* bytes)
{
    if (size < 10 || b[0] != 'G' || b[1] != 'I' || b[2] != 'F') {
        return false;
    }
    // A frame is decoded whole, as RGBA.
    *bytes = cost(b[6] | (b[7] << 8), b[8] | (b[9] << 8), 4);
    return true;
}

bool webp_cost(const uint8_t* b, size_t size, uint64_t* bytes)
{
    if (size < 30 || big_endian(b, 4) != 0x52494646 || big_endian(b + 8, 4) != 0x57454250) {
        return false;
    }
    const uint32_t chunk = big_endian(b + 12, 4);
    uint64_t width = 0;
    uint64_t height = 0;
    if (chunk == 0x56503858) {  // "VP8X": the canvas, less one, in 24 bits each
        width = 1 + (b[24] | (b[25] << 8) | (uint32_t{b[26]} << 16));
        height = 1 + (b[27] | (b[28] << 8) | (uint32_t{b[29]} << 16));
    } else if (chunk == 0x56503820) {  // "VP8 ": a lossy frame's 14-bit sizes
        width = (b[26] | (b[27] << 8)) & 0x3FFF;
        height = (b[28] | (b[29] << 8)) & 0x3FFF;
    } else if (chunk == 0x5650384C) {  // "VP8L": sizes less one, 14 bits each
        const uint32_t bits = b[21] | (b[22] << 8) | (uint32_t{b[23]} << 16) | (uint32_t{b[24]} << 24);
        width = 1 + (bits & 0x3FFF);
        height = 1 + ((bits >> 14) & 0x3FFF);
    } else {
        return false;
    }
    // Decoded whole, as RGBA.
    *bytes = cost(width, height, 4);
    return true;
}

}  // namespace

uint64_t photo_cost_of_header(const uint8_t* bytes, size_t size)
{
    uint64_t estimate = 0;
    if (png_cost(bytes, size, &estimate) || jpeg_cost(bytes, size, &estimate) || gif_cost(bytes, size, &estimate) ||
        webp_cost(bytes, size, &estimate)) {
        return std::min(estimate, unknown_cost());
    }
    return unknown_cost();
}

uint64_t photo_cost(const std::string& photo)
{
    if (photo == "-") {
        return unknown_cost() + PREPARE_MAX_STREAM_BYTES;
    }
    // What cannot be opened fails at once, and costs next to nothing.
    int descriptor = -1;
    if (open_photo_file(photo.c_str(), &descriptor) != PREPARE_OK) {
        return BASE_COST;
    }
    std::vector<uint8_t> head(HEADER_BYTES);
    const ssize_t got = pread(descriptor, head.data(), head.size(), 0);
    close(descriptor);
    return got < 0 ? BASE_COST : photo_cost_of_header(head.data(), static_cast<size_t>(got));
}
