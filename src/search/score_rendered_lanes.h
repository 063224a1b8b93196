// Inside the rendered scorer: how sets sit in lanes, shared by its driver and the row
// kernels of each instruction set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dither/render.h"

// Adding 1.5 * 2^52 to a double below 2^51 in size rounds it to an integer (to nearest, on
// every processor); taking away 1.5 * 2^52 less the pixel's linear value then leaves that
// integer plus the linear value, exactly.
constexpr double ROUNDER = 6755399441055744.0;

// Four sets side by side, one double each.
typedef double Quad __attribute__((vector_size(32)));
typedef int64_t QuadMask __attribute__((vector_size(32)));
constexpr int QUAD_LANES = 4;

inline Quad load_quad(const double* at)
{
    Quad quad;
    std::memcpy(&quad, at, sizeof quad);
    return quad;
}

// Four sets diffusing error together, all on the same row of the picture.
struct DiffusionGroup {
    // Per entry k and channel c: -2 * weight_c * P_kc, and per entry the sum over channels of
    // weight_c * P_kc^2; with them an entry's distance less the pixel's own sum of
    // weight * v^2 is norm + sum slope * v, an integer exactly as the distance is.
    Quad slope[4][3];
    Quad norm[4];
    Quad colour[4][3];  // the linear colours P_kc
    Quad total;
    // Each pixel's error, red, green and blue, on this row (written as the scan passes),
    // the row above and the one above that, each pointing at pixel 0 of span pixels; the
    // two pixels either side are never written, so that error falling off the picture
    // reads as zero. They rotate row by row.
    Quad* errors[DIFFUSION_MAX_REACH + 1];
};

// What every group of one row shares.
struct DiffusionPass {
    // Per pixel and channel (red, green, blue): 1.5 * 2^52 less the linear value.
    const double* unrounder;
    uint32_t width;
    bool forward;
    bool serpentine;
    double tap_weight[DIFFUSION_MAX_TAPS];  // each tap's weight times the strength
    double scale_inverse;                   // 1 / D, rounded, for D = 100 * divisor
    double half_step;                       // 1 / (2D), rounded
};

// One row of ordered dithering or none for a batch of sets. A pixel's corrected value is
// the same for every set, so each distance the batch's sets need is worked out once per
// pixel, into a tile of the row that stays in the processor's nearest cache; every set
// then takes the least of its four colours' distances from there.
constexpr size_t ORDERED_TILE = 4096;  // doubles: 32 KiB
constexpr int ORDERED_MAX_COLOURS = 256;

struct OrderedPass {
    // The row's corrected values, width of each in turn: red, green, blue, and each pixel's
    // own sum of weight * v^2.
    const double* values;
    const double (*colours)[3];  // the batch's distinct linear colours
    int colour_count;            // at most ORDERED_MAX_COLOURS
    double* tile;                // room for ORDERED_TILE distances
    uint32_t width;
};

struct RenderedKernels {
    // Each group one row further, in the pass's direction, its total and accumulators
    // updated (renderer: one of the error-diffusion kernels).
    void (*diffuse)(Renderer renderer, DiffusionGroup* const* groups, int count, const DiffusionPass& pass);
    // Each set's total one row further; columns[n] are set n's four colours in pass.colours.
    void (*order)(const OrderedPass& pass, const int32_t (*columns)[4], double* totals, int count);
};

RenderedKernels rendered_kernels_baseline();
#if defined(__x86_64__) || defined(__i386__)
RenderedKernels rendered_kernels_avx2();
#endif
