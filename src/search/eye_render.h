// Inside the eye scorer: the renderers once more, row by row for one set of four colours at
// a time, written for speed: the indices render_to_palette writes, bit for bit (the tests
// hold every renderer, strength and scan to it).
//
// The same integers in a cheaper form: the picture is in linear light once for all sets;
// each kernel is compiled with its taps and divisor as constants, so the carried error's
// floor division is a multiplication; the weighted distances of the four colours are
// exact integers (below 2^43), compared as render_to_palette compares its exact doubles,
// ties to the lower entry, less the part they share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "dither/render.h"
#include "raster/raster.h"

struct EyeRender;
using EyeRowFunction = void (*)(EyeRender& render, uint8_t* index_row);

struct EyeRender {
    const int32_t* linear = nullptr;  // the picture in linear light, 3 channels a pixel, row by row
    uint32_t width = 0;
    uint32_t height = 0;
    int strength = 100;
    Scan scan = SCAN_SERPENTINE;
    uint32_t next_row = 0;
    int32_t colour[4][3] = {};  // the set's colours in linear light
    int64_t slope[4][3] = {};   // 2 * weight_c * colour
    int64_t norm[4] = {};       // sum of weight_c * colour^2
    EyeRowFunction row = nullptr;
    // Error diffusion: three rows of accumulators, four entries a pixel (red, green, blue,
    // unused), two pixels of guard either side.
    std::unique_ptr<int32_t[]> storage;
    int32_t* rows[3] = {};
    // Ordered patterns: the offsets.
    int32_t offsets[ORDERED_MAX_SIZE * ORDERED_MAX_SIZE] = {};
    int pattern_size = 1;
};

// Makes render ready for pictures of linear's size under the choice (valid): false if the
// accumulators cannot be had.
bool eye_render_open(EyeRender& render, const int32_t* linear, uint32_t width, uint32_t height,
                     const RenderChoice& choice);

// Starts a set: its four colours (RGB bytes), from the top row.
void eye_render_begin(EyeRender& render, const uint8_t rgb[4][3]);

// Renders the next row's indices.
inline void eye_render_row(EyeRender& render, uint8_t* index_row)
{
    render.row(render, index_row);
    ++render.next_row;
}
