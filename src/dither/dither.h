// Reduction of an RGB picture to a small palette by error diffusion.
#pragma once

#include <cstdint>

#include "raster/raster.h"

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
// Arguments of the wrong kind or size leave both rasters untouched and return NaN; so does
// a failure to allocate the working rows.
double dither_to_palette(const Raster* source, const Raster* palette, Raster* index, Raster* preview);
