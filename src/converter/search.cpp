#include "converter/search.h"

#include <cstdio>

#include "dither/dither.h"

namespace {

// The best set so far. The first set scored, and afterwards only a strictly smaller total,
// takes its place and prints its line, so the earliest of equal sets wins.
struct BestSet {
    bool scored = false;
    PaletteSet set{};
    double dist = 0.0;
};

void offer(BestSet& best, const PaletteSet& set, double dist, std::FILE* progress)
{
    if (!best.scored || dist < best.dist) {
        best = BestSet{true, set, dist};
        print_progress(progress, set, dist);
    }
}

}  // namespace

SetColours set_colours(const PaletteSet& set)
{
    SetColours colours{};
    slot_colours(set, colours.rgb);
    return colours;
}

void print_progress(std::FILE* progress, const PaletteSet& set, double dist)
{
    std::fprintf(progress, "bck=%d, fore=%d, brd=%d, aux=%d, dist=%f\n", set.bck, set.fore, set.brd, set.aux, dist);
}

PaletteSet palette_search_plain(const Raster* source, Raster* palette, Raster* index, Raster* preview,
                                std::FILE* progress)
{
    BestSet best;
    for (const PaletteSet& set : palette_sets()) {
        load_palette_raster(palette, set);
        offer(best, set, dither_to_palette(source, palette, index, preview), progress);
    }
    return best.set;
}

PaletteSet palette_search(const Raster* source, Raster* palette, Raster* index, Raster* preview, std::FILE* progress,
                          ScorePath path)
{
    const auto& sets = palette_sets();
    SetColours colours[PALETTE_SET_COUNT];
    for (int i = 0; i < PALETTE_SET_COUNT; ++i) {
        colours[i] = set_colours(sets[i]);
    }
    double totals[PALETTE_SET_COUNT];
    if (!score_sets(source, colours, PALETTE_SET_COUNT, true, path, totals)) {
        return palette_search_plain(source, palette, index, preview, progress);
    }
    // The same choice as the plain search; a set the scorer cut short has +infinity, and
    // it could not have come in below the best before it anyway.
    BestSet best;
    for (int i = 0; i < PALETTE_SET_COUNT; ++i) {
        offer(best, sets[i], totals[i], progress);
    }
    return best.set;
}
