// The packed screen file: the converter's result, 16 002 bytes with no header.
//
//   offset 0       colour byte A   aux  << 4 | 8 | fore     (high nibble 0-15, bit 3 set,
//   offset 1       colour byte B   bck  << 4 | 8 | brd       low three bits 0-7)
//   offset 2 ...   pixel data, four pixels a byte, column group by column group:
//
//     byte:  | p(x) | p(x+1) | p(x+2) | p(x+3) |     two bits each, leftmost pixel high
//              7 6     5 4      3 2      1 0
//
//     file:  [A][B][g0 y0][g0 y1] ... [g0 y199][g1 y0] ... [g79 y199]
//            group g covers pixel columns 4g ... 4g+3, so (x, y) lies at 2 + 200 * (x / 4) + y
//
// A pixel's two bits are its slot: 0 bck, 1 brd, 2 fore, 3 aux.
#pragma once

#include <cstddef>
#include <cstdint>

#include "converter/palette.h"
#include "raster/raster.h"

constexpr uint32_t SCREEN_WIDTH = 320;
constexpr uint32_t SCREEN_HEIGHT = 200;
constexpr size_t SCREEN_FILE_SIZE = 2 + SCREEN_WIDTH * SCREEN_HEIGHT / 4;

// Where pixel (x, y) of a screen lives in the file, and how far its two bits are shifted.
constexpr size_t screen_pixel_offset(uint32_t x, uint32_t y)
{
    return 2 + size_t{SCREEN_HEIGHT} * (x / 4) + y;
}
constexpr int screen_pixel_shift(uint32_t x)
{
    return 6 - 2 * static_cast<int>(x % 4);
}

// Packs the set and a 320 x 200 index raster of slots into the file's bytes.
void pack_screen(const Raster* index, const PaletteSet& set, uint8_t out[SCREEN_FILE_SIZE]);

// Writes the packed screen to path ("wb"). False when the file cannot be opened or any
// write, or the final close, fails.
bool write_packed_screen(const char* path, const Raster* index, const PaletteSet& set);
