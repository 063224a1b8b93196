// The renderers: every way a picture can be reduced to a small palette, each a plain
// reference whose arithmetic is integer-exact, so that any faster scorer can be held to its
// totals bit for bit.
//
// All of them work on the linear values of dither.h (linearize) and choose, for each pixel,
// the nearest palette entry by the weighted squared distance 299 : 587 : 114, computed in
// double from integer differences; of equal distances the lower entry wins. The total is
// the sum of the chosen distances, added in double one pixel at a time in processing order.
//
// Error diffusion (floyd-steinberg, jarvis, stucki, burkes, sierra, sierra-2, sierra-lite,
// atkinson). Each kernel is a list of taps (dx columns ahead in the scanning direction, dy
// rows down, a weight) over a divisor; see DIFFUSION_KERNELS. With strength s percent:
//
//   - A pixel's error per channel is e = v - P, its corrected value less the chosen entry's
//     linear value, an integer.
//   - Each tap adds weight * s * e to an integer accumulator of the pixel it points at; a
//     tap falling outside the picture is lost. (Atkinson's weights add up to six of its
//     eight, so a quarter of every error is dropped on purpose.)
//   - A pixel reads its accumulator a once: v = linearize(b) + floor((a + D / 2) / D) with
//     D = 100 * divisor, the carried error rounded to nearest with halves upward, then
//     clamped to 0 ... 65535. Rounding only once, at the reader, keeps every share exact.
//
//   At strength 100 Floyd-Steinberg's accumulators are 100 times dither_to_palette's
//   sixteenths and read the same, so its renderings and totals are that function's to the
//   bit. At strength 0 nothing is carried: the nearest colour. Accumulators stay below
//   48 * 100 * 65535 in size, inside 32 bits. Rows run serpentine (even rows left to right,
//   odd rows right to left, so error never piles up on one side) or all left to right; the
//   kernel's taps mirror with the direction, and the total is added in scanning order.
//
// Ordered dithering (bayer-2, bayer-4, bayer-8): an n x n Bayer matrix M, built as
// M1 = [0], M2n = [[4M, 4M + 2], [4M + 3, 4M + 1]], offsets pixel (x, y) by
//   t = round((2 M[y mod n][x mod n] + 1 - n^2) * 21845 * s / (200 n^2)), halves upward,
// the same for all three channels: v = clamp(linearize(b) + t, 0 ... 65535). 21845 is a
// third of the linear range, the gap between four colours spread evenly over it, so at
// strength 100 the thresholds span one such gap. Strength scales the pattern (0: the
// nearest colour). Rows run left to right, and so does the total.
//
// none: the nearest colour of every pixel, nothing carried; rows left to right.
#pragma once

#include <cstdint>
#include <string_view>

#include "dither/dither.h"

enum Renderer : int {
    RENDER_FLOYD_STEINBERG = 0,
    RENDER_JARVIS,
    RENDER_STUCKI,
    RENDER_BURKES,
    RENDER_SIERRA,
    RENDER_SIERRA_2,
    RENDER_SIERRA_LITE,
    RENDER_ATKINSON,
    RENDER_BAYER_2,
    RENDER_BAYER_4,
    RENDER_BAYER_8,
    RENDER_NONE,
};
constexpr int RENDERER_COUNT = 12;

enum Scan : int {
    SCAN_SERPENTINE = 0,
    SCAN_LEFT_TO_RIGHT,
};

// How a picture is rendered. The defaults are dither_to_palette's rendering.
struct RenderChoice {
    Renderer renderer = RENDER_FLOYD_STEINBERG;
    int strength = 100;  // percent, 0 ... 100
    Scan scan = SCAN_SERPENTINE;
};

constexpr int RENDER_STRENGTH_MAX = 100;

// One share of a pixel's error: dx columns ahead in the scanning direction (negative:
// behind), dy rows below, weight over the kernel's divisor.
struct DiffusionTap {
    int dx;
    int dy;
    int weight;
};

constexpr int DIFFUSION_MAX_TAPS = 12;
constexpr int DIFFUSION_MAX_REACH = 2;  // no tap goes further than two columns or rows

struct DiffusionKernel {
    int divisor;
    int tap_count;
    DiffusionTap taps[DIFFUSION_MAX_TAPS];
};

