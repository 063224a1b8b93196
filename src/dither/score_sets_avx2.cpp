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
    __m256d below[3];     // what the row below has gathered so far under the last pixel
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

AVX2_FMA inline void pixel(const LaneGroup& group, Quad* errors, ptrdiff_t x, ptrdiff_t behind, Carry& carry)
{
    // Each lane is on its own row: gather the pixel's three channels from four rows.
    const double* const* rows = group.source_row;
    const ptrdiff_t at = 4 * x;
    const __m256d rg_even = load_halves(rows[0] + at, rows[2] + at);
    const __m256d rg_odd = load_halves(rows[1] + at, rows[3] + at);
    const __m256d b_even = load_halves(rows[0] + at + 2, rows[2] + at + 2);
    const __m256d b_odd = load_halves(rows[1] + at + 2, rows[3] + at + 2);
    const __m256d in[3] = {
        _mm256_unpacklo_pd(rg_even, rg_odd),
        _mm256_unpackhi_pd(rg_even, rg_odd),
        _mm256_unpacklo_pd(b_even, b_odd),
    };

    const __m256d sixteenth = _mm256_set1_pd(0.0625);
    const __m256d seven_sixteenths = _mm256_set1_pd(7.0 * 0.0625);
    __m256d v[3];
    for (int c = 0; c < 3; ++c) {
        __m256d carried = _mm256_fmadd_pd(load(errors[3 * x + c]), sixteenth, in[c]);
        carried = _mm256_fmadd_pd(carry.previous[c], seven_sixteenths, carried);
        const __m256d rounded = _mm256_floor_pd(carried);
        v[c] = _mm256_min_pd(_mm256_max_pd(rounded, _mm256_setzero_pd()), _mm256_set1_pd(65535.0));
    }

    __m256d distance[4];
    for (int k = 0; k < 4; ++k) {
        __m256d d = _mm256_fmadd_pd(v[0], load(group.slope[k][0]), load(group.offset[k]));
        d = _mm256_fmadd_pd(v[1], load(group.slope[k][1]), d);
        distance[k] = _mm256_fmadd_pd(v[2], load(group.slope[k][2]), d);
    }
    // A knockout of pairs; the later entry wins only when strictly nearer, as in a scan.
    const __m256d take1 = _mm256_cmp_pd(distance[1], distance[0], _CMP_LT_OQ);
    const __m256d take3 = _mm256_cmp_pd(distance[3], distance[2], _CMP_LT_OQ);
    const __m256d near01 = _mm256_blendv_pd(distance[0], distance[1], take1);
    const __m256d near23 = _mm256_blendv_pd(distance[2], distance[3], take3);
    const __m256d take23 = _mm256_cmp_pd(near23, near01, _CMP_LT_OQ);
    const __m256d nearest = _mm256_blendv_pd(near01, near23, take23);

    __m256d own = _mm256_mul_pd(_mm256_mul_pd(v[0], _mm256_set1_pd(WEIGHT[0])), v[0]);
    own = _mm256_fmadd_pd(_mm256_mul_pd(v[1], _mm256_set1_pd(WEIGHT[1])), v[1], own);
    own = _mm256_fmadd_pd(_mm256_mul_pd(v[2], _mm256_set1_pd(WEIGHT[2])), v[2], own);
    carry.total = _mm256_add_pd(carry.total, _mm256_add_pd(nearest, own));

    for (int c = 0; c < 3; ++c) {
        const __m256d colour01 = _mm256_blendv_pd(load(group.colour[0][c]), load(group.colour[1][c]), take1);
        const __m256d colour23 = _mm256_blendv_pd(load(group.colour[2][c]), load(group.colour[3][c]), take3);
        const __m256d error = _mm256_sub_pd(v[c], _mm256_blendv_pd(colour01, colour23, take23));
        _mm256_store_pd(errors[3 * behind + c].lane, _mm256_fmadd_pd(error, _mm256_set1_pd(3.0), carry.below[c]));
        carry.below[c] = _mm256_fmadd_pd(error, _mm256_set1_pd(5.0), carry.previous[c]);
        carry.previous[c] = error;
    }
}

// N groups side by side, so that one group's arithmetic fills the wait on another's chain
// from pixel to pixel.
template <int N>
AVX2_FMA void rows(LaneGroup* const* groups, uint32_t width, bool forward)
{
    Carry carry[N];
    Quad* errors[N];
    for (int n = 0; n < N; ++n) {
        for (int c = 0; c < 3; ++c) {
            carry[n].previous[c] = _mm256_setzero_pd();
            carry[n].below[c] = _mm256_setzero_pd();
        }
        carry[n].total = load(groups[n]->total);
        errors[n] = groups[n]->errors + 3;  // pixel 0
    }
    const ptrdiff_t step = forward ? 1 : -1;
    ptrdiff_t x = forward ? 0 : ptrdiff_t{width} - 1;
    for (uint32_t i = 0; i < width; ++i, x += step) {
        for (int n = 0; n < N; ++n) {
            pixel(*groups[n], errors[n], x, x - step, carry[n]);
        }
    }
    for (int n = 0; n < N; ++n) {
        for (int c = 0; c < 3; ++c) {
            _mm256_store_pd(errors[n][3 * (x - step) + c].lane, carry[n].below[c]);
        }
        _mm256_store_pd(groups[n]->total.lane, carry[n].total);
    }
}

}  // namespace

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
