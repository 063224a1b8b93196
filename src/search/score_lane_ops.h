// Operations on float lanes shared by the kernels that keep a set per float lane (the
// default scorer's and the rendered scorer's error diffusion), one source for every
// processor. Included only by kernel sources; everything here has internal linkage, so two
// builds of it never mix. The argument for MARGIN is written beside the default kernel
// (score_sets_kernel.h); it holds for any kernel whose corrected values are integers in
// 0 ... 65535 and whose entries are linear colours in the same range.
#pragma once

#include <cstddef>
#include <cstdint>

#include "search/score_lanes.h"

#if defined(__SSE4_1__) || defined(__AVX__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace {


// Four floats: one pixel's channels in the linear picture (and, in four-lane groups, a
// whole group's lanes); Half: half a group's lanes, to widen to double.
typedef float Quarter __attribute__((vector_size(16)));
typedef int32_t QuarterMask __attribute__((vector_size(16)));
typedef float Half __attribute__((vector_size(2 * GROUP_LANES)));

constexpr float MARGIN = 16777216.0f;

inline Lanes splat(float value)
{
    return Lanes{} + value;
}

// mask ? if_set : if_clear, lane by lane, for a mask from a comparison.
inline Lanes select(LaneMask mask, Lanes if_set, Lanes if_clear)
{
#if defined(__AVX__)
    return _mm256_blendv_ps(if_clear, if_set, reinterpret_cast<Lanes>(mask));
#else
    return reinterpret_cast<Lanes>((reinterpret_cast<LaneMask>(if_set) & mask) |
                                   (reinterpret_cast<LaneMask>(if_clear) & ~mask));
#endif
}

#if defined(__x86_64__) || defined(__i386__)

// Eight lanes. Where vectors are 128 bits wide (SSE2), compilers split most operations on
// 256-bit vectors in two but turn comparisons and conditionals into one scalar instruction
// per lane, so those are spelled out half by half.

inline Half low_half(Lanes a)
{
#if defined(__AVX__)
    return _mm256_castps256_ps128(a);
#else
    return __builtin_shufflevector(a, a, 0, 1, 2, 3);
#endif
}

inline Half high_half(Lanes a)
{
#if defined(__AVX__)
    return _mm256_extractf128_ps(a, 1);
#else
    return __builtin_shufflevector(a, a, 4, 5, 6, 7);
#endif
}

inline Lanes join(Quarter low, Quarter high)
{
    return __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
}

inline LaneMask join(QuarterMask low, QuarterMask high)
{
    return __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
}

inline LaneMask less(Lanes a, Lanes b)
{
#if defined(__AVX__)
    return a < b;
#else
    return join(QuarterMask(_mm_cmplt_ps(low_half(a), low_half(b))), QuarterMask(_mm_cmplt_ps(high_half(a), high_half(b))));
#endif
}

// The smaller and the larger of two lanes; no NaN ever reaches them here, so every
// processor's instruction gives the same value.
inline Lanes min_lanes(Lanes a, Lanes b)
{
#if defined(__AVX__)
    return _mm256_min_ps(a, b);
#else
    return join(Quarter(_mm_min_ps(low_half(a), low_half(b))), Quarter(_mm_min_ps(high_half(a), high_half(b))));
#endif
}

inline Lanes max_lanes(Lanes a, Lanes b)
{
#if defined(__AVX__)
    return _mm256_max_ps(a, b);
#else
    return join(Quarter(_mm_max_ps(low_half(a), low_half(b))), Quarter(_mm_max_ps(high_half(a), high_half(b))));
#endif
}

// floor() of values already at or above zero: the processor's rounding instruction where it
// has one; elsewhere truncation through integers, which is the same above zero.
inline Lanes floor_nonnegative(Lanes a)
{
#if defined(__AVX__)
    return _mm256_floor_ps(a);
#elif defined(__SSE4_1__)
    return join(Quarter(_mm_floor_ps(low_half(a))), Quarter(_mm_floor_ps(high_half(a))));
#else
    return __builtin_convertvector(__builtin_convertvector(a, LaneMask), Lanes);
#endif
}

