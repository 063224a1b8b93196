// The palette search: every admissible set scored by dithering the whole picture with it.
#pragma once

#include <cstdio>

#include "converter/palette.h"
#include "raster/raster.h"

// Scores every set of palette_sets() in order with dither_to_palette and returns the one
// with the smallest total; the earliest wins ties. Prints a progress line to `progress`
// for the first set and for each set that beats every set before it. The palette raster
// (4 x 1 RGB) and the index and preview rasters are overwritten on every set.
PaletteSet palette_search(const Raster* source, Raster* palette, Raster* index, Raster* preview, std::FILE* progress);

// "bck=%d, fore=%d, brd=%d, aux=%d, dist=%f\n"
void print_progress(std::FILE* progress, const PaletteSet& set, double dist);
