/*
 * decode_screen has unpack_screen recover the slots and the set, then hands both to paint_screen,
 * which checks neither raster itself: a direct caller must bring both at 320 x 200.
 */
#include "screendecode/screen_decode.h"

#include <array>
#include <cstdint>

void paint_screen(const Raster* index, const PaletteSet& set, Raster* picture)
{
    const std::array<int, 4> slots = slot_indices(set);
    for (uint32_t y = 0; y < SCREEN_HEIGHT; ++y) {
        const uint8_t* slot = index->rows[y];
        uint8_t* pixel = picture->rows[y];
        for (uint32_t x = 0; x < SCREEN_WIDTH; ++x, pixel += 3) {
            const uint8_t* colour = TARGET_PALETTE[slots[slot[x] & 3]];
            pixel[0] = colour[0];
            pixel[1] = colour[1];
            pixel[2] = colour[2];
        }
    }
}

ScreenStatus decode_screen(const uint8_t* bytes, size_t size, Raster* index, Raster* picture)
{
    // Checked before unpacking, since unpack_screen writes the index raster on success and a
    // refused picture must leave it untouched.
    if (picture == nullptr || picture->kind != RASTER_RGB || picture->width != SCREEN_WIDTH ||
        picture->height != SCREEN_HEIGHT) {
        return SCREEN_BAD_RASTER;
    }
    PaletteSet set{};
    const ScreenStatus status = unpack_screen(bytes, size, &set, index);
    if (status == SCREEN_OK) {
        paint_screen(index, set, picture);
    }
    return status;
}
