// The carried error of the rendered scorer's float lanes, apart from the kernels so that a
// test can hold it to the reference (the argument is beside FloatGroup in
// score_rendered_lanes.h).
#pragma once

#include <cstdint>

constexpr float FLOAT_ROUNDER = 12582912.0f;  // 1.5 * 2^23

// Full strength. The two constants of a kernel's carry: 1/d and 1/(2d), rounded.
constexpr float carry_scale(int divisor)
{
    return 1.0f / float(divisor);
}

constexpr float carry_half(int divisor)
{
    return 0.5f / float(divisor);
}

// S / d + 1/(2d) as the kernel works it out (s S / D + 1/(2D') where float settles the
// carried error below full strength), for one lane or a vector of them; static, since the
// vector kernels are compiled once per instruction set.
template <class V, class S>
static inline V carried_quotient(V sum, S scale, S half)
{
    return sum * scale + half;
}

// At s percent. The reference's scale D = 100 d.
constexpr int32_t carry_denominator(int divisor)
{
    return 100 * divisor;
}

// fl(s / D): both exact in float, so one division rounds once.
constexpr float strength_scale(int strength, int divisor)
{
    return float(strength) / float(carry_denominator(divisor));
}

// D' = D / gcd(s, 100): s S / D + 1/2 is a multiple of 1/D'.
constexpr int32_t carry_denominator_at(int strength, int divisor)
{
    int a = 100, b = strength;
    while (b != 0) {
        const int r = a % b;
        a = b;
        b = r;
    }
    return carry_denominator(divisor) / a;
}

// Whether float alone settles the carried error: at full strength (S / d within 2^-7 of the
// truth, or exact), and wherever D' is a power of two and s / gcd(s, 100) times S stays an
// integer float holds (0, 25, 50 and 75 % for the power-of-two divisors), every step exact.
constexpr bool carry_settles(int strength, int divisor)
{
    const int32_t settled = carry_denominator_at(strength, divisor);
    const int64_t most = int64_t{strength} * settled / carry_denominator(divisor) * divisor * 65535;  // s / gcd(s, 100) * |S|
    return strength == 100 || ((settled & (settled - 1)) == 0 && 2 * most + 1 < (int64_t{1} << 24));
}

// 1/(2D'), rounded: the half step where float settles the carried error.
constexpr float carry_half_at(int strength, int divisor)
{
    return 0.5f / float(carry_denominator_at(strength, divisor));
}

// The estimate aims at s S / D - 1/2, a whole one below the quotient s S / D + 1/2 whose
// floor is the carried error, so that rounded to nearest it gives that error or one less,
// never more.
constexpr float ESTIMATE_OFFSET = 0.5f;

// s S / D - 1/2 as the kernel works it out (scale: fl(s / D), a float or a vector of them).
template <class V, class S>
static inline V carry_estimate(V sum, S scale)
{
    return sum * scale - ESTIMATE_OFFSET;
}

// The remainder s S - D q at which the estimate q takes one more is D/2: the lanes take
// D/2 - 1 less the remainder, negative exactly there.
constexpr int32_t carry_threshold(int divisor)
{
    return carry_denominator(divisor) / 2 - 1;
}
