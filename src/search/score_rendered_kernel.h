// The rendered scorer's row kernels, one source for every processor. Included by
// score_rendered.cpp for the build's own instruction set and by score_rendered_avx2.cpp for
// AVX2 and FMA; everything here has internal linkage, so the two builds never mix.
//
// Four sets a vector of doubles (one AVX2 register, two of SSE2, NEON or WebAssembly
// SIMD). Every value is an integer below 2^53, so each operation is exact whether or not
// the compiler fuses a multiply and an add, and every processor gives the same bits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dither/render.h"
#include "search/score_rendered_lanes.h"

namespace {

inline Quad splat(double value)
{
    return Quad{} + value;
}

inline Quad select(QuadMask mask, Quad if_set, Quad if_clear)
{
    return reinterpret_cast<Quad>((reinterpret_cast<QuadMask>(if_set) & mask) |
                                  (reinterpret_cast<QuadMask>(if_clear) & ~mask));
}

inline Quad min_quad(Quad a, Quad b)
{
    return select(a < b, a, b);
}

// Adding and taking away 1.5 * 2^52 rounds a double below 2^51 in size to the nearest
// integer (the processor's rounding, to nearest, is the same everywhere).
constexpr double ROUNDER = 6755399441055744.0;

// One pixel of one group: the corrected value from the accumulator, the nearest of the
// four entries (ties to the lower), its distance into the total and the error into the
// accumulators ahead.
template <int R>
[[gnu::always_inline]] inline void diffuse_pixel(DiffusionGroup& group, const DiffusionPass& pass, ptrdiff_t x,
                                                 ptrdiff_t step)
{
    constexpr DiffusionKernel kernel = DIFFUSION_KERNELS[R];
    const size_t span = pass.span;
    Quad v[3];
    for (int c = 0; c < 3; ++c) {
        // floor((a + D/2) / D) as the integer nearest (a + D/2 + 1/2) / D - 1/2.
        const Quad a = group.rows[0][c * span + x];
        const Quad quotient = (a + pass.bias) * pass.scale_inverse - 0.5;
        const Quad carried = (quotient + ROUNDER) - ROUNDER;
        const Quad corrected = carried + pass.linear[3 * x + c];
        v[c] = select(corrected < splat(0.0), splat(0.0), select(corrected > splat(65535.0), splat(65535.0), corrected));
    }
    // Each entry's distance less the pixel's own sum of weight * v^2, which all share.
    Quad best = group.norm[0] + group.slope[0][0] * v[0] + group.slope[0][1] * v[1] + group.slope[0][2] * v[2];
    Quad chosen[3] = {group.colour[0][0], group.colour[0][1], group.colour[0][2]};
    for (int k = 1; k < 4; ++k) {
        const Quad d = group.norm[k] + group.slope[k][0] * v[0] + group.slope[k][1] * v[1] + group.slope[k][2] * v[2];
        const QuadMask nearer = d < best;
        best = select(nearer, d, best);
        for (int c = 0; c < 3; ++c) {
            chosen[c] = select(nearer, group.colour[k][c], chosen[c]);
        }
    }
    group.total += best + (v[0] * ERROR_WEIGHT[0] * v[0] + v[1] * ERROR_WEIGHT[1] * v[1] + v[2] * ERROR_WEIGHT[2] * v[2]);
    for (int c = 0; c < 3; ++c) {
        const Quad error = v[c] - chosen[c];
#pragma GCC unroll 12
        for (int t = 0; t < kernel.tap_count; ++t) {
            const DiffusionTap tap = kernel.taps[t];
            group.rows[tap.dy][c * span + x + tap.dx * step] += pass.tap_weight[t] * error;
        }
    }
}

// N groups one row further, pixel by pixel side by side, so that the processor overlaps
// their error chains.
template <int R, int N>
void diffuse_row(DiffusionGroup* const* groups, const DiffusionPass& pass)
{
    const ptrdiff_t step = pass.forward ? 1 : -1;
    ptrdiff_t x = pass.forward ? 0 : ptrdiff_t(pass.width) - 1;
    for (uint32_t i = 0; i < pass.width; ++i, x += step) {
#pragma GCC unroll 4
        for (int n = 0; n < N; ++n) {
            diffuse_pixel<R>(*groups[n], pass, x, step);
        }
    }
}

template <int R>
void diffuse_rows(DiffusionGroup* const* groups, int count, const DiffusionPass& pass)
{
    int n = 0;
    for (; n + 2 <= count; n += 2) {
        diffuse_row<R, 2>(groups + n, pass);
    }
    if (n < count) {
        diffuse_row<R, 1>(groups + n, pass);
    }
}

void diffusion_rows(Renderer renderer, DiffusionGroup* const* groups, int count, const DiffusionPass& pass)
{
    switch (renderer) {
    case RENDER_FLOYD_STEINBERG: diffuse_rows<RENDER_FLOYD_STEINBERG>(groups, count, pass); break;
    case RENDER_JARVIS: diffuse_rows<RENDER_JARVIS>(groups, count, pass); break;
    case RENDER_STUCKI: diffuse_rows<RENDER_STUCKI>(groups, count, pass); break;
    case RENDER_BURKES: diffuse_rows<RENDER_BURKES>(groups, count, pass); break;
    case RENDER_SIERRA: diffuse_rows<RENDER_SIERRA>(groups, count, pass); break;
    case RENDER_SIERRA_2: diffuse_rows<RENDER_SIERRA_2>(groups, count, pass); break;
    case RENDER_SIERRA_LITE: diffuse_rows<RENDER_SIERRA_LITE>(groups, count, pass); break;
    case RENDER_ATKINSON: diffuse_rows<RENDER_ATKINSON>(groups, count, pass); break;
    default: break;
    }
}

// Up to four sets through one row of the distance table: each pixel's least distance among
// the set's four colours, added in order, four pixels a load.
template <int N>
void order_row(const OrderedPass& pass, const int32_t (*columns)[4], double* totals)
{
    double sum[N];
    const double* colour[N][4];
    for (int n = 0; n < N; ++n) {
        sum[n] = totals[n];
        for (int k = 0; k < 4; ++k) {
            colour[n][k] = pass.table + columns[n][k] * pass.colour_stride + pass.first_pixel;
        }
    }
    uint32_t x = 0;
    for (; x + 4 <= pass.width; x += 4) {
        for (int n = 0; n < N; ++n) {
            const Quad least = min_quad(min_quad(load_quad(colour[n][0] + x), load_quad(colour[n][1] + x)),
                                        min_quad(load_quad(colour[n][2] + x), load_quad(colour[n][3] + x)));
            sum[n] += least[0];
            sum[n] += least[1];
            sum[n] += least[2];
            sum[n] += least[3];
        }
    }
    for (; x < pass.width; ++x) {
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

void ordered_rows(const OrderedPass& pass, const int32_t (*columns)[4], double* totals, int count)
{
    int n = 0;
    for (; n + 4 <= count; n += 4) {
        order_row<4>(pass, columns + n, totals + n);
    }
    for (; n < count; ++n) {
        order_row<1>(pass, columns + n, totals + n);
    }
}

}  // namespace
