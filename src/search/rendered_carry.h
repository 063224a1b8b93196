// The carried error of the rendered scorer's float lanes at full strength, apart from the
// kernels so that a test can hold it to the reference for every sum (the argument is beside
// FloatGroup in score_rendered_lanes.h).
#pragma once

constexpr float FLOAT_ROUNDER = 12582912.0f;  // 1.5 * 2^23

// The two constants of a kernel's carry at full strength: 1/d and 1/(2d), rounded.
constexpr float carry_scale(int divisor)
{
    return 1.0f / float(divisor);
}

constexpr float carry_half(int divisor)
{
    return 0.5f / float(divisor);
}

// S / d + 1/(2d) as the kernel works it out, for one lane or a vector of them; static, since
// the vector kernels are compiled once per instruction set.
template <class V>
static inline V carried_quotient(V sum, float scale, float half)
{
    return sum * scale + half;
}
