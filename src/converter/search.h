// The palette search: every admissible set scored by dithering the whole picture with it.
#pragma once

#include <cstdio>

#include "screen/palette.h"
#include "search/score_sets.h"
#include "raster/raster.h"

// Scores every set of palette_sets() in order and returns the one with the smallest
// total; the earliest wins ties. Prints a progress line to `progress` for the first set
// and for each set that beats every set before it.
//
// The sets are ranked by rank_screen_sets on the given path and number of threads, with
// pruning: the lines and the choice are byte for byte those of palette_search_plain,
// whatever the thread count. The palette, index and preview rasters are left as they were,
// except when the scorer cannot get its working memory and the search falls back to the
// plain one.
PaletteSet palette_search(const Raster* source, Raster* palette, Raster* index, Raster* preview, std::FILE* progress,
                          ScorePath path = score_path_fastest(), int threads = 1);

// The same search, one set at a time with dither_to_palette: the reference the fast one
// is held to. The palette raster (4 x 1 RGB) and the index and preview rasters are
// overwritten on every set.
PaletteSet palette_search_plain(const Raster* source, Raster* palette, Raster* index, Raster* preview,
                                std::FILE* progress);

// Threads for the converter's search: SCREENCONV_THREADS when it holds a whole number from
// 1 up (more than SCORE_MAX_THREADS counts as that many), otherwise every processor this
// process may run on. The output never depends on the number.
int search_thread_count();

// The thread count a SCREENCONV_THREADS value asks for, or 0 when it is missing or not a
// whole number from 1 up.
int parse_thread_count(const char* text);
