// Writing a raster file to an open stream or into memory: the one writer behind
// raster_save, raster_write_replacing and the page.
#include "raster/raster.h"
#include "raster/raster_header.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// The magic, two ten-digit numbers and the fixed text around them.
constexpr size_t HEADER_ROOM = 48;

// The header, zero-terminated, and its length; 0 for a null raster or an unknown kind.
size_t format_header(const Raster* raster, char header[HEADER_ROOM])
{
    // Null is tested before the kind is read. A real header is never empty, so callers can take
    // length 0 as a refusal.
    const char* magic = raster == nullptr ? nullptr : raster_magic(raster->kind);
    if (magic == nullptr) {
        return 0;
    }
    const int length = std::snprintf(header, HEADER_ROOM, "%s\n%u %u\n255\n", magic, raster->width, raster->height);
    return length > 0 ? static_cast<size_t>(length) : 0;
}

size_t row_bytes_of(const Raster* raster)
{
    return size_t{raster->width} * raster_bytes_per_pixel(raster->kind);
}

}  // namespace

uint64_t raster_file_size(const Raster* raster)
{
    char header[HEADER_ROOM];
    const size_t header_length = format_header(raster, header);
    if (header_length == 0) {
        return 0;
    }
    // 320 x 200 RGB gives 15 header bytes and 320 * 3 * 200 = 192000 sample bytes, 192015 in all.
    return header_length + uint64_t{raster->width} * raster_bytes_per_pixel(raster->kind) * raster->height;
}

RasterStatus raster_write(std::FILE* stream, const Raster* raster)
{
    char header[HEADER_ROOM];
    const size_t header_length = format_header(raster, header);
    if (header_length == 0) {
        return RASTER_BAD_KIND;
    }
    bool written = std::fwrite(header, 1, header_length, stream) == header_length;
    const size_t row_bytes = row_bytes_of(raster);
    // Stops at the first short write. Rows of width 0 ask for 0 bytes and get 0, so they count as
    // written.
    for (uint32_t y = 0; written && y < raster->height; ++y) {
        written = std::fwrite(raster->rows[y], 1, row_bytes, stream) == row_bytes;
    }
    return written ? RASTER_OK : RASTER_CANNOT_WRITE;
}

RasterStatus raster_write_memory(const Raster* raster, void* out, size_t size, size_t* length)
{
    *length = 0;
    char header[HEADER_ROOM];
    const size_t header_length = format_header(raster, header);
    if (header_length == 0) {
        return RASTER_BAD_KIND;
    }
    // Checked before the first copy, so a buffer that is too small is left untouched and *length
    // stays 0. Past this point the copies need no bounds checks of their own.
    if (raster_file_size(raster) > size) {
        return RASTER_CANNOT_WRITE;
    }
    auto* at = static_cast<uint8_t*>(out);
    std::memcpy(at, header, header_length);
    at += header_length;
    const size_t row_bytes = row_bytes_of(raster);
    // Rows are separate blocks, so they are copied one by one and packed without padding; at ends
    // just past the last sample, which gives the length.
    for (uint32_t y = 0; y < raster->height; ++y, at += row_bytes) {
        std::memcpy(at, raster->rows[y], row_bytes);
    }
    *length = static_cast<size_t>(at - static_cast<uint8_t*>(out));
    return RASTER_OK;
}
