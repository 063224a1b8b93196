// Reduction of an RGB picture to a small palette by error diffusion.
#pragma once

#include <cstdint>

#include "raster/raster.h"

// How much an error in red, green and blue counts: the squared distance of two colours is
// the sum of these times each channel's squared difference. The fast scorer uses the same.
constexpr double ERROR_WEIGHT[3] = {299.0, 587.0, 114.0};

// What went wrong in this library, worded by dither_strerror.
enum DitherStatus : int {
    DITHER_OK = 0,
    DITHER_BAD_SOURCE,   // no source, or not an RGB raster
    DITHER_BAD_PALETTE,  // no palette, or not an RGB raster of 1 ... 256 entries in row 0
    DITHER_BAD_TARGET,   // index or preview missing, of the wrong kind, or smaller than the source
    DITHER_OUT_OF_MEMORY,
    DITHER_BAD_CHOICE,   // a renderer, scan, strength or adjustment out of its range
};

// A short English reason for a status, such as "out of memory".
const char* dither_strerror(DitherStatus status);

// Whether the four rasters suit a rendering: DITHER_OK, or what is wrong with them.
DitherStatus dither_check(const Raster* source, const Raster* palette, const Raster* index, const Raster* preview);

// Worst weighted distance is 1000 * 65535^2; the search for the nearest entry starts above it.
constexpr double DITHER_DISTANCE_START = 4294967296000.0;

// An 8-bit channel value in 16-bit linear light: b * 257 * b / 255, rounded.
int32_t linearize(uint8_t b);

// Maps every pixel of source onto the nearest entry of palette (an N x 1 RGB raster,
// 1 <= N <= 256) by serpentine Floyd-Steinberg error diffusion in linear light, writing the
// entry number to index (grey) and the entry's colour to preview (RGB), both at least as
// large as source. Returns the sum, in processing order, of each error-corrected pixel's
// weighted squared distance (299 : 587 : 114) to the colour chosen for it.
//
// Arguments of the wrong kind or size, or a failure to allocate the working rows, leave
// both rasters untouched and return 0 with the reason in *status (when status is not
// null); *status is DITHER_OK otherwise.
double dither_to_palette(const Raster* source, const Raster* palette, Raster* index, Raster* preview,
                         DitherStatus* status = nullptr);