// Whether any lane of a comparison's mask is set.
inline bool any_lane(LaneMask mask)
{
#if defined(__AVX__)
    return !_mm256_testz_si256(reinterpret_cast<__m256i>(mask), reinterpret_cast<__m256i>(mask));
#else
    const QuarterMask either = __builtin_shufflevector(mask, mask, 0, 1, 2, 3) | __builtin_shufflevector(mask, mask, 4, 5, 6, 7);
    return _mm_movemask_epi8(reinterpret_cast<__m128i>(either)) != 0;
#endif
}

#else

// Four lanes, one 128-bit register.

inline Half low_half(Lanes a)
{
    return __builtin_shufflevector(a, a, 0, 1);
}

inline Half high_half(Lanes a)
{
    return __builtin_shufflevector(a, a, 2, 3);
}

inline LaneMask less(Lanes a, Lanes b)
{
#if defined(__aarch64__) && defined(__ARM_NEON)
    return reinterpret_cast<LaneMask>(vcltq_f32(a, b));
#elif defined(__wasm_simd128__)
    return reinterpret_cast<LaneMask>(wasm_f32x4_lt(reinterpret_cast<v128_t>(a), reinterpret_cast<v128_t>(b)));
#else
    return a < b;
#endif
}

// The smaller and the larger of two lanes; no NaN ever reaches them here, so every
// processor's instruction gives the same value.
inline Lanes min_lanes(Lanes a, Lanes b)
{
#if defined(__aarch64__) && defined(__ARM_NEON)
    return vminq_f32(a, b);
#elif defined(__wasm_simd128__)
    return reinterpret_cast<Lanes>(wasm_f32x4_pmin(reinterpret_cast<v128_t>(a), reinterpret_cast<v128_t>(b)));
#else
    return select(less(a, b), a, b);
#endif
}

inline Lanes max_lanes(Lanes a, Lanes b)
{
#if defined(__aarch64__) && defined(__ARM_NEON)
    return vmaxq_f32(a, b);
#elif defined(__wasm_simd128__)
    return reinterpret_cast<Lanes>(wasm_f32x4_pmax(reinterpret_cast<v128_t>(a), reinterpret_cast<v128_t>(b)));
#else
    return select(less(b, a), a, b);
#endif
}

// floor() of values already at or above zero.
inline Lanes floor_nonnegative(Lanes a)
{
#if defined(__aarch64__) && defined(__ARM_NEON)
    return vrndmq_f32(a);
#elif defined(__wasm_simd128__)
    return reinterpret_cast<Lanes>(wasm_f32x4_floor(reinterpret_cast<v128_t>(a)));
#else
    return __builtin_convertvector(__builtin_convertvector(a, LaneMask), Lanes);
#endif
}

// Whether any lane of a comparison's mask is set.
inline bool any_lane(LaneMask mask)
{
#if defined(__aarch64__) && defined(__ARM_NEON)
    return vmaxvq_u32(reinterpret_cast<uint32x4_t>(mask)) != 0;
#elif defined(__wasm_simd128__)
    return wasm_v128_any_true(reinterpret_cast<v128_t>(mask));
#else
    return (mask[0] | mask[1] | mask[2] | mask[3]) != 0;
#endif
}

#endif

// The three choices of a pixel's knockout: entry 1 over 0, entry 3 over 2, and the nearer
// of 2 and 3 over the nearer of 0 and 1.
struct Choice {
    LaneMask take1;
    LaneMask take3;
    LaneMask take23;
};

// What a float-lane kernel's row yields for each pixel: the chosen distance added exactly
// to the totals, an estimate of it in float to the row's sum, or the chosen entry into the
// group's row of choices, for a scorer that judges the rendered screen itself.
enum Yield { YIELD_EXACT, YIELD_ESTIMATE, YIELD_CHOICES };

// The entry a pixel's knockout chose, 0 to 3, in each lane: from the masks' -1 and 0, the
// high bit where the nearer pair won and the low bit where its later entry did.
inline LaneMask chosen_entry(const Choice& choice)
{
    const LaneMask later = (choice.take23 & choice.take3) | (~choice.take23 & choice.take1);
    return (choice.take23 & 2) - later;
}

