#include "converter/search.h"

#include <cstdio>

#include "dither/dither.h"

void print_progress(std::FILE* progress, const PaletteSet& set, double dist)
{
    std::fprintf(progress, "bck=%d, fore=%d, brd=%d, aux=%d, dist=%f\n", set.bck, set.fore, set.brd, set.aux, dist);
}

PaletteSet palette_search_plain(const Raster* source, Raster* palette, Raster* index, Raster* preview,
                                std::FILE* progress)
{
    bool scored = false;
    PaletteSet best{};
    double best_dist = 0.0;
    for (const PaletteSet& set : palette_sets()) {
        load_palette_raster(palette, set);
        const double dist = dither_to_palette(source, palette, index, preview);
        if (!scored || dist < best_dist) {
            scored = true;
            best = set;
            best_dist = dist;
            print_progress(progress, set, dist);
        }
    }
    return best;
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
    bool scored = false;
    PaletteSet best{};
    double best_dist = 0.0;
    for (int i = 0; i < PALETTE_SET_COUNT; ++i) {
        if (!scored || totals[i] < best_dist) {
            scored = true;
            best = sets[i];
            best_dist = totals[i];
            print_progress(progress, sets[i], totals[i]);
        }
    }
    return best;
}
