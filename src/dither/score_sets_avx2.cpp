// The set scorer's row kernel for processors with AVX2 and FMA: one set per 64-bit lane.
// Compiled for any x86-64 processor; only these functions use the newer instructions, and
// the driver calls them only after asking the processor.
#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "dither/score_lanes.h"

#define AVX2_FMA __attribute__((target("avx2,fma")))

namespace {

// What a group carries from one pixel to the next along the row.
struct Carry {
    __m256d previous[3];  // the last pixel's error: 7/16 of it comes to this pixel
    __m256d total;
};

AVX2_FMA inline __m256d load_halves(const double* low, const double* high)
{
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(low)), _mm_load_pd(high), 1);
}

AVX2_FMA inline __m256d load(const Quad& quad)
{
    return _mm256_load_pd(quad.lane);
}

// mask ? if_set : if_clear, lane by lane, for a mask from a comparison. Spelled out because
// GCC turns a mask that several _mm256_blendv_pd share into one more comparison each.
AVX2_FMA inline __m256d select(__m256d mask, __m256d if_set, __m256d if_clear)
{
    __m256d chosen;
    asm("vblendvpd %1, %2, %3, %0" : "=x"(chosen) : "x"(mask), "xm"(if_set), "x"(if_clear));
    return chosen;
}

// One pixel of N groups. Each step is done for all N groups before the next, so that the
// processor sees N independent error chains side by side and overlaps their latencies.
// errors[x] holds, on entry, what the row above sent to this pixel; errors[behind] holds
// what the row below has gathered so far under the last pixel (its 1/16 and 5/16 shares).
// The loops over groups, channels and entries are unrolled even at -O2, so that the values
// live in registers rather than in arrays.
template <int N>
AVX2_FMA inline void pixels(LaneGroup* const* groups, const double* const (*rows)[4], Quad* const* errors,
                            ptrdiff_t x, ptrdiff_t behind, Carry* carry)
{
    __m256d v[N][3];
    #pragma GCC unroll 4
    for (int n = 0; n < N; ++n) {
        // Each lane is on its own row: gather the pixel's three channels from four rows.
        const ptrdiff_t at = 4 * x;
        const __m256d rg_even = load_halves(rows[n][0] + at, rows[n][2] + at);
        const __m256d rg_odd = load_halves(rows[n][1] + at, rows[n][3] + at);
        const __m256d b_even = load_halves(rows[n][0] + at + 2, rows[n][2] + at + 2);
        const __m256d b_odd = load_halves(rows[n][1] + at + 2, rows[n][3] + at + 2);
        v[n][0] = _mm256_unpacklo_pd(rg_even, rg_odd);
        v[n][1] = _mm256_unpackhi_pd(rg_even, rg_odd);
        v[n][2] = _mm256_unpacklo_pd(b_even, b_odd);
        #pragma GCC unroll 4
        for (int c = 0; c < 3; ++c) {
            v[n][c] = _mm256_fmadd_pd(load(errors[n][3 * x + c]), _mm256_set1_pd(0.0625), v[n][c]);
        }
    }
    #pragma GCC unroll 4
    for (int c = 0; c < 3; ++c) {
        #pragma GCC unroll 4
        for (int n = 0; n < N; ++n) {
            const __m256d carried = _mm256_fmadd_pd(carry[n].previous[c], _mm256_set1_pd(7.0 * 0.0625), v[n][c]);
            const __m256d rounded = _mm256_floor_pd(carried);
            v[n][c] = _mm256_min_pd(_mm256_max_pd(rounded, _mm256_setzero_pd()), _mm256_set1_pd(65535.0));
        }
    }

    __m256d distance[N][4];
    #pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
        #pragma GCC unroll 4
        for (int n = 0; n < N; ++n) {
            distance[n][k] = _mm256_fmadd_pd(v[n][0], load(groups[n]->slope[k][0]), load(groups[n]->offset[k]));
        }
    }
    #pragma GCC unroll 4
    for (int c = 1; c < 3; ++c) {
        #pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
            #pragma GCC unroll 4
            for (int n = 0; n < N; ++n) {
                distance[n][k] = _mm256_fmadd_pd(v[n][c], load(groups[n]->slope[k][c]), distance[n][k]);
            }
        }
    }
    // A knockout of pairs; the later entry wins only when strictly nearer, as in a scan.
    // The nearest distance itself is the same whichever of two equals is taken.
    __m256d take1[N], take3[N], take23[N], nearest[N];
    #pragma GCC unroll 4
    for (int n = 0; n < N; ++n) {
        take1[n] = _mm256_cmp_pd(distance[n][1], distance[n][0], _CMP_LT_OQ);
        take3[n] = _mm256_cmp_pd(distance[n][3], distance[n][2], _CMP_LT_OQ);
        const __m256d near01 = _mm256_min_pd(distance[n][0], distance[n][1]);
        const __m256d near23 = _mm256_min_pd(distance[n][2], distance[n][3]);
        take23[n] = _mm256_cmp_pd(near23, near01, _CMP_LT_OQ);
        nearest[n] = _mm256_min_pd(near01, near23);
    }
    #pragma GCC unroll 4
    for (int c = 0; c < 3; ++c) {
        #pragma GCC unroll 4
        for (int n = 0; n < N; ++n) {
            const LaneGroup& group = *groups[n];
            const __m256d colour01 = select(take1[n], load(group.colour[1][c]), load(group.colour[0][c]));
            const __m256d colour23 = select(take3[n], load(group.colour[3][c]), load(group.colour[2][c]));
            const __m256d error = _mm256_sub_pd(v[n][c], select(take23[n], colour23, colour01));
            Quad& back = errors[n][3 * behind + c];
            _mm256_store_pd(back.lane, _mm256_fmadd_pd(error, _mm256_set1_pd(3.0), load(back)));
            _mm256_store_pd(errors[n][3 * x + c].lane,
                            _mm256_fmadd_pd(error, _mm256_set1_pd(5.0), carry[n].previous[c]));
            carry[n].previous[c] = error;
        }
    }
    // The pixel's own sum of weight * v^2 completes its distance, off the error chain.
    #pragma GCC unroll 4
    for (int n = 0; n < N; ++n) {
        __m256d own = _mm256_mul_pd(_mm256_mul_pd(v[n][0], _mm256_set1_pd(WEIGHT[0])), v[n][0]);
        own = _mm256_fmadd_pd(_mm256_mul_pd(v[n][1], _mm256_set1_pd(WEIGHT[1])), v[n][1], own);
        own = _mm256_fmadd_pd(_mm256_mul_pd(v[n][2], _mm256_set1_pd(WEIGHT[2])), v[n][2], own);
        carry[n].total = _mm256_add_pd(carry[n].total, _mm256_add_pd(nearest[n], own));
    }
}