// The close calls: for each flagged lane, the nearest entry from exact distances in
// double, ties to the lower entry, written back as the three choices the kernel uses.
// Arguments by value, one vector each, so that they travel in registers.
template <class Group>
[[gnu::noinline, gnu::cold]] Choice settle(const Group& group, Lanes red, Lanes green, Lanes blue,
                                           LaneMask close, LaneMask take1, LaneMask take3, LaneMask take23)
{
    Choice choice{take1, take3, take23};
    const Lanes v[3] = {red, green, blue};
    for (int l = 0; l < GROUP_LANES; ++l) {
        if (close[l] == 0) {
            continue;
        }
        double best = 0.0;
        int entry = 0;
        for (int k = 0; k < 4; ++k) {
            double distance = 0.0;
            for (int c = 0; c < 3; ++c) {
                const double difference = double(v[c][l]) - double(group.colour[k][c][l]);
                distance += ERROR_WEIGHT[c] * (difference * difference);
            }
            if (k == 0 || distance < best) {
                best = distance;
                entry = k;
            }
        }
        choice.take1[l] = entry == 1 ? -1 : 0;
        choice.take3[l] = entry == 3 ? -1 : 0;
        choice.take23[l] = entry >= 2 ? -1 : 0;
    }
    return choice;
}

// The nearest of the group's four entries to the corrected values v, lane by lane: a
// knockout of pairs from three differences of distances, the later entry winning only when
// strictly nearer, as in a scan, and the calls within MARGIN settled exactly.
template <class Group>
[[gnu::always_inline]] inline Choice nearest_entry(const Group& group, const Lanes* v)
{
    Lanes difference[3];
    for (int q = 0; q < 3; ++q) {
        difference[q] = group.offset[q] + v[0] * group.slope[q][0] + v[1] * group.slope[q][1] + v[2] * group.slope[q][2];
    }
    Choice choice;
    choice.take1 = less(difference[COMPARE_10], Lanes{});
    choice.take3 = less(difference[COMPARE_32], Lanes{});
    const Lanes between = (difference[COMPARE_20] + min_lanes(difference[COMPARE_32], Lanes{})) -
                          min_lanes(difference[COMPARE_10], Lanes{});
    choice.take23 = less(between, Lanes{});
    const Lanes pair = select(choice.take23, difference[COMPARE_32], difference[COMPARE_10]);
    const LaneMask close = less(min_lanes(pair * pair, between * between), splat(MARGIN * MARGIN));
    if (__builtin_expect(any_lane(close), 0)) {
        choice = settle(group, v[0], v[1], v[2], close, choice.take1, choice.take3, choice.take23);
    }
    return choice;
}

// Channel c of the entry each lane chose.
template <class Group>
[[gnu::always_inline]] inline Lanes chosen_channel(const Group& group, const Choice& choice, int c)
{
    return select(choice.take23, select(choice.take3, group.colour[3][c], group.colour[2][c]),
                  select(choice.take1, group.colour[1][c], group.colour[0][c]));
}

// Half a group's lanes as doubles, exactly.
inline HalfTotals widen(Half a)
{
#if defined(__AVX__)
    return _mm256_cvtps_pd(a);
#else
    return __builtin_convertvector(a, HalfTotals);
#endif
}

inline HalfTotals exact_distance(Half red, Half green, Half blue)
{
    const HalfTotals r = widen(red);
    const HalfTotals g = widen(green);
    const HalfTotals b = widen(blue);
    return (r * ERROR_WEIGHT[0]) * r + (g * ERROR_WEIGHT[1]) * g + (b * ERROR_WEIGHT[2]) * b;
}

// The chosen entry's distance sum weight * e^2, from the pixel's three errors e: with
// EXACT, in double into the lanes' totals (both halves); without, estimated in float into
// the row's sum (the estimate's margin is argued beside estimate_margin(), score_shell.cpp).
template <bool EXACT>
[[gnu::always_inline]] inline void add_distance(const Lanes* error, HalfTotals* total, Lanes& row_sum)
{
    if constexpr (EXACT) {
        total[0] += exact_distance(low_half(error[0]), low_half(error[1]), low_half(error[2]));
        total[1] += exact_distance(high_half(error[0]), high_half(error[1]), high_half(error[2]));
    } else {
        row_sum += (error[0] * float(ERROR_WEIGHT[0])) * error[0] + (error[1] * float(ERROR_WEIGHT[1])) * error[1] +
                   (error[2] * float(ERROR_WEIGHT[2])) * error[2];
    }
}

// At a row's end, while estimating: the row's sum into the lanes' totals, exactly.
inline void add_row_sum(HalfTotals* total, Lanes row_sum)
{
    total[0] += widen(low_half(row_sum));
    total[1] += widen(high_half(row_sum));
}

}  // namespace
