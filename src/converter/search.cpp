#include "converter/search.h"

#include <cstdio>

#include "dither/dither.h"

void print_progress(std::FILE* progress, const PaletteSet& set, double dist)
{
    std::fprintf(progress, "bck=%d, fore=%d, brd=%d, aux=%d, dist=%f\n", set.bck, set.fore, set.brd, set.aux, dist);
}

PaletteSet palette_search(const Raster* source, Raster* palette, Raster* index, Raster* preview, std::FILE* progress)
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
