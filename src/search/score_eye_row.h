// Inside the eye scorer: one screen row judged against the picture's, the scorer's hottest
// loop, compiled once per instruction set as the set scorers' kernels are
// (score_eye_kernel.h) and called through the table of kernels.
#pragma once

#include <cstdint>

// An entry of an axis's f table (eye_f_table) beside the step to the next one.
struct EyeTableEntry {
    int32_t entry;
    int32_t step;
};

// One row of one set's screen, blurred across already: what the judge reads.
struct EyeRowPass {
    // The five rendered rows the blur takes down, from two above to two below (edge rows
    // repeated): each three rows of width weights, how much of the blur's row around each
    // pixel is colour 0, 1 and 2.
    const uint8_t* across[5];
    // Per axis c (X', Y', Z'): 256 times colour 3's value, and colours 0 to 2's less it.
    double base[3];
    double step[3][3];
    // The picture's blurred f_X, f_Y, f_Z on this row, stride apart, zero past width.
    const int32_t* picture_f;
    const EyeTableEntry* tables[3];  // eye_f_table(c), entry by entry
    uint32_t width;
    uint32_t stride;   // width rounded up to four
    uint16_t* weights; // working room: 3 * stride, zero past width
};

// The row's eye distances added up (eye_judge.h, steps 2 to 6 for the screen's side): an
// integer, the same on every processor.
using EyeRowKernel = int64_t (*)(const EyeRowPass& pass);

int64_t eye_row_baseline(const EyeRowPass& pass);
#if defined(__x86_64__) || defined(__i386__)
int64_t eye_row_avx2(const EyeRowPass& pass);
#endif
