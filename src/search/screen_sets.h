// The screen's own sets through the search engine: which of them a user lets through,
// their colours as the scorer takes them, and the one ranking every front end runs.
#pragma once

#include <cstdint>
#include <vector>

#include "raster/raster.h"
#include "screen/palette.h"
#include "search/score_sets.h"

// The set's colours in slot order, as the scorer takes them, from the display palette
// (null: the built-in one).
SetColours set_colours(const PaletteSet& set, const DisplayPalette* palette = nullptr);

// Every one of the screen's sets so, in visiting order.
std::vector<SetColours> screen_set_colours(const DisplayPalette* palette = nullptr);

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

// Positions in palette_sets() of the sets the filter admits, in visiting order; all
// PALETTE_SET_COUNT of them for an empty filter.
std::vector<int> admitted_sets(const SetFilter& filter);

// Sets of the same colours, slot for slot, are one rendering: the first of each run of equal
// colours is distinct[distinct_of[i]] for every set i of them, the distinct ones in visiting
// order. Returns how many are distinct; distinct_of and distinct hold count entries.
int distinct_set_colours(const SetColours* colours, int count, int* distinct_of, SetColours* distinct);

// score_sets over the screen's sets at positions[0 ... count) of palette_sets(), in
// visiting order: totals[i] is the exact total of positions[i], or +infinity for a set cut
// short. Sets whose colours are the same (a palette file with repeated colours) are scored
// once and share the total. SCORE_BAD_ARGUMENT for a position out of range, with nothing
// scored.
ScoreStatus score_screen_sets(const Raster* source, const int* positions, int count, const ScoreOptions& options,
                              double* totals);

// One of the screen's sets in an answer, with its exact total.
struct ScreenSet {
    int position;  // in palette_sets()
    PaletteSet set;
    double total;
};

struct ScreenRanking {
    // The first set, then each set whose total is below every total before it: the
    // converter's progress lines.
    std::vector<ScreenSet> improvements;
    // The options.keep smallest totals (every complete set for 0), smallest first; of equal
    // totals the earlier set first. Fewer when fewer sets are given.
    std::vector<ScreenSet> best;
};

// Ranks the sets at the given positions of palette_sets() over an RGB source, with the
// threads, path, progress and cancel flag of options (its prior totals are for slices and
// must be left empty here). On anything but SCORE_OK the ranking is empty.
ScoreStatus rank_screen_sets(const Raster* source, const std::vector<int>& positions, const ScoreOptions& options,
                             ScreenRanking* ranking);
