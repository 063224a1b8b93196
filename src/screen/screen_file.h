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
// A pixel's two bits are its slot: 0 bck, 1 brd, 2 fore, 3 aux (SLOT_ROLE). The roles of
// the colour bytes are COLOUR_BYTE's.
//
// pack_screen writes this layout and unpack_screen reads it back; nothing else touches it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "raster/raster.h"
#include "screen/palette.h"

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

// What went wrong with a screen file or its rasters, worded by screen_strerror. Of a
// file's bytes, only its size and bit 3 of each colour byte can be wrong: every other bit
// pattern names a palette index or a slot.
enum ScreenStatus : int {
    SCREEN_OK = 0,
    SCREEN_TOO_SHORT,             // fewer than SCREEN_FILE_SIZE bytes
    SCREEN_TOO_LONG,              // more than SCREEN_FILE_SIZE bytes
    SCREEN_COLOUR_A_LACKS_BIT_3,  // byte 0, aux and fore
    SCREEN_COLOUR_B_LACKS_BIT_3,  // byte 1, bck and brd
    SCREEN_BAD_RASTER,            // the index raster is not 320 x 200 grey
    SCREEN_NO_SUCH_FILE,          // reading: nothing by that name
    SCREEN_NO_PERMISSION,         // the file may not be read, or created
    SCREEN_CANNOT_OPEN,           // reading: the file does not open for another reason
    SCREEN_CANNOT_READ,           // reading: it opens, but its bytes cannot be read (a folder)
    SCREEN_NO_SUCH_FOLDER,        // writing: the folder does not exist
    SCREEN_CANNOT_CREATE,         // writing: the file cannot be created for another reason
    SCREEN_CANNOT_WRITE,          // writing: not every byte reached the file
};

// A short English reason for a status, such as "shorter than 16002 bytes: not a screen file".
const char* screen_strerror(ScreenStatus status);

// Packs the set and a 320 x 200 grey index raster of slots into the file's bytes.
void pack_screen(const Raster* index, const PaletteSet& set, uint8_t out[SCREEN_FILE_SIZE]);

// Reads size bytes of a screen file back into its set and a 320 x 200 grey index raster
// of slots. On a failure nothing is written to set or index. The roles are taken as they
// stand: a set need not be one the converter would choose (its brd < fore < bck < aux).
ScreenStatus unpack_screen(const uint8_t* bytes, size_t size, PaletteSet* set, Raster* index);

// Writes the packed screen to path, in place ("wb", creating or truncating it). Fails
// when the index raster is not 320 x 200 grey, the file cannot be opened, or any write, or
// the final close, fails.
ScreenStatus write_packed_screen(const char* path, const Raster* index, const PaletteSet& set);

// Reads the screen file at path into its set and index raster, as unpack_screen does.
// Never reads more than one byte past SCREEN_FILE_SIZE, so an endless file ends it too.
ScreenStatus read_packed_screen(const char* path, PaletteSet* set, Raster* index);
