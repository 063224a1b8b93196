// The target display's sixteen colours and the sets of four that a screen can show.
#pragma once

#include <array>
#include <cstdint>

#include "dither/score_sets.h"
#include "raster/raster.h"

// Red, green and blue of each palette index 0 ... 15.
extern const uint8_t TARGET_PALETTE[16][3];

// Slots: where each role sits in the palette raster, the index raster and the screen
// file's pixel data.
enum Slot : uint8_t {
    SLOT_BCK = 0,
    SLOT_BRD = 1,
    SLOT_FORE = 2,
    SLOT_AUX = 3,
};

// Four palette indices, one per role. Border and foreground come from the first eight.
struct PaletteSet {
    int bck;
    int fore;
    int brd;
    int aux;
};

constexpr int PALETTE_SET_COUNT = 1302;

// Every admissible set, in the order the search visits them: at least two indices below
// 8, roles by ascending index (brd < fore < bck < aux), in three passes (all four below 8;
// only aux from 8 up; bck and aux from 8 up), each with brd outermost and aux innermost.
const std::array<PaletteSet, PALETTE_SET_COUNT>& palette_sets();

// Palette index held by each slot of the set, slot 0 first.
std::array<int, 4> slot_indices(const PaletteSet& set);

// The set's colours in slot order, as the palette raster holds them.
SetColours set_colours(const PaletteSet& set);

// Writes the set's colours, in slot order, into row 0 of a 4 x 1 RGB raster.
void load_palette_raster(Raster* palette, const PaletteSet& set);
