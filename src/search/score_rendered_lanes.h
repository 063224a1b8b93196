// Inside the rendered scorer: how sets sit in lanes, shared by its driver and the row
// kernels of each instruction set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dither/render.h"
#include "search/rendered_carry.h"
#include "search/score_lanes.h"

// Adding 1.5 * 2^52 to a double below 2^51 in size rounds it to an integer (to nearest, on
// every processor); taking away 1.5 * 2^52 less the pixel's linear value then leaves that
// integer plus the linear value, exactly.
constexpr double ROUNDER = 6755399441055744.0;

// Four sets side by side, one double each.
typedef double Quad __attribute__((vector_size(32)));
typedef int64_t QuadMask __attribute__((vector_size(32)));
constexpr int QUAD_LANES = 4;

// Static, as everything on vectors here: this header is compiled once per instruction set,
// and an outlined copy with outside linkage could be taken by a caller of another set.
static inline Quad load_quad(const double* at)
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

// Full strength, the renderers' usual choice, runs a set per float lane instead, eight
// lanes a group on x86 and four elsewhere, as the default scorer does (score_lanes.h).
// Why floats give every bit the reference gives, for every kernel of the table:
//
// - The error chain is exact. A pixel's error e = v - P is an integer of at most 65535 in
//   size. At full strength each tap sends weight * e and the reference's accumulator is
//   100 * S with S the sum of weight * e over the taps reaching the pixel; the weights of
//   a kernel add up to at most its divisor, so S and every partial sum of it is an
//   integer of at most divisor * 65535 <= 48 * 65535 < 2^22 in size, which float holds
//   exactly in any order, fused or not.
// - The carried error is floor((100 S + 50 divisor) / (100 divisor)) = floor(S / d + 1/2)
//   for d = divisor (even for every kernel). S / d is a multiple of 1/d, so S / d + 1/2 is
//   either an integer or at least 1/d from one; S / d + 1/(2d) is then at least 1/(2d)
//   from every half, and the integer nearest to it is the carried error. The kernel works
//   out q = S * fl(1/d) + fl(1/(2d)) (carried_quotient) and rounds it to nearest by
//   adding 1.5 * 2^23 (|q| <= 65536, so the sum is an integer exactly). For a divisor
//   that is a power of two (floyd-steinberg, burkes, sierra, sierra-2, sierra-lite,
//   atkinson) every step is exact. For jarvis (48) and stucki (42): |S / d| <= 65535, so
//   fl(1/d)'s relative error of 2^-24 moves S * fl(1/d) by at most 2^-8; rounding that
//   product (when not fused) and then the sum, each below 2^16 in size, adds at most 2^-9
//   each, and fl(1/(2d)) is off by under 2^-30: q is within 2^-7 + 2^-30 < 0.0079 of
//   S / d + 1/(2d), inside the 1/96 = 0.0104 (jarvis) and 1/84 (stucki) it has to spare.
//   ScoreSetsRendered.FullStrengthCarriesAreTheReferencesForEverySum checks every S of
//   every kernel, fused and not. The corrected value is then that integer plus the linear
//   value, an integer below 2^18, exact.
// - The nearest entry is decided in float with the default kernel's MARGIN and its close
//   calls settled in double (score_lane_ops.h, argued in score_sets_kernel.h): the same
//   corrected values in 0 ... 65535 and the same linear colours.
// - The total is exact: each chosen distance sum weight * e^2 in double from the exact
//   errors, added to a double per lane pixel by pixel in scanning order, as the reference
//   adds them.
// - Or, when the driver asks only for an estimate (to decide which sets to stop), the
//   default kernel's estimate: the same distance in float, summed in float along the row,
//   the row's sum added to the double total. Its margin, estimate_margin() (argued in
//   score_shell.cpp), counts roundings relative to the sum of positive terms, so it
//   holds here as it does there: the errors are the same integers of at most 65535 in
//   size whatever the kernel's taps and order of scan, each distance is the same three
//   terms, below 4.3e12, and a row holds width of them, all far inside float's range; the
//   reference (render_to_palette) adds its distances to a double from zero pixel by
//   pixel, one rounding each, as the plain ditherer does. Nothing in it depends on how the
//   error was carried, so it holds at every strength.
struct FloatGroup {
    // As LaneGroup: per comparison (1 less 0, 3 less 2, 2 less 0) and channel the slope,
    // per comparison the offset, rounded to float; the entries' linear colours, exact.
    Lanes slope[3][3];
    Lanes offset[3];
    Lanes colour[4][3];
    HalfTotals total[2];
    // Each pixel's error e = v - P, as DiffusionGroup's errors.
    Lanes* errors[DIFFUSION_MAX_REACH + 1];
    // For diffuse_float_choices: width entries, each pixel's chosen entry in each lane.
    LaneMask* choices;
};

struct FloatPass {
    // Per pixel and channel: 1.5 * 2^23 less the linear value.
    const float* unrounder;
    uint32_t width;
    bool forward;
    bool serpentine;
    bool exact = true;  // exact totals, or estimates within estimate_margin()
};

struct RenderedKernels {
    // Each group one row further, in the pass's direction, its total and accumulators
    // updated (renderer: one of the error-diffusion kernels).
    void (*diffuse)(Renderer renderer, DiffusionGroup* const* groups, int count, const DiffusionPass& pass);
    // Each set's total one row further; columns[n] are set n's four colours in pass.colours.
    // The same at full strength, a set per float lane.
    void (*diffuse_float)(Renderer renderer, FloatGroup* const* groups, int count, const FloatPass& pass);
    // The same rows, each pixel's chosen entry (0 ... 3) into the group's choices instead of
    // a total: the rendered screen, for a scorer that judges it (the eye scorer).
    void (*diffuse_float_choices)(Renderer renderer, FloatGroup* const* groups, int count, const FloatPass& pass);
    void (*order)(const OrderedPass& pass, const int32_t (*columns)[4], double* totals, int count);
};

RenderedKernels rendered_kernels_baseline();
#if defined(__x86_64__) || defined(__i386__)
RenderedKernels rendered_kernels_avx2();
#endif
