#include "converter/screen_file.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

void pack_screen(const Raster* index, const PaletteSet& set, uint8_t out[SCREEN_FILE_SIZE])
{
    out[0] = static_cast<uint8_t>(16 * set.aux + 8 + set.fore);
    out[1] = static_cast<uint8_t>(16 * set.bck + 8 + set.brd);
    std::memset(out + 2, 0, SCREEN_FILE_SIZE - 2);
    for (uint32_t y = 0; y < SCREEN_HEIGHT; ++y) {
        const uint8_t* row = index->rows[y];
        for (uint32_t x = 0; x < SCREEN_WIDTH; ++x) {
            out[screen_pixel_offset(x, y)] |= static_cast<uint8_t>((row[x] & 3) << screen_pixel_shift(x));
        }
    }
}

bool write_packed_screen(const char* path, const Raster* index, const PaletteSet& set)
{
    uint8_t bytes[SCREEN_FILE_SIZE];
    pack_screen(index, set, bytes);
    std::FILE* stream = std::fopen(path, "wb");
    if (stream == nullptr) {
        return false;
    }
    // A full disk shows up in the write or only when the buffer is flushed at close.
    const bool written = std::fwrite(bytes, 1, SCREEN_FILE_SIZE, stream) == SCREEN_FILE_SIZE;
    const bool closed = std::fclose(stream) == 0;
    return written && closed;
}
