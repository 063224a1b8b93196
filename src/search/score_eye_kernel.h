// The eye scorer's row judge, one source for every processor. Included by
// score_eye_baseline.cpp for the build's own instruction set and by score_eye_avx2.cpp for
// AVX2 and FMA; everything here has internal linkage, so the two builds never mix.
//
// Pixel by pixel: written four pixels a vector of doubles it measured slower, natively
// (the table's entries loaded lane by lane) and twice as slow in WebAssembly. Every value
// is a whole number below 2^53, so each operation is exact, fused or not:
//
// - The blurred X' of a pixel, 256 X'_3 + sum over k < 3 of weight_k (X'_k - X'_3), is an
//   integer below 2^38 (weights below 2^9, the colours' values below 2^30), in double.
// - f from the table, in integers: i = floor(u / 2^25), the line
//   F[i] 2^25 + (F[i + 1] - F[i]) (u - i 2^25) below 2^50, and (line + 2^32) >> 33.
// - The squared distance dL^2 + da^2 + db^2 is an integer below 2^53; its square root is
//   correctly rounded on every processor, and eye_whole_root's fix-up (a root just below
//   an integer rounded up to it) compares exact squares.
// - The distances are whole numbers, and so their sum, below 2^53.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "dither/eye_judge.h"
#include "search/score_eye_row.h"

namespace {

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
    const uint16_t* w0 = pass.weights;
    const uint16_t* w1 = pass.weights + stride;
    const uint16_t* w2 = pass.weights + 2 * stride;
    constexpr int shift = EYE_STEP_BITS + EYE_TABLE_BITS - 16;  // the line to units of 2^-16
    double sum = 0.0;
    for (size_t x = 0; x < width; ++x) {
        double difference[3];
        for (int c = 0; c < 3; ++c) {
            const double u = pass.base[c] + w0[x] * pass.step[c][0] + w1[x] * pass.step[c][1] + w2[x] * pass.step[c][2];
            const int64_t whole = int64_t(u);
            const int64_t i = whole >> EYE_STEP_BITS;
            const EyeTableEntry entry = pass.tables[c][i];
            const int64_t line = (int64_t{entry.entry} << EYE_STEP_BITS) + int64_t{entry.step} * (whole - (i << EYE_STEP_BITS));
            const int64_t f = (line + (int64_t{1} << (shift - 1))) >> shift;
            difference[c] = double(f - pass.picture_f[size_t(c) * stride + x]);
        }
        const double dl = 116.0 * difference[1];
        const double da = 500.0 * (difference[0] - difference[1]);
        const double db = 200.0 * (difference[1] - difference[2]);
        const double square = dl * dl + da * da + db * db;
        const double root = std::trunc(std::sqrt(square));
        sum += root * root > square ? root - 1.0 : root;
    }
    return int64_t(sum);
}

}  // namespace
