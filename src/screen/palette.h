// The target display's sixteen colours, the four roles a screen gives them, and the sets
// of four that a screen can show.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

#include "raster/raster.h"

// Red, green and blue of each palette index 0 ... 15.
extern const uint8_t TARGET_PALETTE[16][3];

// Four palette indices, one per role: background, foreground, border and auxiliary.
// Border and foreground come from the first eight colours, since the screen file keeps
// only three bits for each.
struct PaletteSet {
    int bck;
    int fore;
    int brd;
    int aux;
};

// The roles take part in four orders, all of them spelled out here and nowhere else.
//
// Their own order, that of PaletteSet's fields and of the converter's progress line:
enum Role : uint8_t { ROLE_BCK, ROLE_FORE, ROLE_BRD, ROLE_AUX };
constexpr int PaletteSet::*ROLE_FIELD[4] = {&PaletteSet::bck, &PaletteSet::fore, &PaletteSet::brd,
                                             &PaletteSet::aux};

// Slot order: where each role sits in the palette raster, in the index raster and in the
// screen file's pixels.
constexpr Role SLOT_ROLE[4] = {ROLE_BCK, ROLE_BRD, ROLE_FORE, ROLE_AUX};

// Ascending order: a set's four colours, smallest palette index first, take the roles in
// this order, so brd < fore < bck < aux always.
constexpr Role ASCENDING_ROLE[4] = {ROLE_BRD, ROLE_FORE, ROLE_BCK, ROLE_AUX};

// The screen file's two colour bytes: a 0 ... 15 index in the high four bits, bit 3 set,
// and a 0 ... 7 index in the low three.
struct ColourByte {
    Role high;
    Role low;
};
constexpr ColourByte COLOUR_BYTE[2] = {{ROLE_AUX, ROLE_FORE}, {ROLE_BCK, ROLE_BRD}};

constexpr uint8_t slot_of(Role role)
{
    uint8_t slot = 0;
    while (SLOT_ROLE[slot] != role) {
        ++slot;
    }
    return slot;
}

// The slots by name, as tests and the ditherer's palette raster see them.
enum Slot : uint8_t {
    SLOT_BCK = slot_of(ROLE_BCK),
    SLOT_BRD = slot_of(ROLE_BRD),
    SLOT_FORE = slot_of(ROLE_FORE),
    SLOT_AUX = slot_of(ROLE_AUX),
};

constexpr int PALETTE_SET_COUNT = 1302;

// Every admissible set (four different indices, at least two of them below 8), in the
// order the search visits them: three passes (all four below 8; only aux from 8 up; bck
// and aux from 8 up), each ascending with brd outermost and aux innermost.
const std::array<PaletteSet, PALETTE_SET_COUNT>& palette_sets();

// Palette index held by each slot of the set, slot 0 first.
std::array<int, 4> slot_indices(const PaletteSet& set);

// The set's colours in slot order, red, green, blue, from a palette of sixteen: what row 0
// of the palette raster holds.
void slot_colours(const PaletteSet& set, uint8_t rgb[4][3], const uint8_t (*colours)[3] = TARGET_PALETTE);

// Writes the set's colours, in slot order, into row 0 of a 4 x 1 RGB raster.
void load_palette_raster(Raster* palette, const PaletteSet& set, const uint8_t (*colours)[3] = TARGET_PALETTE);

// Prints the converter's progress line for a set and its total to stream:
// "bck=%d, fore=%d, brd=%d, aux=%d, dist=%f\n".
void print_progress_line(std::FILE* stream, const PaletteSet& set, double total);