// The kernels, by Renderer (the first eight), as their authors drew them: the taps ahead on
// this row, then those of the rows below from left to right.
constexpr int DIFFUSION_KERNEL_COUNT = 8;
inline constexpr DiffusionKernel DIFFUSION_KERNELS[DIFFUSION_KERNEL_COUNT] = {
    {16, 4, {{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}}},                          // floyd-steinberg
    {48, 12, {{1, 0, 7}, {2, 0, 5},                                                   // jarvis
              {-2, 1, 3}, {-1, 1, 5}, {0, 1, 7}, {1, 1, 5}, {2, 1, 3},
              {-2, 2, 1}, {-1, 2, 3}, {0, 2, 5}, {1, 2, 3}, {2, 2, 1}}},
    {42, 12, {{1, 0, 8}, {2, 0, 4},                                                   // stucki
              {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2},
              {-2, 2, 1}, {-1, 2, 2}, {0, 2, 4}, {1, 2, 2}, {2, 2, 1}}},
    {32, 7, {{1, 0, 8}, {2, 0, 4}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2}}},  // burkes
    {32, 10, {{1, 0, 5}, {2, 0, 3},                                                   // sierra
              {-2, 1, 2}, {-1, 1, 4}, {0, 1, 5}, {1, 1, 4}, {2, 1, 2},
              {-1, 2, 2}, {0, 2, 3}, {1, 2, 2}}},
    {16, 7, {{1, 0, 4}, {2, 0, 3}, {-2, 1, 1}, {-1, 1, 2}, {0, 1, 3}, {1, 1, 2}, {2, 1, 1}}},  // sierra-2
    {4, 3, {{1, 0, 2}, {-1, 1, 1}, {0, 1, 1}}},                                       // sierra-lite
    {8, 6, {{1, 0, 1}, {2, 0, 1}, {-1, 1, 1}, {0, 1, 1}, {1, 1, 1}, {0, 2, 1}}},      // atkinson
};

// What a renderer is: its name on command lines and in reports, and either the kernel it
// diffuses error with, or the size of its ordered pattern (1 for none, whose offsets are 0).
struct RendererInfo {
    const char* name;
    const DiffusionKernel* kernel;  // null unless error diffusion
    int pattern_size;               // 2, 4 or 8 for ordered dithering, 1 for none, 0 otherwise
};

const RendererInfo& renderer_info(Renderer renderer);

// The renderer of a name ("floyd-steinberg", "bayer-4", ...), or false.
bool renderer_from_name(std::string_view name, Renderer* renderer);

const char* scan_name(Scan scan);
bool scan_from_name(std::string_view name, Scan* scan);

// Whether every field of the choice is in its range.
bool render_choice_valid(const RenderChoice& choice);

// Whether the choice is the default, dither_to_palette's own rendering.
inline bool render_is_default(const RenderChoice& choice)
{
    return choice.renderer == RENDER_FLOYD_STEINBERG && choice.strength == RENDER_STRENGTH_MAX &&
           choice.scan == SCAN_SERPENTINE;
}

// The ordered pattern's offsets for an n x n pattern (n = 1, 2, 4 or 8) at a strength,
// row by row: offsets[y * n + x] is added to every channel of pixels (x + i n, y + j n).
constexpr int ORDERED_MAX_SIZE = 8;
void ordered_offsets(int size, int strength, int32_t offsets[ORDERED_MAX_SIZE * ORDERED_MAX_SIZE]);

// n / d rounded toward minus infinity, for d > 0 (C++'s / rounds toward zero).
inline int64_t floor_divide(int64_t n, int64_t d)
{
    const int64_t q = n / d;
    return q * d > n ? q - 1 : q;
}

// What a diffusion accumulator carries into its pixel: a / scale rounded to nearest, halves
// upward, for scale = 100 * divisor.
inline int32_t carried_error(int32_t accumulator, int32_t scale)
{
    return static_cast<int32_t>(floor_divide(int64_t{accumulator} + scale / 2, scale));
}

// Renders source with palette as choice says, as dither_to_palette does (same rasters, same
// refusals, same status), returning the total. A choice out of range gives DITHER_BAD_CHOICE
// and touches nothing.
double render_to_palette(const Raster* source, const Raster* palette, Raster* index, Raster* preview,
                         const RenderChoice& choice, DitherStatus* status = nullptr);
