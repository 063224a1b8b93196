// The eye scorer's row judge, one source for every processor. Included by
// score_eye_baseline.cpp for the build's own instruction set and by score_eye_avx2.cpp for
// AVX2 and FMA; everything here has internal linkage, so the two builds never mix.
//
// Four pixels a vector of doubles, every value a whole number below 2^53 or such a number
// times a power of two, so that each operation is exact, fused or not, in any order:
//
// - The blurred X' of a pixel, 256 X'_3 + sum over k < 3 of weight_k (X'_k - X'_3), is an
//   integer below 2^38 (weights below 2^9, colours' values below 2^30).
// - f from the table: i = floor(u / 2^25) and r = u - i 2^25 < 2^25; the line
//   F[i] 2^25 + (F[i + 1] - F[i]) r is an integer below 2^50 (entries below 2^25, steps
//   between them below 2^15), and floor((line + 2^32) / 2^33) is the judge's f, every
//   step exact (dividing by a power of two is).
// - The squared distance dL^2 + da^2 + db^2 is an integer below 2^53; its square root is
//   correctly rounded on every processor and eye_whole_root's fix-up (a root just below
//   an integer rounded up to it) is the same comparison of exact squares.
// - The distances are whole numbers, and so their sum in any order, below 2^53.
//
// Whole parts of non-negative values below 2^31 are taken through 32-bit integers, which
// truncate: the floor.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "search/score_eye_row.h"
#include "search/score_rendered_lanes.h"

#if defined(__AVX__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace {

typedef int32_t QuadIndex __attribute__((vector_size(16)));
typedef uint16_t QuadWeights __attribute__((vector_size(8)));

inline Quad whole(Quad a)
{
    return __builtin_convertvector(__builtin_convertvector(a, QuadIndex), Quad);
}

inline Quad sqrt_quad(Quad a)
{
#if defined(__AVX__)
    return _mm256_sqrt_pd(a);
#elif defined(__SSE2__)
    const __m128d low = _mm_sqrt_pd(__m128d{a[0], a[1]});
    const __m128d high = _mm_sqrt_pd(__m128d{a[2], a[3]});
    return Quad{low[0], low[1], high[0], high[1]};
#elif defined(__aarch64__) && defined(__ARM_NEON)
    const float64x2_t low = vsqrtq_f64(float64x2_t{a[0], a[1]});
    const float64x2_t high = vsqrtq_f64(float64x2_t{a[2], a[3]});
    return Quad{low[0], low[1], high[0], high[1]};
#elif defined(__wasm_simd128__)
    typedef double Pair __attribute__((vector_size(16)));
    const Pair low = reinterpret_cast<Pair>(wasm_f64x2_sqrt(reinterpret_cast<v128_t>(Pair{a[0], a[1]})));
    const Pair high = reinterpret_cast<Pair>(wasm_f64x2_sqrt(reinterpret_cast<v128_t>(Pair{a[2], a[3]})));
    return Quad{low[0], low[1], high[0], high[1]};
#else
    return Quad{std::sqrt(a[0]), std::sqrt(a[1]), std::sqrt(a[2]), std::sqrt(a[3])};
#endif
}

// f_c of four pixels' X', Y' or Z' sums, from the axis's table of entries and steps to
// the next: one load a pixel for both.
inline Quad f_of(const EyeTableEntry* table, Quad u)
{
    typedef int64_t Loaded __attribute__((vector_size(32)));
    typedef int32_t Halves __attribute__((vector_size(32)));
    const QuadIndex i = __builtin_convertvector(u * 0x1p-25, QuadIndex);
    const Quad r = u - __builtin_convertvector(i, Quad) * 0x1p25;
    Loaded loaded;
    for (int l = 0; l < 4; ++l) {
        int64_t both;
        std::memcpy(&both, &table[i[l]], sizeof both);
        loaded[l] = both;
    }
    const Halves halves = reinterpret_cast<Halves>(loaded);
    const Quad entry = __builtin_convertvector(__builtin_shufflevector(halves, halves, 0, 2, 4, 6), Quad);
    const Quad step = __builtin_convertvector(__builtin_shufflevector(halves, halves, 1, 3, 5, 7), Quad);
    const Quad line = entry * 0x1p25 + step * r;
    return whole((line + 0x1p32) * 0x1p-33);
}

int64_t judge_eye_row(const EyeRowPass& pass)
{
    const uint32_t width = pass.width;
    const size_t stride = pass.stride;
    // The blur down: each pixel's weights of colours 0 to 2, of 256.
    for (int k = 0; k < 3; ++k) {
        const uint8_t* rows[5];
        for (int j = 0; j < 5; ++j) {
            rows[j] = pass.across[j] + size_t(k) * width;
        }
        uint16_t* out = pass.weights + size_t(k) * stride;
        for (uint32_t x = 0; x < width; ++x) {
            out[x] = uint16_t(rows[0][x] + 4 * rows[1][x] + 6 * rows[2][x] + 4 * rows[3][x] + rows[4][x]);
        }
    }
    Quad sum{};
    for (size_t x = 0; x < stride; x += 4) {
        Quad weight[3];
        for (int k = 0; k < 3; ++k) {
            QuadWeights w;
            std::memcpy(&w, pass.weights + size_t(k) * stride + x, sizeof w);
            weight[k] = __builtin_convertvector(w, Quad);
        }
        Quad difference[3];
        for (int c = 0; c < 3; ++c) {
            const Quad u = pass.base[c] + weight[0] * pass.step[c][0] + weight[1] * pass.step[c][1] +
                           weight[2] * pass.step[c][2];
            QuadIndex seen;
            std::memcpy(&seen, pass.picture_f + size_t(c) * stride + x, sizeof seen);
            difference[c] = f_of(pass.tables[c], u) - __builtin_convertvector(seen, Quad);
        }
        const Quad dl = 116.0 * difference[1];
        const Quad da = 500.0 * (difference[0] - difference[1]);
        const Quad db = 200.0 * (difference[1] - difference[2]);
        const Quad square = dl * dl + da * da + db * db;
        Quad root = whole(sqrt_quad(square));
        root += __builtin_convertvector(root * root > square, Quad);  // -1 where rounded up
        if (x + 4 > width) {
            for (int l = 0; l < 4; ++l) {
                root[l] = x + size_t(l) < width ? root[l] : 0.0;
            }
        }
        sum += root;
    }
    return int64_t((sum[0] + sum[1]) + (sum[2] + sum[3]));
}

}  // namespace
