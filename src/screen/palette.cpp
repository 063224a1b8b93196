/*
 * Lists the admissible sets of four palette indices and turns a set into colours for the palette
 * raster. The conversions build on each other: load_palette_raster takes its colours from
 * slot_colours, which takes its indices from slot_indices. Roles are reached there through
 * ROLE_FIELD and an order table of the header, so the enumeration and the slots follow a change
 * made in those tables. The list is built once and shared by its callers.
 */
#include "screen/palette.h"

#include <array>
#include <cstdint>
#include <cstdio>

const uint8_t TARGET_PALETTE[16][3] = {
    {0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF}, {0xB6, 0x1F, 0x21}, {0x4D, 0xF0, 0xFF},
    {0xB4, 0x3F, 0xFF}, {0x44, 0xE2, 0x37}, {0x1A, 0x34, 0xFF}, {0xDC, 0xD7, 0x1B},
    {0xCA, 0x54, 0x00}, {0xE9, 0xB0, 0x72}, {0xE7, 0x92, 0x93}, {0x9A, 0xF7, 0xFD},
    {0xE0, 0x9F, 0xFF}, {0x8F, 0xE4, 0x93}, {0x82, 0x90, 0xFF}, {0xE5, 0xDE, 0x85},
};

namespace {

// The three passes give 70 + 56 * 8 + 28 * 28 = 1302 sets, which fills the array exactly. A
// changed loop bound needs a changed PALETTE_SET_COUNT, since visit writes wherever count stands.
std::array<PaletteSet, PALETTE_SET_COUNT> enumerate_sets()
{
    std::array<PaletteSet, PALETTE_SET_COUNT> sets{};
    int count = 0;
    // Four indices, smallest first, become the roles in ascending order.
    auto visit = [&](int first, int second, int third, int fourth) {
        const int ascending[4] = {first, second, third, fourth};
        for (int i = 0; i < 4; ++i) {
            // visit(0, 1, 8, 9) gives brd 0, fore 1, bck 8 and aux 9.
            sets[count].*ROLE_FIELD[ASCENDING_ROLE[i]] = ascending[i];
        }
        ++count;
    };
    // All four from the first eight colours.
    for (int a = 0; a <= 4; ++a)
        for (int b = a + 1; b <= 5; ++b)
            for (int c = b + 1; c <= 6; ++c)
                for (int d = c + 1; d <= 7; ++d) visit(a, b, c, d);
    // Only the largest from the upper eight.
    for (int a = 0; a <= 5; ++a)
        for (int b = a + 1; b <= 6; ++b)
            for (int c = b + 1; c <= 7; ++c)
                for (int d = 8; d <= 15; ++d) visit(a, b, c, d);
    // The two largest from the upper eight.
    for (int a = 0; a <= 6; ++a)
        for (int b = a + 1; b <= 7; ++b)
            for (int c = 8; c <= 14; ++c)
                for (int d = c + 1; d <= 15; ++d) visit(a, b, c, d);
    return sets;
}

}  // namespace

const std::array<PaletteSet, PALETTE_SET_COUNT>& palette_sets()
{
    // Built on the first call; being static, it keeps the returned reference valid afterwards.
    static const std::array<PaletteSet, PALETTE_SET_COUNT> sets = enumerate_sets();
    return sets;
}

std::array<int, 4> slot_indices(const PaletteSet& set)
{
    std::array<int, 4> indices{};
    for (int slot = 0; slot < 4; ++slot) {
        // With brd 0, fore 1, bck 8 and aux 9 the slots hold 8, 0, 1, 9.
        indices[slot] = set.*ROLE_FIELD[SLOT_ROLE[slot]];
    }
    return indices;
}

void slot_colours(const PaletteSet& set, uint8_t rgb[4][3], const uint8_t (*colours)[3])
{
    const std::array<int, 4> indices = slot_indices(set);
    for (int slot = 0; slot < 4; ++slot) {
        for (int c = 0; c < 3; ++c) {
            rgb[slot][c] = colours[indices[slot]][c];
        }
    }
}

void load_palette_raster(Raster* palette, const PaletteSet& set, const uint8_t (*colours)[3])
{
    uint8_t rgb[4][3];
    slot_colours(set, rgb, colours);
    for (int slot = 0; slot < 4; ++slot) {
        for (int c = 0; c < 3; ++c) {
            palette->rows[0][3 * slot + c] = rgb[slot][c];
        }
    }
}

void print_progress_line(std::FILE* stream, const PaletteSet& set, double total)
{
    std::fprintf(stream, "bck=%d, fore=%d, brd=%d, aux=%d, dist=%f\n", set.bck, set.fore, set.brd, set.aux, total);
}
