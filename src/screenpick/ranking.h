// The colour sets a picture is ranked over, and the ranking itself.
#pragma once

#include <cstdint>
#include <vector>

#include "dither/score_sets.h"
#include "screen/palette.h"
#include "raster/raster.h"

// Which sets the user lets through. Every filter must hold; an empty one holds always.
struct SetFilter {
    uint16_t with = 0;     // bit i: the set must hold palette index i
    uint16_t without = 0;  // bit i: the set must not hold palette index i
    // A required palette index per role, or -1: bck, fore, brd, aux.
    int bck = -1;
    int fore = -1;
    int brd = -1;
    int aux = -1;
};

// Positions in palette_sets() of the sets the filter admits, in visiting order.
std::vector<int> admitted_sets(const SetFilter& filter);

struct PickedSet {
    PaletteSet set;
    double dist;  // the exact total dither_to_palette returns for it
};

// The best `keep` of the given sets (positions in palette_sets(), in visiting order) for an
// RGB source, best first into *best; of equal totals the earlier set comes first. Fewer
// when fewer sets are given. The search engine's status: SCORE_OUT_OF_MEMORY, say.
ScoreStatus rank_picture(const Raster* source, const std::vector<int>& sets, int keep, int threads,
                         std::vector<PickedSet>* best);
