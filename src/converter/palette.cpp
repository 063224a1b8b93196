/*
 * Lists the colour sets a search may try and turns a set into actual colours. A set holds indices
 * into TARGET_PALETTE; slot_indices puts them into slot order, set_colours looks up their RGB
 * values, and load_palette_raster writes those into a raster row. The list is built once and then
 * shared, so a set's position in it stays fixed.
 */
#include "converter/palette.h"

#include <array>
#include <cstdint>

const uint8_t TARGET_PALETTE[16][3] = {
    {0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF}, {0xB6, 0x1F, 0x21}, {0x4D, 0xF0, 0xFF},
    {0xB4, 0x3F, 0xFF}, {0x44, 0xE2, 0x37}, {0x1A, 0x34, 0xFF}, {0xDC, 0xD7, 0x1B},
    {0xCA, 0x54, 0x00}, {0xE9, 0xB0, 0x72}, {0xE7, 0x92, 0x93}, {0x9A, 0xF7, 0xFD},
    {0xE0, 0x9F, 0xFF}, {0x8F, 0xE4, 0x93}, {0x82, 0x90, 0xFF}, {0xE5, 0xDE, 0x85},
};

namespace {

std::array<PaletteSet, PALETTE_SET_COUNT> enumerate_sets()
{
    std::array<PaletteSet, PALETTE_SET_COUNT> sets{};
    int count = 0;
    // Takes its arguments in loop order, while PaletteSet is filled as bck, fore, brd, aux;
    // swapping either would mix up the roles.
    auto visit = [&](int brd, int fore, int bck, int aux) { sets[count++] = PaletteSet{bck, fore, brd, aux}; };
    // All four from the first eight colours.
    for (int brd = 0; brd <= 4; ++brd)
        for (int fore = brd + 1; fore <= 5; ++fore)
            for (int bck = fore + 1; bck <= 6; ++bck)
                for (int aux = bck + 1; aux <= 7; ++aux) visit(brd, fore, bck, aux);
    // Only the auxiliary colour from the upper eight.
    for (int brd = 0; brd <= 5; ++brd)
        for (int fore = brd + 1; fore <= 6; ++fore)
            for (int bck = fore + 1; bck <= 7; ++bck)
                for (int aux = 8; aux <= 15; ++aux) visit(brd, fore, bck, aux);
    // Background and auxiliary both from the upper eight.
    for (int brd = 0; brd <= 6; ++brd)
        for (int fore = brd + 1; fore <= 7; ++fore)
            for (int bck = 8; bck <= 14; ++bck)
                for (int aux = bck + 1; aux <= 15; ++aux) visit(brd, fore, bck, aux);
    // The three groups give 70 + 448 + 784 = 1302 sets, which PALETTE_SET_COUNT must cover.
    // Strictly rising indices keep a colour from appearing twice in a set.
    return sets;
}

}  // namespace

const std::array<PaletteSet, PALETTE_SET_COUNT>& palette_sets()
{
    static const std::array<PaletteSet, PALETTE_SET_COUNT> sets = enumerate_sets();
    return sets;
}

std::array<int, 4> slot_indices(const PaletteSet& set)
{
    // This order decides which slot number stands for which role, and differs from the field
    // order.
    return {set.bck, set.brd, set.fore, set.aux};
}

SetColours set_colours(const PaletteSet& set)
{
    const std::array<int, 4> slots = slot_indices(set);
    SetColours colours{};
    for (int slot = 0; slot < 4; ++slot) {
        for (int c = 0; c < 3; ++c) {
            colours.rgb[slot][c] = TARGET_PALETTE[slots[slot]][c];
        }
    }
    return colours;
}

void load_palette_raster(Raster* palette, const PaletteSet& set)
{
    const SetColours colours = set_colours(set);
    for (int slot = 0; slot < 4; ++slot) {
        for (int c = 0; c < 3; ++c) {
            // Slot 2, green lands at byte 7, so the row needs at least 12 bytes.
            palette->rows[0][3 * slot + c] = colours.rgb[slot][c];
        }
    }
}
