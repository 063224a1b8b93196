// Inside the rendered scorer: how sets sit in lanes, shared by its driver and the row
// kernels of each instruction set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dither/render.h"
#include "search/rendered_carry.h"
#include "search/score_lanes.h"

// Ordered patterns and none: four sets side by side, one double each.
typedef double Quad __attribute__((vector_size(32)));
typedef int64_t QuadMask __attribute__((vector_size(32)));

// Static, as everything on vectors here: this header is compiled once per instruction set,
// and an outlined copy with outside linkage could be taken by a caller of another set.
static inline Quad load_quad(const double* at)
{
    Quad quad;
    std::memcpy(&quad, at, sizeof quad);
    return quad;
}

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

// Error diffusion runs a set per float lane, eight lanes a group on x86 and four
// elsewhere, as the default scorer does (score_lanes.h). Why floats give every bit the
// reference gives, for every kernel of the table and every strength s:
//
// - The error chain is exact. A pixel's error e = v - P is an integer of at most 65535 in
//   size. Each tap sends weight * s * e, and the reference's accumulator is s S with S the
//   sum of weight * e over the taps reaching the pixel; the lanes carry S itself. The
//   weights of a kernel add up to at most its divisor d, so S and every partial sum of it
//   is an integer of at most d * 65535 <= 48 * 65535 < 2^22 in size, which float holds
//   exactly in any order, fused or not (and s S <= 100 * 48 * 65535 < 2^29, inside the
//   reference's 32 bits).
// - The carried error is C = floor((s S + D/2) / D) for D = 100 d (d is even for every
//   kernel), so C = floor(y) for y = s S / D + 1/2, and |s S / D| <= 65535.
// - Full strength: y = S / d + 1/2. S / d is a multiple of 1/d, so y is either an integer
//   or at least 1/d from one; S / d + 1/(2d) is then at least 1/(2d) from every half, and
//   the integer nearest to it is C. The kernel works out q = S * fl(1/d) + fl(1/(2d))
//   (carried_quotient) and rounds it to nearest by adding 1.5 * 2^23 (|q| <= 65536, so
//   the sum is an integer exactly). For a divisor that is a power of two (floyd-steinberg,
//   burkes, sierra, sierra-2, sierra-lite, atkinson) every step is exact. For jarvis (48)
//   and stucki (42): fl(1/d)'s relative error of 2^-24 moves S * fl(1/d) by at most 2^-8;
//   rounding that product (when not fused) and then the sum, each below 2^16 in size, adds
//   at most 2^-9 each, and fl(1/(2d)) is off by under 2^-30: q is within
//   2^-7 + 2^-30 < 0.0079 of S / d + 1/(2d), inside the 1/96 = 0.0104 (jarvis) and 1/84
//   (stucki) it has to spare. ScoreSetsRendered.FullStrengthCarriesAreTheReferencesForEverySum
//   checks every S of both, fused and not.
// - Other strengths: y is a multiple of 1/D' for D' = D / gcd(s, 100) (carry_denominator_at).
//   Where D' is a power of two and a = s / gcd(s, 100) has |a S| <= a d 65535 with
//   2 a d 65535 + 1 < 2^24 (carry_settles: 0, 25, 50 and 75 % for the power-of-two
//   divisors, where a <= 3 and D' = d, 2d or 4d), float settles C as at full strength,
//   every step exact: fl(s / D) = a / D' and fl(1/(2D')) are exact, S * a / D' is an integer below
//   2^23 over a power of two, and S * a / D' + 1/(2D') = (2 a S + 1) / (2D') has an odd
//   numerator below 2^24, exact fused or not; y - 1/2 + 1/(2D') then lies within
//   1/2 - 1/(2D') of C, which adding 1.5 * 2^23 rounds it to (carry_half_at).
//   Elsewhere float alone cannot settle the floor: y may lie just 1/D' below an integer
//   (1/4800 for jarvis at 1 %), far inside float's rounding at |y| near 65535. So the
//   lanes estimate, then put the estimate right exactly:
//   1. The estimate. z = S * fl(s / D) - 1/2 (carry_estimate; fl(s / D) is one correctly
//      rounded division of two exact floats, strength_scale). fl(s / D)'s relative error
//      of 2^-24 moves the product by at most 65535 * 2^-24 < 2^-8; rounding the product
//      (when not fused) and the difference, each below 2^16 in size, adds at most 2^-9
//      each: z is within e = 2^-7 of y - 1 in [C - 1, C). Adding 1.5 * 2^23 rounds it to
//      an integer q exactly (|z| < 2^16 + 1), and since z lies in [C - 1 - e, C + e),
//      inside (C - 3/2, C + 1/2), q is C - 1 or C, never anything else, however ties
//      round. The offset 1/2 (ESTIMATE_OFFSET) may be anything in (e, 1 - e); a half in
//      the middle leaves 1/2 - e = 0.49 on either side.
//   2. The lanes' bits. t = 1.5 * 2^23 + q and u = 1.5 * 2^23 + S (an exact sum, |S| <
//      2^22) lie in [2^23, 2^24), where a float's bits are K = 0x4B400000 plus the integer it
//      holds above 1.5 * 2^23: read as 32-bit integers, t = K + q and u = K + S, and since
//      K's low 16 bits are zero, their low 16 bits are those of q and of S.
//   3. The remainder. r = s S - D q lies in [-D/2, 3D/2) (since C - 1 <= q <= C and
//      C D <= s S + D/2 < (C + 1) D), and q = C - 1 exactly when r >= D/2, that is when
//      w = D/2 - 1 - r < 0. w lies in [-D, D), inside [-2^15, 2^15) (D <= 4800), so it
//      is fixed by its value modulo 2^16: the lanes take s times u's low half and D times
//      t's low half, each one 16-bit multiply (s, D < 2^16, multipliers whose high halves
//      are zero, so the lanes' high halves give zero), and w = D q - (s S - (D/2 - 1)) in
//      16-bit arithmetic, the high halves
//      staying zero. w's bit 15, its sign, shifted down to bit 0 is then 1 exactly where
//      q takes one more, and 0 elsewhere: t's bits plus it are 1.5 * 2^23 + C, exact
//      (carry_threshold is D/2 - 1). No step rounds, so this holds on every processor,
//      fused or not; ScoreSetsRendered.CarriesAreTheReferencesAtEveryStrengthWhereTheyChange
//      holds the kernels as compiled on each path to the reference at every strength
//      0 ... 100 and every kernel, either side of where C changes.
//   At strength 0 either way gives C = 0 (a = 0; fl(s / D) = 0, z = -1/2): nothing carried.
// - The corrected value is 1.5 * 2^23 + C less 1.5 * 2^23 less the linear value: C plus
//   the linear value, an integer below 2^18, exact.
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
    // Each pixel's error e = v - P, red, green and blue, on this row (written as the scan
    // passes), the row above and the one above that, each pointing at pixel 0 of span
    // pixels; the two pixels either side are never written, so that error falling off the
    // picture reads as zero. They rotate row by row.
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
    int strength = RENDER_STRENGTH_MAX;  // percent, 0 ... 100
    float strength_scale = 0.0f;         // below full strength: fl(s / D), strength_scale()
};

struct RenderedKernels {
    // Each group one row further, in the pass's direction, its total and error rows updated
    // (renderer: one of the error-diffusion kernels).
    void (*diffuse_float)(Renderer renderer, FloatGroup* const* groups, int count, const FloatPass& pass);
    // The same rows, each pixel's chosen entry (0 ... 3) into the group's choices instead of
    // a total: the rendered screen, for a scorer that judges it (the eye scorer).
    void (*diffuse_float_choices)(Renderer renderer, FloatGroup* const* groups, int count, const FloatPass& pass);
    // Each set's total one row further; columns[n] are set n's four colours in pass.colours.
    void (*order)(const OrderedPass& pass, const int32_t (*columns)[4], double* totals, int count);
    // The carried error of each weighted sum of errors (at most the kernel's divisor times
    // 65535 in size) as diffuse_float works it out, for a test.
    void (*carry)(Renderer renderer, int strength, const int32_t* sums, int32_t* carried, size_t count);
};

RenderedKernels rendered_kernels_baseline();
#if defined(__x86_64__) || defined(__i386__)
RenderedKernels rendered_kernels_avx2();
#endif
