// A picture's colour sets ranked for screenpick, through the search engine's ranking of the
// screen's sets (which also gives SetFilter and admitted_sets).
#pragma once

#include <vector>

#include "raster/raster.h"
#include "screen/palette.h"
#include "search/screen_sets.h"

struct PickedSet {
    PaletteSet set;
    double dist;  // the exact total dither_to_palette returns for it
};

// The best `keep` of the given sets (positions in palette_sets(), in visiting order) for an
// RGB source, best first into *best; of equal totals the earlier set comes first. Fewer
// when fewer sets are given. The search engine's status: SCORE_OUT_OF_MEMORY, say.
ScoreStatus rank_picture(const Raster* source, const std::vector<int>& sets, int keep, int threads,
                         std::vector<PickedSet>* best);
