// Inside the set scorer: how sets sit in vector lanes, shared by the driver and the row
// kernels of each path.
//
// The lanes are GCC/Clang vector types, so that one kernel source serves every processor:
// compiled with AVX2 each vector is one 256-bit register, on NEON and WebAssembly SIMD two
// 128-bit ones, and without vector instructions plain scalar code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dither/dither.h"
#include "search/score_sets.h"

// Eight sets a group on x86, where AVX2 holds them in one register and its kernel and the
// SSE2 one share the driver's layout; four elsewhere, one register of NEON or WebAssembly
// SIMD, since wider vectors there cost more in moves than they save.
#if defined(__x86_64__) || defined(__i386__)
constexpr int GROUP_LANES = 8;
#else
constexpr int GROUP_LANES = 4;
#endif

// A group's sets' values side by side, one per lane.
typedef float Lanes __attribute__((vector_size(4 * GROUP_LANES)));
typedef int32_t LaneMask __attribute__((vector_size(4 * GROUP_LANES)));
// Half a group's running totals, in double: its first or its second half of the lanes.
typedef double HalfTotals __attribute__((vector_size(4 * GROUP_LANES)));

// The entry pairs compared, in LaneGroup's order: (1, 0), (3, 2), (2, 0).
constexpr int COMPARED[3][2] = {{1, 0}, {3, 2}, {2, 0}};
enum { COMPARE_10 = 0, COMPARE_32 = 1, COMPARE_20 = 2 };

// A group of sets scored together, each at its own row of the picture but all at the same
// pixel column and in the same direction.
struct LaneGroup {
    // The three comparisons a pixel's choice rests on, as differences of two entries'
    // distances: entry 1 less entry 0, 3 less 2, and 2 less 0 (COMPARE_10, _32, _20). The
    // pixel's own sum of weight * v^2 cancels from each, leaving offset + sum slope * v.
    // Per comparison and channel c: -2 * weight_c * (P_ic - P_jc), rounded to float.
    Lanes slope[3][3];
    // Per comparison: sum over channels of weight_c * (P_ic^2 - P_jc^2), rounded to float.
    Lanes offset[3];
    // Per entry and channel: the linear colour P_kc, exact.
    Lanes colour[4][3];
    HalfTotals total[2];
    // Per lane: the source row the lane is on, four floats a pixel (linear red, green and
    // blue, each plus one half, then padding).
    const float* source_row[GROUP_LANES];
    // (width + 2) * 3 entries, pixel -1 ... width, channel by channel: the error carried
    // into each pixel of the lane's row, in sixteenths. The same row receives the error for
    // the row below as the scan passes, and the two outer pixels only soak up what falls
    // off the picture.
    Lanes* errors;
    // For a ChoiceKernel: width entries, each pixel's chosen entry (0 ... 3) in each lane.
    LaneMask* choices;
};

// Runs every group one row further: the lanes' rows in the given direction, adding each
// pixel's distance to the lane's total and leaving the row below's error in errors. With
// exact, each total is the plain ditherer's to the last bit; without, it is an estimate
// within a known margin (estimate_margin() in score_shell.cpp), for a fraction of the work.
using RowKernel = void (*)(LaneGroup* const* groups, int count, uint32_t width, bool forward, bool exact);

// The same rows, each pixel's chosen entry into the group's choices instead of a total: the
// rendered screen, for a scorer that judges it (the eye scorer).
using ChoiceKernel = void (*)(LaneGroup* const* groups, int count, uint32_t width, bool forward);

// The kernels for the processor the build targets (SSE2 on x86-64, NEON on AArch64, SIMD128
// on WebAssembly, scalar code elsewhere).
void score_row_baseline(LaneGroup* const* groups, int count, uint32_t width, bool forward, bool exact);
void score_choices_baseline(LaneGroup* const* groups, int count, uint32_t width, bool forward);
#if defined(__x86_64__) || defined(__i386__)
// The same kernels compiled for AVX2 and FMA; only called once the processor says it has them.
void score_row_avx2(LaneGroup* const* groups, int count, uint32_t width, bool forward, bool exact);
void score_choices_avx2(LaneGroup* const* groups, int count, uint32_t width, bool forward);
#endif

// A set's colours in a lane of a group of float lanes (LaneGroup or FloatGroup): each
// comparison's slopes and offset, exact in double (integers below 2^53), then rounded once
// to float, and the entries' linear colours.
template <class Group>
void put_set_in_lane(Group& group, int lane, const SetColours& colours)
{
    for (int k = 0; k < 4; ++k) {
        for (int c = 0; c < 3; ++c) {
            group.colour[k][c][lane] = static_cast<float>(linearize(colours.rgb[k][c]));
        }
    }
    for (int q = 0; q < 3; ++q) {
        double offset = 0.0;
        for (int c = 0; c < 3; ++c) {
            const double first = linearize(colours.rgb[COMPARED[q][0]][c]);
            const double second = linearize(colours.rgb[COMPARED[q][1]][c]);
            group.slope[q][c][lane] = static_cast<float>(-2.0 * ERROR_WEIGHT[c] * (first - second));
            offset += ERROR_WEIGHT[c] * (first * first - second * second);
        }
        group.offset[q][lane] = static_cast<float>(offset);
    }
}

// A set in lane of group, at the first row (first_row, the picture's first row as the
// default scorer lays it out) with empty error rows: its colours, comparisons and total.
void start_lane(LaneGroup& group, int lane, const SetColours& colours, const float* first_row, uint32_t width);

// The picture as the default kernel reads it, into linear (four floats a pixel, row by
// row): each channel in linear light plus one half, so that the kernel's floor() rounds
// the carried error to nearest as the plain ditherer's shift does; then padding.
void linear_lane_picture(const Raster& source, float* linear);
