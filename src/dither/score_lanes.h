// Inside the set scorer: how sets sit in vector lanes, shared by the driver and the row
// kernels of each path.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dither/dither.h"

constexpr int GROUP_LANES = 4;

// Four doubles, one per lane, aligned for a 256-bit load.
struct alignas(32) Quad {
    double lane[GROUP_LANES];
};

// Four sets scored together, each at its own row of the picture but all at the same
// pixel column and in the same direction.
struct LaneGroup {
    // Per entry k and channel c: -2 * weight_c * P_kc, so that the distances to all four
    // entries share the pixel's own sum of weight * v^2, which is added back only once.
    Quad slope[4][3];
    // Per entry: sum over channels of weight_c * P_kc^2.
    Quad offset[4];
    // Per entry and channel: the linear colour P_kc.
    Quad colour[4][3];
    Quad total;
    // Per lane: the source row the lane is on, four doubles a pixel (linear red, green and
    // blue, each plus one half, then padding).
    const double* source_row[GROUP_LANES];
    // (width + 2) * 3 entries, pixel -1 ... width, channel by channel: the error carried
    // into each pixel of the lane's row, in sixteenths. The same row receives the error for
    // the row below as the scan passes, and the two outer pixels only soak up what falls
    // off the picture.
    Quad* errors;
};

// Runs every group one row further: the lanes' rows in the given direction, adding each
// pixel's distance to the lane's total and leaving the row below's error in errors.
using RowKernel = void (*)(LaneGroup* const* groups, int count, uint32_t width, bool forward);

void score_row_portable(LaneGroup* const* groups, int count, uint32_t width, bool forward);
#if defined(__x86_64__) || defined(__i386__)
void score_row_avx2(LaneGroup* const* groups, int count, uint32_t width, bool forward);
#endif

// The ditherer's own weights of red, green and blue error.
inline constexpr const double (&WEIGHT)[3] = ERROR_WEIGHT;
