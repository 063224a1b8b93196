// Scoring many four-colour sets over one picture at once: the totals dither_to_palette
// would return for each set, found without rendering.
//
// Every set is dithered exactly as dither_to_palette does it (serpentine Floyd-Steinberg in
// linear light, nearest of four entries with ties to the lower one, the total summed as a
// double in processing order), so each complete total is bit for bit the same. The speed
// comes from two things that change no result:
//
// - Sets run side by side, one per vector lane. Every distance and error is an exact
//   integer (or sixteenth) far below 2^53, so doubles hold them exactly and the order of
//   the arithmetic inside a pixel does not matter; only the running total is rounded, and
//   each lane adds its pixels in the same order as the plain ditherer.
// - Pruning: a running total never shrinks, so once it reaches the smallest complete total
//   of the sets before it, the set can neither beat them nor tie first, and it stops.
#pragma once

#include <cstdint>

#include "raster/raster.h"

// The four colours of one set in palette-raster order (entry 0 first), red, green, blue.
struct SetColours {
    uint8_t rgb[4][3];
};

// Ways of running the scorer. Each gives the same totals; tests hold them to it.
enum ScorePath : int {
    SCORE_PATH_PORTABLE = 0,  // plain C++, any processor
    SCORE_PATH_AVX2 = 1,      // 256-bit lanes with fused multiply-add, chosen at run time
};

// Whether this build and this processor can run the path.
bool score_path_runs(ScorePath path);

// The fastest path this processor runs.
ScorePath score_path_fastest();

// Scores sets[0 ... count) over source (an RGB raster) and writes one total per set.
//
// Without pruning, totals[j] is exactly what dither_to_palette returns for source with set
// j as its palette. With pruning, a set whose running total reaches the smallest total of
// the sets before it stops, and its entry is +infinity; so totals[j] is still exact
// whenever it is smaller than every total before it, which is all a search for the
// smallest total (earliest on ties) needs.
//
// Returns false, writing nothing, when source is not an RGB raster, the path does not run
// here, or the working memory cannot be had. Memory is taken once per call, never per set.
bool score_sets(const Raster* source, const SetColours* sets, int count, bool prune, ScorePath path, double* totals);
