// The set scorer's row kernel, one source for every processor. Included only by the files
// that compile it for an instruction set (score_sets_baseline.cpp, score_sets_avx2.cpp);
// everything here has internal linkage, so two builds of it never mix.
//
// A set per 32-bit float lane, eight to a vector on x86, four elsewhere (score_lanes.h).
// Why floats give every bit the plain ditherer gives:
//
// - The error chain is exact. Linear values are integers up to 65535; carried errors are
//   sums of 3, 5, 7 and 1 times errors of at most 65535, in sixteenths, so at most
//   16 * 65535 < 2^20. The corrected value linear + 1/2 + carried / 16 is a multiple of 1/16
//   below 2^17 in size, 21 significant bits: float holds it and every step toward it
//   exactly, fused or not. Its floor, clamped to 0 ... 65535, is the plain ditherer's
//   linear + ((carried + 8) >> 4), clamped.
// - The nearest entry is decided in float and certified, from three differences of two
//   entries' distances: entry 1 less 0, 3 less 2 and 2 less 0. The pixel's own sum of
//   weight * v^2 cancels from each, leaving offset + sum slope * v (LaneGroup), worked out
//   exactly in double and rounded once to float, then three steps, fused or not. Each true
//   distance lies in 0 ... 1000 * 65535^2 = 4.3e12, so each offset is below 4.3e12 in size,
//   each slope * v sum below 2 * 1000 * 65535^2 = 8.6e12 and every partial sum below
//   1.3e13. A computed difference is then off by at most 2^-24 * (4.3e12 (the offset's
//   rounding) + 8.6e12 (the slopes') + 8.6e12 (the products', when not fused) + 3 * 1.3e13
//   (the sums')) < 3.6e6. The nearer of 2 and 3 less the nearer of 0 and 1 is (2 less 0)
//   + min(3 less 2, 0) - min(1 less 0, 0); min() adds no error, and the two sums, each a
//   true value below 4.3e12 in size, round by at most 2.6e5 each, so it is off by at most
//   3 * 3.6e6 + 2 * 2.6e5 < 1.2e7. A comparison whose computed value is at least MARGIN =
//   2^24 = 1.7e7 in size therefore has the true sign, and the true value is not zero;
//   the test is on squares (x^2 < 2^48 in float exactly when |x| < 2^24), which needs no
//   sign mask from memory. The winner is certain when both comparisons that chose it
//   (against its partner, then against the other pair's nearer) clear the margin; it is
//   then the only nearest entry, so the tie rule has nothing to decide. Otherwise (about
//   seven lanes in a hundred thousand on photographs) settle() works it out in double,
//   where every distance is an exact integer, ties to the lower entry. One difference
//   fewer than the four distances, and no gaps to take: a quarter fewer loads of the
//   group's values, the kernel's limit.
// - The total is exact. The chosen entry's distance is sum weight * e^2 with e = v - P, an
//   integer below 2^43, computed in double from the exact errors, and added to a double per
//   lane pixel by pixel in scanning order: the plain ditherer's sum, rounding for rounding.
// - Or, for the eye scorer, which judges the rendered screen itself, no total at all: each
//   lane's chosen entry, 0 to 3, goes to the group's row of choices. The error chain and the
//   choice are the ones above, so the entries are the plain ditherer's.
// - Or, when the driver asks only for an estimate (to decide which sets to stop), the same
//   distance is computed in float (at most four roundings of positive terms, so within
//   5 * 2^-24 of the truth relative to itself) and summed in float along the row (at most
//   width - 1 more roundings, each within 2^-24 of the partial sum), and the row's sum is
//   added to the double total. The driver knows from these figures how far the estimate
//   can be from the exact total; see estimate_margin() in score_shell.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "search/score_lane_ops.h"

