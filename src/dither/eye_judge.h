// The eye judge: how far a rendered screen looks from the picture it was rendered from, as
// a person sees both from a normal distance, where the dots merge and their average colour
// is what counts. A simplified spatial CIELAB: both pictures blurred in linear light, then
// compared in CIELAB pixel by pixel.
//
// Every step is integer arithmetic, or a table built once by integer arithmetic, so every
// processor gives the same totals to the bit. For a picture P and a screen S of the same
// size (each screen pixel its colour's value in the palette in use):
//
// 1. Linear light: every channel value b of both becomes linearize(b) = b * 257 * b / 255
//    rounded, 0 ... 65535, the renderers' own.
// 2. Blur: each channel of each picture is blurred by the 5 x 5 binomial kernel, weights
//    w = 1 4 6 4 1 across times the same down, the edge pixels repeated outward (a
//    neighbour's column and row are clamped into the picture). The sum is kept whole:
//    B = sum over i, j in -2 ... 2 of w[i] w[j] lin(clamp(x + i), clamp(y + j)), an integer
//    0 ... 256 * 65535 (the blurred value times 256). Nothing is rounded.
// 3. CIE XYZ relative to the D65 white, by the sRGB primaries' matrix as IEC 61966-2-1
//    gives it to four decimals, whose rows add up to that white (0.9505, 1, 1.089):
//        X' = 4124 R + 3576 G + 1805 B     t_X = X' / (9505 * 16776960)
//        Y' = 2126 R + 7152 G +  722 B     t_Y = Y' / (10000 * 16776960)
//        Z' =  193 R + 1192 G + 9505 B     t_Z = Z' / (10890 * 16776960)
//    with R, G, B the blurred sums of step 2 (16776960 = 256 * 65535), so white is t = 1.
// 4. CIELAB's f(t) = t^(1/3) above (6/29)^3, else t * 841 / 108 + 4 / 29, in units of
//    2^-16, from one table per axis in units of 2^-24, straight lines between its entries
//    and one rounding:
//        F_c[i] = round(2^24 * f(i * 2^25 / D_c)), D_c = 9505, 10000 or 10890 times
//                 16776960, for i = 0 ... floor(D_c / 2^25) + 1, halves upward, found
//                 exactly (integer cube roots in 128 bits, never a floating-point root);
//        f_c(u) = floor((F_c[i] * 2^25 + (F_c[i + 1] - F_c[i]) * r + 2^32) / 2^33),
//                 i = floor(u / 2^25), r = u - i * 2^25, for u = X', Y' or Z'.
//    That is within 1.2 * 10^-5 of f everywhere (white gives exactly 65536), so a
//    distance is within 0.03 of the exact Delta E (a thirtieth of the least difference the
//    eye tells apart), and mostly within a hundredth.
// 5. Distance, per pixel: with dX, dY, dZ the screen's f_X, f_Y, f_Z less the picture's,
//    dL = 116 dY, da = 500 (dX - dY), db = 200 (dY - dZ) (CIELAB's L*, a*, b* differences
//    in units of 2^-16), and the pixel's distance is the whole part of
//    sqrt(dL^2 + da^2 + db^2), the CIELAB distance (Delta E 1976) in units of 2^-16. The
//    sum of squares is an integer below 2^53 and its whole square root is exact.
// 6. The total is the sum of every pixel's distance, an integer; smaller is better. A
//    total / 65536 / pixels is the mean Delta E. Totals are exact as doubles up to 2^53,
//    which a picture needs 2^27 pixels at the largest distances to pass.
#pragma once

#include <cmath>
#include <cstdint>

#include "dither/dither.h"
#include "raster/raster.h"

// One unit of a pixel's eye distance, in CIELAB's Delta E: distances and totals count
// 65536ths of it.
constexpr double EYE_UNITS_PER_DELTA_E = 65536.0;

// The picture's side of the judge, steps 1 to 4, for every pixel: f_X, f_Y and f_Z in
// units of 2^-16, row by row.
struct EyeLab {
    int32_t f[3];
};

// One pixel's blurred sums of step 2 (red, green, blue) to its f_X, f_Y, f_Z.
EyeLab eye_lab(const int64_t blurred[3]);

// Step 4's table for one axis (0 X, 1 Y, 2 Z), built on first use, and f_c(u) from it for
// an X', Y' or Z' sum u of step 3 (0 ... D_c).
constexpr int EYE_STEP_BITS = 25;   // entries 2^25 apart in u
constexpr int EYE_TABLE_BITS = 24;  // entries in units of 2^-24
const int32_t* eye_f_table(int axis);
inline int32_t eye_f_from(const int32_t* table, int64_t u)
{
    constexpr int shift = EYE_STEP_BITS + EYE_TABLE_BITS - 16;
    const int64_t i = u >> EYE_STEP_BITS;
    const int64_t r = u - (i << EYE_STEP_BITS);
    const int64_t line = (int64_t{table[i]} << EYE_STEP_BITS) + int64_t{table[i + 1] - table[i]} * r;
    return static_cast<int32_t>((line + (int64_t{1} << (shift - 1))) >> shift);
}
inline int32_t eye_f(int axis, int64_t u)
{
    return eye_f_from(eye_f_table(axis), u);
}

// The X', Y', Z' of one unblurred colour in linear light (each channel 0 ... 65535): the
// blur is linear, so a blurred X' is the blur of these.
void eye_xyz(const int32_t linear[3], int64_t xyz[3]);

// The whole part of the square root of an integer square below 2^53, exactly. The
// correctly rounded root of a number at or above k^2 is at least k, rounding being
// monotonic, so the only fault is a root just below an integer rounded up to it (from
// about 2^52 on), put right by comparing the exact square of the result.
inline double eye_whole_root(double square)
{
    const double root = std::trunc(std::sqrt(square));
    return root * root > square ? root - 1.0 : root;
}

// Step 5: the distance of two pixels' f values, in units of 2^-16 Delta E.
uint32_t eye_distance(const EyeLab& picture, const EyeLab& screen);

// The eye total of a screen against the picture it was rendered from, both RGB and of the
// same size: the sum of eye_distance_map's distances. 0 with DITHER_BAD_SOURCE or
// DITHER_BAD_TARGET (the screen missing, of another kind or another size) or
// DITHER_OUT_OF_MEMORY in *status (when not null); DITHER_OK otherwise. The plain
// reference: every step as written above, nothing shared or skipped.
double eye_total(const Raster* picture, const Raster* screen, DitherStatus* status = nullptr);

// Each pixel's eye distance (units of 2^-16 Delta E) into distances[y * width + x]: the
// error map. The same refusals as eye_total, with distances untouched.
DitherStatus eye_distance_map(const Raster* picture, const Raster* screen, uint32_t* distances);

// Steps 1 to 4 for one RGB picture into lab[y * width + x] (width * height entries): what
// a scorer computes once for the picture and then judges every screen against.
// DITHER_BAD_SOURCE or DITHER_OUT_OF_MEMORY as for eye_total.
DitherStatus eye_picture_lab(const Raster* picture, EyeLab* lab);