// N groups one row further.
template <int N>
AVX2_FMA void rows(LaneGroup* const* groups, uint32_t width, bool forward)
{
    Carry carry[N];
    Quad* errors[N];
    const double* source_rows[N][4];
    const ptrdiff_t before = forward ? -1 : ptrdiff_t{width};
    for (int n = 0; n < N; ++n) {
        for (int c = 0; c < 3; ++c) {
            carry[n].previous[c] = _mm256_setzero_pd();
        }
        carry[n].total = load(groups[n]->total);
        errors[n] = groups[n]->errors + 3;  // pixel 0
        for (int l = 0; l < 4; ++l) {
            source_rows[n][l] = groups[n]->source_row[l];
        }
        // The row below starts empty under the guard pixel before the first.
        for (int c = 0; c < 3; ++c) {
            _mm256_store_pd(errors[n][3 * before + c].lane, _mm256_setzero_pd());
        }
    }
    const ptrdiff_t step = forward ? 1 : -1;
    ptrdiff_t x = forward ? 0 : ptrdiff_t{width} - 1;
    for (uint32_t i = 0; i < width; ++i, x += step) {
        pixels<N>(groups, source_rows, errors, x, x - step, carry);
    }
    for (int n = 0; n < N; ++n) {
        _mm256_store_pd(groups[n]->total.lane, carry[n].total);
    }
}

}  // namespace

// Groups go through in pairs: two error chains fill the vector unit, while a third would
// push the working values out of the sixteen registers.
AVX2_FMA void score_row_avx2(LaneGroup* const* groups, int count, uint32_t width, bool forward)
{
    int n = 0;
    for (; n + 2 <= count; n += 2) {
        rows<2>(groups + n, width, forward);
    }
    if (n < count) {
        rows<1>(groups + n, width, forward);
    }
}

#endif
