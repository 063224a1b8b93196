// The rendered scorer's row kernels, one source for every processor. Included by
// score_rendered_baseline.cpp for the build's own instruction set and by
// score_rendered_avx2.cpp for AVX2 and FMA; everything here has internal linkage, so the
// two builds never mix.
//
// Error diffusion, at every strength: a set per float lane, eight a group on x86 and four
// elsewhere, exact by the argument beside FloatGroup (score_rendered_lanes.h); below full
// strength the carried error is estimated in float and put right with the lanes' bits
// taken as integers.
// Ordered patterns and none: four sets a vector of doubles (one AVX2 register, two of
// SSE2, NEON or WebAssembly SIMD), every value an integer below 2^53, so that each
// operation is exact whether or not the compiler fuses a multiply and an add. Every
// processor gives the same bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dither/render.h"
#include "search/score_lane_ops.h"
#include "search/score_rendered_lanes.h"

#if defined(__AVX__)
#include <immintrin.h>
#endif

namespace {

inline Quad splat(double value)
{
    return Quad{} + value;
}

inline Quad select(QuadMask mask, Quad if_set, Quad if_clear)
{
#if defined(__AVX__)
    return _mm256_blendv_pd(if_clear, if_set, reinterpret_cast<Quad>(mask));
#else
    return reinterpret_cast<Quad>((reinterpret_cast<QuadMask>(if_set) & mask) |
                                  (reinterpret_cast<QuadMask>(if_clear) & ~mask));
#endif
}

// The smaller of two lanes; no NaN ever reaches them, so every processor's own instruction
// gives the same value.
inline Quad min_quad(Quad a, Quad b)
{
#if defined(__AVX__)
    return _mm256_min_pd(a, b);
#else
    return select(a < b, a, b);
#endif
}

// Groups go through in pairs: two error chains keep the vector unit busy without running
// out of registers. Rows::row<R, N, FORWARD, SERPENTINE> is a kernel's row of N groups.
template <class Rows, int R, bool FORWARD, bool SERPENTINE, class Group, class Pass>
void rows_in_pairs(Group* const* groups, int count, const Pass& pass)
{
    int n = 0;
    for (; n + 2 <= count; n += 2) {
        Rows::template row<R, 2, FORWARD, SERPENTINE>(groups + n, pass);
    }
    if (n < count) {
        Rows::template row<R, 1, FORWARD, SERPENTINE>(groups + n, pass);
    }
}

template <class Rows, int R, class Group, class Pass>
void rows_in_scan_order(Group* const* groups, int count, const Pass& pass)
{
    if (!pass.serpentine) {
        rows_in_pairs<Rows, R, true, false>(groups, count, pass);
    } else if (pass.forward) {
        rows_in_pairs<Rows, R, true, true>(groups, count, pass);
    } else {
        rows_in_pairs<Rows, R, false, true>(groups, count, pass);
    }
}

template <class Rows, class Group, class Pass>
void rows_of_kernel(Renderer renderer, Group* const* groups, int count, const Pass& pass)
{
    switch (renderer) {
    case RENDER_FLOYD_STEINBERG: rows_in_scan_order<Rows, RENDER_FLOYD_STEINBERG>(groups, count, pass); break;
    case RENDER_JARVIS: rows_in_scan_order<Rows, RENDER_JARVIS>(groups, count, pass); break;
    case RENDER_STUCKI: rows_in_scan_order<Rows, RENDER_STUCKI>(groups, count, pass); break;
    case RENDER_BURKES: rows_in_scan_order<Rows, RENDER_BURKES>(groups, count, pass); break;
    case RENDER_SIERRA: rows_in_scan_order<Rows, RENDER_SIERRA>(groups, count, pass); break;
    case RENDER_SIERRA_2: rows_in_scan_order<Rows, RENDER_SIERRA_2>(groups, count, pass); break;
    case RENDER_SIERRA_LITE: rows_in_scan_order<Rows, RENDER_SIERRA_LITE>(groups, count, pass); break;
    case RENDER_ATKINSON: rows_in_scan_order<Rows, RENDER_ATKINSON>(groups, count, pass); break;
    default: break;
    }
}

// The float lanes (the argument is beside FloatGroup in score_rendered_lanes.h): what a
// group carries along the row, the error this row's taps send one and two pixels ahead,
// kept in registers so that the next pixel does not wait on memory for it, and while
// estimating the row's distances so far, in float.
struct FloatCarry {
    Lanes ahead[2][3];
    HalfTotals total[2];
    Lanes row_sum;
};

// Each lane's 32 bits as an integer, and as two 16-bit halves (low half first).
typedef uint32_t LaneBits __attribute__((vector_size(4 * GROUP_LANES)));
typedef uint16_t LaneHalves __attribute__((vector_size(4 * GROUP_LANES)));

// Each lane's low 16 bits times m's, modulo 2^16, for m below 2^16: one 16-bit multiply,
// the high halves giving zero.
inline LaneBits times_low_halves(LaneBits a, LaneBits m)
{
    return reinterpret_cast<LaneBits>(reinterpret_cast<LaneHalves>(a) * reinterpret_cast<LaneHalves>(m));
}

// What the carry needs at the pass's strength, as vectors, made once a row.
struct StrengthCarry {
    Lanes scale;        // fl(s / D)
    Lanes half;         // where float settles the carried error: 1/(2D'), carry_half_at()
    LaneBits strength;  // s
};

inline StrengthCarry strength_carry(const FloatPass& pass, int divisor)
{
    return {splat(pass.strength_scale), splat(carry_half_at(pass.strength, divisor)), LaneBits{} + uint32_t(pass.strength)};
}

// The corrected value of one channel: the carried error of the weighted sum of errors S a
// pixel receives, plus the linear value (unrounder: 1.5 * 2^23 less it). Where float
// settles it (full strength, and CARRY_SETTLED: 25, 50 and 75 % for a power-of-two
// divisor), the integer nearest s S / D + 1/(2D'). Elsewhere q = round(S * fl(s / D) - 1/2) is the
// carried error or one below it, and lies in 1.5 * 2^23 + q's bits; the remainder
// s S - D q says which, worked out modulo 2^16 in the lanes' low halves from both values'
// low bits: D/2 - 1 - (s S - D q) is negative, its bit 15 set, exactly where q takes one
// more.
//
// At full strength (CARRY_FULL) the two constants are the kernel's own, known when it is
// compiled, so that the row does not hold them in registers it needs for its errors; the
// same values as the pass's at 100 %. The unrounder comes as a float: splat() adds it to
// zero, an addition a channel that the compiler must keep (0 + -0 is +0).
enum CarryStep : int { CARRY_FULL, CARRY_SETTLED, CARRY_ESTIMATED };

template <int DIVISOR, CarryStep STEP>
[[gnu::always_inline]] inline Lanes carried_value(Lanes sum, const StrengthCarry& strength, float unrounder)
{
    if constexpr (STEP == CARRY_FULL) {
        static_assert(carry_scale(DIVISOR) == strength_scale(RENDER_STRENGTH_MAX, DIVISOR) &&
                      carry_half(DIVISOR) == carry_half_at(RENDER_STRENGTH_MAX, DIVISOR));
        return (carried_quotient(sum, carry_scale(DIVISOR), carry_half(DIVISOR)) + FLOAT_ROUNDER) - unrounder;
    } else if constexpr (STEP == CARRY_SETTLED) {
        return (carried_quotient(sum, strength.scale, strength.half) + FLOAT_ROUNDER) - unrounder;
    } else {
        const LaneBits estimate = reinterpret_cast<LaneBits>(carry_estimate(sum, strength.scale) + FLOAT_ROUNDER);
        // s S less D/2 - 1, first: it does not wait for the estimate.
        const LaneHalves share = reinterpret_cast<LaneHalves>(
                                     times_low_halves(reinterpret_cast<LaneBits>(sum + FLOAT_ROUNDER), strength.strength)) -
                                 reinterpret_cast<LaneHalves>(LaneBits{} + uint32_t(carry_threshold(DIVISOR)));
        const LaneHalves short_of = reinterpret_cast<LaneHalves>(
                                        times_low_halves(estimate, LaneBits{} + uint32_t(carry_denominator(DIVISOR)))) -
                                    share;
        return reinterpret_cast<Lanes>(estimate + (reinterpret_cast<LaneBits>(short_of) >> 15)) - unrounder;
    }
}

// What the row yields (Yield, score_lane_ops.h): the chosen distance exactly into the
// totals, an estimate in float into the row's sum (which diffuse_float_row adds to the
// totals at the row's end), or the chosen entry into the group's choices.
template <int R, CarryStep STEP, bool FORWARD, bool SERPENTINE, Yield YIELD>
[[gnu::always_inline]] inline void diffuse_float_pixel(Lanes* const* errors, const FloatGroup& group, FloatCarry& carry,
                                                       const StrengthCarry& strength, const float* unrounder, ptrdiff_t x)
{
    constexpr DiffusionKernel kernel = DIFFUSION_KERNELS[R];
    constexpr ptrdiff_t step = FORWARD ? 1 : -1;
    constexpr ptrdiff_t step_above = SERPENTINE ? -step : step;
    Lanes v[3];
    for (int c = 0; c < 3; ++c) {
        Lanes above[DIFFUSION_MAX_REACH] = {};
#pragma GCC unroll 12
        for (int t = 0; t < kernel.tap_count; ++t) {
            const DiffusionTap tap = kernel.taps[t];
            if (tap.dy > 0) {
                const ptrdiff_t from = x - tap.dx * (tap.dy == 1 ? step_above : step);
                above[tap.dy - 1] += float(tap.weight) * errors[tap.dy][3 * from + c];
            }
        }
        const Lanes sum = (above[0] + above[1]) + carry.ahead[0][c];
        const Lanes corrected = carried_value<kernel.divisor, STEP>(sum, strength, unrounder[3 * x + c]);
        v[c] = min_lanes(max_lanes(corrected, Lanes{}), splat(65535.0f));
    }
    const Choice choice = nearest_entry(group, v);
    Lanes error[3];
    for (int c = 0; c < 3; ++c) {
        error[c] = v[c] - chosen_channel(group, choice, c);
        errors[0][3 * x + c] = error[c];
        Lanes ahead[2] = {carry.ahead[1][c], Lanes{}};
#pragma GCC unroll 12
        for (int t = 0; t < kernel.tap_count; ++t) {
            const DiffusionTap tap = kernel.taps[t];
            if (tap.dy == 0) {
                ahead[tap.dx - 1] += float(tap.weight) * error[c];
            }
        }
        carry.ahead[0][c] = ahead[0];
        carry.ahead[1][c] = ahead[1];
    }
    if constexpr (YIELD == YIELD_CHOICES) {
        group.choices[x] = chosen_entry(choice);
    } else {
        add_distance<YIELD == YIELD_EXACT>(error, carry.total, carry.row_sum);
    }
}

template <int R, CarryStep STEP, int N, bool FORWARD, bool SERPENTINE, Yield YIELD>
void diffuse_float_row(FloatGroup* const* groups, const FloatPass& pass)
{
    const StrengthCarry strength = strength_carry(pass, DIFFUSION_KERNELS[R].divisor);
    FloatCarry carry[N] = {};
    Lanes* errors[N][DIFFUSION_MAX_REACH + 1];
    for (int n = 0; n < N; ++n) {
        carry[n].total[0] = groups[n]->total[0];
        carry[n].total[1] = groups[n]->total[1];
        for (int r = 0; r <= DIFFUSION_MAX_REACH; ++r) {
            errors[n][r] = groups[n]->errors[r];
        }
    }
    constexpr ptrdiff_t step = FORWARD ? 1 : -1;
    ptrdiff_t x = FORWARD ? 0 : ptrdiff_t(pass.width) - 1;
    for (uint32_t i = 0; i < pass.width; ++i, x += step) {
#pragma GCC unroll 4
        for (int n = 0; n < N; ++n) {
            diffuse_float_pixel<R, STEP, FORWARD, SERPENTINE, YIELD>(errors[n], *groups[n], carry[n], strength, pass.unrounder, x);
        }
    }
    for (int n = 0; n < N; ++n) {
        if constexpr (YIELD == YIELD_ESTIMATE) {
            add_row_sum(carry[n].total, carry[n].row_sum);
        }
        groups[n]->total[0] = carry[n].total[0];
        groups[n]->total[1] = carry[n].total[1];
    }
}

// Full strength, the renderers' usual choice, carries without the integer step, and so do
// the strengths below it where float alone settles the carried error.
template <CarryStep STEP, Yield YIELD>
struct FloatRows {
    template <int R, int N, bool FORWARD, bool SERPENTINE>
    static void row(FloatGroup* const* groups, const FloatPass& pass)
    {
        diffuse_float_row<R, STEP, N, FORWARD, SERPENTINE, YIELD>(groups, pass);
    }
};

template <Yield YIELD>
void rows_at_strength(Renderer renderer, FloatGroup* const* groups, int count, const FloatPass& pass)
{
    if (pass.strength == RENDER_STRENGTH_MAX) {
        rows_of_kernel<FloatRows<CARRY_FULL, YIELD>>(renderer, groups, count, pass);
    } else if (renderer >= 0 && renderer < DIFFUSION_KERNEL_COUNT && carry_settles(pass.strength, DIFFUSION_KERNELS[renderer].divisor)) {
        rows_of_kernel<FloatRows<CARRY_SETTLED, YIELD>>(renderer, groups, count, pass);
    } else {
        rows_of_kernel<FloatRows<CARRY_ESTIMATED, YIELD>>(renderer, groups, count, pass);
    }
}

void float_diffusion_rows(Renderer renderer, FloatGroup* const* groups, int count, const FloatPass& pass)
{
    if (pass.exact) {
        rows_at_strength<YIELD_EXACT>(renderer, groups, count, pass);
    } else {
        rows_at_strength<YIELD_ESTIMATE>(renderer, groups, count, pass);
    }
}

void float_choice_rows(Renderer renderer, FloatGroup* const* groups, int count, const FloatPass& pass)
{
    rows_at_strength<YIELD_CHOICES>(renderer, groups, count, pass);
}

// The carry step by itself, for a test: each sum's carried error as the rows work it out.
template <int R>
void carries_of_kernel(int strength, const int32_t* sums, int32_t* carried, size_t count)
{
    constexpr int divisor = DIFFUSION_KERNELS[R].divisor;
    FloatPass pass{};
    pass.strength = strength;
    pass.strength_scale = strength_scale(strength, divisor);
    const StrengthCarry constants = strength_carry(pass, divisor);
    for (size_t i = 0; i < count; i += GROUP_LANES) {
        Lanes sum{};
        for (size_t l = 0; l < GROUP_LANES; ++l) {
            sum[l] = float(sums[i + l < count ? i + l : i]);
        }
        const Lanes value = strength == RENDER_STRENGTH_MAX ? carried_value<divisor, CARRY_FULL>(sum, constants, FLOAT_ROUNDER)
                            : carry_settles(strength, divisor) ? carried_value<divisor, CARRY_SETTLED>(sum, constants, FLOAT_ROUNDER)
                                                               : carried_value<divisor, CARRY_ESTIMATED>(sum, constants, FLOAT_ROUNDER);
        for (size_t l = 0; l < GROUP_LANES && i + l < count; ++l) {
            carried[i + l] = int32_t(value[l]);
        }
    }
}

void carried_errors(Renderer renderer, int strength, const int32_t* sums, int32_t* carried, size_t count)
{
    switch (renderer) {
    case RENDER_FLOYD_STEINBERG: carries_of_kernel<RENDER_FLOYD_STEINBERG>(strength, sums, carried, count); break;
    case RENDER_JARVIS: carries_of_kernel<RENDER_JARVIS>(strength, sums, carried, count); break;
    case RENDER_STUCKI: carries_of_kernel<RENDER_STUCKI>(strength, sums, carried, count); break;
    case RENDER_BURKES: carries_of_kernel<RENDER_BURKES>(strength, sums, carried, count); break;
    case RENDER_SIERRA: carries_of_kernel<RENDER_SIERRA>(strength, sums, carried, count); break;
    case RENDER_SIERRA_2: carries_of_kernel<RENDER_SIERRA_2>(strength, sums, carried, count); break;
    case RENDER_SIERRA_LITE: carries_of_kernel<RENDER_SIERRA_LITE>(strength, sums, carried, count); break;
    case RENDER_ATKINSON: carries_of_kernel<RENDER_ATKINSON>(strength, sums, carried, count); break;
    default: break;
    }
}

inline void store_quad(double* at, Quad quad)
{
    std::memcpy(at, &quad, sizeof quad);
}

// A colour's distance to a pixel less the pixel's own sum of weight * v^2 is
// norm + sum slope * v: with that sum added, whole numbers below 2^53 all through (the
// distance, its terms and every partial sum below 1.3e13), exact in any order, fused or
// not.
struct ColourTerms {
    Quad slope[3];
    Quad norm;