namespace {

// The pixel's three channels for the group's lanes, each lane from its own row: a load a
// lane and a transpose.
inline void gather(const float* const* rows, ptrdiff_t at, Lanes* linear)
{
    auto pixel = [&](int l) { return *reinterpret_cast<const Quarter*>(rows[l] + at); };
    // Four pixels' (red, green, blue, padding) to red, green and blue of four lanes: zips
    // (unpacks) of pairs, then of their halves.
    auto transpose = [&](Quarter p0, Quarter p1, Quarter p2, Quarter p3, Quarter* out) {
        const Quarter low01 = __builtin_shufflevector(p0, p1, 0, 4, 1, 5);
        const Quarter low23 = __builtin_shufflevector(p2, p3, 0, 4, 1, 5);
        const Quarter high01 = __builtin_shufflevector(p0, p1, 2, 6, 3, 7);
        const Quarter high23 = __builtin_shufflevector(p2, p3, 2, 6, 3, 7);
        out[0] = __builtin_shufflevector(low01, low23, 0, 1, 4, 5);
        out[1] = __builtin_shufflevector(low01, low23, 2, 3, 6, 7);
        out[2] = __builtin_shufflevector(high01, high23, 0, 1, 4, 5);
    };
#if defined(__AVX__)
    // Lanes l and l + 4 share a register, one load and one load-and-insert, so that the
    // in-lane unpacks and shuffles of AVX do both halves' transposes at once.
    (void)transpose;
    auto pair = [&](int low, int high) {
        return Lanes(_mm256_insertf128_ps(_mm256_castps128_ps256(pixel(low)), pixel(high), 1));
    };
    const Lanes a = pair(0, 4);
    const Lanes b = pair(1, 5);
    const Lanes c = pair(2, 6);
    const Lanes d = pair(3, 7);
    const Lanes ab_low = __builtin_shufflevector(a, b, 0, 8, 1, 9, 4, 12, 5, 13);
    const Lanes cd_low = __builtin_shufflevector(c, d, 0, 8, 1, 9, 4, 12, 5, 13);
    const Lanes ab_high = __builtin_shufflevector(a, b, 2, 10, 3, 11, 6, 14, 7, 15);
    const Lanes cd_high = __builtin_shufflevector(c, d, 2, 10, 3, 11, 6, 14, 7, 15);
    linear[0] = __builtin_shufflevector(ab_low, cd_low, 0, 1, 8, 9, 4, 5, 12, 13);
    linear[1] = __builtin_shufflevector(ab_low, cd_low, 2, 3, 10, 11, 6, 7, 14, 15);
    linear[2] = __builtin_shufflevector(ab_high, cd_high, 0, 1, 8, 9, 4, 5, 12, 13);
#elif defined(__x86_64__) || defined(__i386__)
    Quarter low[3], high[3];
    transpose(pixel(0), pixel(1), pixel(2), pixel(3), low);
    transpose(pixel(4), pixel(5), pixel(6), pixel(7), high);
    for (int c = 0; c < 3; ++c) {
        linear[c] = join(low[c], high[c]);
    }
#else
    transpose(pixel(0), pixel(1), pixel(2), pixel(3), linear);
#endif
}


// What a group carries from one pixel to the next along the row.
struct Carry {
    Lanes previous[3];  // the last pixel's error: 7/16 of it comes to this pixel
    HalfTotals total[2];
    Lanes row_sum;  // estimating: the row's distances so far, in float
};

// One pixel of one group. errors[x] holds, on entry, what the row above sent to this
// pixel; errors[behind] holds what the row below has gathered so far under the last pixel
// (its 1/16 and 5/16 shares).
template <Yield YIELD>
[[gnu::always_inline]] inline void pixel(const LaneGroup& group, const float* const* rows, Lanes* errors,
                                         ptrdiff_t x, ptrdiff_t behind, Carry& carry)
{
    Lanes v[3];
    gather(rows, 4 * x, v);
    for (int c = 0; c < 3; ++c) {
        const Lanes carried = errors[3 * x + c] * (1.0f / 16.0f) + v[c] + carry.previous[c] * (7.0f / 16.0f);
        v[c] = min_lanes(floor_nonnegative(max_lanes(carried, Lanes{})), splat(65535.0f));
    }
    const Choice choice = nearest_entry(group, v);
    Lanes error[3];
    for (int c = 0; c < 3; ++c) {
        error[c] = v[c] - chosen_channel(group, choice, c);
        errors[3 * behind + c] += 3.0f * error[c];
        errors[3 * x + c] = carry.previous[c] + 5.0f * error[c];
        carry.previous[c] = error[c];
    }
    // Off the error chain: the chosen distance, exactly into the running totals, or
    // estimated into the row's sum; or the chosen entry.
    if constexpr (YIELD == YIELD_CHOICES) {
        group.choices[x] = chosen_entry(choice);
    } else {
        add_distance<YIELD == YIELD_EXACT>(error, carry.total, carry.row_sum);
    }
}

// N groups one row further, pixel by pixel side by side, so that the processor sees N
// independent error chains and overlaps their latencies.
template <int N, Yield YIELD>
void rows(LaneGroup* const* groups, uint32_t width, bool forward)
{
    Carry carry[N];
    Lanes* errors[N];
    const ptrdiff_t before = forward ? -1 : ptrdiff_t(width);
    for (int n = 0; n < N; ++n) {
        for (int c = 0; c < 3; ++c) {
            carry[n].previous[c] = Lanes{};
        }
        carry[n].total[0] = groups[n]->total[0];
        carry[n].total[1] = groups[n]->total[1];
        carry[n].row_sum = Lanes{};
        errors[n] = groups[n]->errors + 3;  // pixel 0
        // The row below starts empty under the guard pixel before the first.
        for (int c = 0; c < 3; ++c) {
            errors[n][3 * before + c] = Lanes{};
        }
    }
    const ptrdiff_t step = forward ? 1 : -1;
    ptrdiff_t x = forward ? 0 : ptrdiff_t(width) - 1;
    for (uint32_t i = 0; i < width; ++i, x += step) {
        #pragma GCC unroll 4
        for (int n = 0; n < N; ++n) {
            pixel<YIELD>(*groups[n], groups[n]->source_row, errors[n], x, x - step, carry[n]);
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

// Groups go through in pairs: two error chains keep the vector unit busy.
template <Yield YIELD>
void score_rows(LaneGroup* const* groups, int count, uint32_t width, bool forward)
{
    int n = 0;
    for (; n + 2 <= count; n += 2) {
        rows<2, YIELD>(groups + n, width, forward);
    }
    if (n < count) {
        rows<1, YIELD>(groups + n, width, forward);
    }
}

void score_rows(LaneGroup* const* groups, int count, uint32_t width, bool forward, bool exact)
{
    if (exact) {
        score_rows<YIELD_EXACT>(groups, count, width, forward);
    } else {
        score_rows<YIELD_ESTIMATE>(groups, count, width, forward);
    }
}

void choice_rows(LaneGroup* const* groups, int count, uint32_t width, bool forward)
{
    score_rows<YIELD_CHOICES>(groups, count, width, forward);
}

}  // namespace
