/*
 * Turns a raster of two-bit slots and its palette set into packed screen bytes, and reads such
 * bytes back. Both directions take positions from the same offset and shift helpers, so unpacking
 * returns the slots that packing stored.
 */
#include "converter/screen_file.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

void pack_screen(const Raster* index, const PaletteSet& set, uint8_t out[SCREEN_FILE_SIZE])
{
    // Needs fore and brd in 0-7 and aux and bck in 0-15, or the fields spill into each other: aux
    // 11 with fore 6 gives 176 + 8 + 6 = 190.
    out[0] = static_cast<uint8_t>(16 * set.aux + 8 + set.fore);
    out[1] = static_cast<uint8_t>(16 * set.bck + 8 + set.brd);
    // The loop below ORs pixels into shared bytes, so they must start at zero.
    std::memset(out + 2, 0, SCREEN_FILE_SIZE - 2);
    for (uint32_t y = 0; y < SCREEN_HEIGHT; ++y) {
        const uint8_t* row = index->rows[y];
        for (uint32_t x = 0; x < SCREEN_WIDTH; ++x) {
            out[screen_pixel_offset(x, y)] |= static_cast<uint8_t>((row[x] & 3) << screen_pixel_shift(x));
        }
    }
}

ScreenFault unpack_screen(const uint8_t* bytes, size_t size, PaletteSet* set, Raster* index)
{
    // The checks come before the first store, so a refused file leaves set and index unchanged.
    if (size != SCREEN_FILE_SIZE) {
        return SCREEN_WRONG_SIZE;
    }
    if ((bytes[0] & 8) == 0) {
        return SCREEN_COLOUR_A_LACKS_BIT_3;
    }
    if ((bytes[1] & 8) == 0) {
        return SCREEN_COLOUR_B_LACKS_BIT_3;
    }
    set->aux = bytes[0] >> 4;
    set->fore = bytes[0] & 7;
    set->bck = bytes[1] >> 4;
    set->brd = bytes[1] & 7;
    for (uint32_t y = 0; y < SCREEN_HEIGHT; ++y) {
        uint8_t* row = index->rows[y];
        for (uint32_t x = 0; x < SCREEN_WIDTH; ++x) {
            // Pixel (5, 3) is read from offset 2 + 200 + 3 = 205 with a shift of 4.
            row[x] = static_cast<uint8_t>((bytes[screen_pixel_offset(x, y)] >> screen_pixel_shift(x)) & 3);
        }
    }
    return SCREEN_OK;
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
    // Closes even after a short write, so the stream is released either way.
    const bool closed = std::fclose(stream) == 0;
    return written && closed;
}