    explicit ColourTerms(const double* p)
    {
        double sum = 0.0;
        for (int c = 0; c < 3; ++c) {
            slope[c] = splat(-2.0 * ERROR_WEIGHT[c] * p[c]);
            sum += ERROR_WEIGHT[c] * p[c] * p[c];
        }
        norm = splat(sum);
    }

    Quad distance(const Quad* v) const { return ((v[3] + norm) + slope[0] * v[0]) + (slope[1] * v[1] + slope[2] * v[2]); }
};

// Each pixel's distance to colours p and q (the same twice for one) over pixels
// [first, first + length) of the row, into two rows of the tile; the pixels' values are
// loaded once for both.
inline void fill_distances(const OrderedPass& pass, uint32_t first, uint32_t length, const double* p, const double* q,
                           double* out_p, double* out_q)
{
    const ColourTerms terms_p(p), terms_q(q);
    const double* plane[4];
    for (int c = 0; c < 4; ++c) {
        plane[c] = pass.values + c * size_t{pass.width} + first;
    }
    uint32_t x = 0;
    for (; x + 4 <= length; x += 4) {
        Quad v[4];
        for (int c = 0; c < 4; ++c) {
            v[c] = load_quad(plane[c] + x);
        }
        store_quad(out_p + x, terms_p.distance(v));
        store_quad(out_q + x, terms_q.distance(v));
    }
    for (; x < length; ++x) {
        Quad v[4];
        for (int c = 0; c < 4; ++c) {
            v[c] = splat(plane[c][x]);
        }
        out_p[x] = terms_p.distance(v)[0];
        out_q[x] = terms_q.distance(v)[0];
    }
}

// Up to four sets through one stretch of the tile: each pixel's least distance among the
// set's four colours, added in order, four pixels a load.
template <int N>
void order_stretch(const double* tile, size_t stride, uint32_t length, const int32_t (*slots)[4], double* totals)
{
    double sum[N];
    const double* colour[N][4];
    for (int n = 0; n < N; ++n) {
        sum[n] = totals[n];
        for (int k = 0; k < 4; ++k) {
            colour[n][k] = tile + slots[n][k] * stride;
        }
    }
    uint32_t x = 0;
    for (; x + 4 <= length; x += 4) {
        for (int n = 0; n < N; ++n) {
            const Quad least = min_quad(min_quad(load_quad(colour[n][0] + x), load_quad(colour[n][1] + x)),
                                        min_quad(load_quad(colour[n][2] + x), load_quad(colour[n][3] + x)));
            sum[n] += least[0];
            sum[n] += least[1];
            sum[n] += least[2];
            sum[n] += least[3];
        }
    }
    for (; x < length; ++x) {
        for (int n = 0; n < N; ++n) {
            double least = colour[n][0][x];
            for (int k = 1; k < 4; ++k) {
                least = colour[n][k][x] < least ? colour[n][k][x] : least;
            }
            sum[n] += least;
        }
    }
    for (int n = 0; n < N; ++n) {
        totals[n] = sum[n];
    }
}

// Sets a run: their slots in the tile are kept on the stack.
constexpr int ORDERED_RUN = 64;

// Up to ORDERED_RUN sets one row further. The colours they use each get a row of the tile;
// the row goes through in stretches as long as the tile holds for all of them, each
// stretch's distances worked out once and then read by every set.
void order_run(const OrderedPass& pass, const int32_t (*columns)[4], double* totals, int count)
{
    int16_t slot_of[ORDERED_MAX_COLOURS];
    for (int c = 0; c < pass.colour_count; ++c) {
        slot_of[c] = -1;
    }
    int32_t used[ORDERED_MAX_COLOURS];
    int used_count = 0;
    int32_t slots[ORDERED_RUN][4];
    for (int n = 0; n < count; ++n) {
        for (int k = 0; k < 4; ++k) {
            const int32_t c = columns[n][k];
            if (slot_of[c] < 0) {
                slot_of[c] = int16_t(used_count);
                used[used_count++] = c;
            }
            slots[n][k] = slot_of[c];
        }
    }
    const uint32_t stretch = uint32_t(ORDERED_TILE / size_t(used_count)) & ~3u;
    for (uint32_t first = 0; first < pass.width; first += stretch) {
        const uint32_t length = pass.width - first < stretch ? pass.width - first : stretch;
        for (int u = 0; u < used_count; u += 2) {
            const int v = u + 1 < used_count ? u + 1 : u;
            fill_distances(pass, first, length, pass.colours[used[u]], pass.colours[used[v]], pass.tile + size_t(u) * stretch,
                           pass.tile + size_t(v) * stretch);
        }
        int n = 0;
        for (; n + 4 <= count; n += 4) {
            order_stretch<4>(pass.tile, stretch, length, slots + n, totals + n);
        }
        for (; n < count; ++n) {
            order_stretch<1>(pass.tile, stretch, length, slots + n, totals + n);
        }
    }
}

void ordered_rows(const OrderedPass& pass, const int32_t (*columns)[4], double* totals, int count)
{
    for (int n = 0; n < count; n += ORDERED_RUN) {
        order_run(pass, columns + n, totals + n, count - n < ORDERED_RUN ? count - n : ORDERED_RUN);
    }
}

}  // namespace
