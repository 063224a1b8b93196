// The chosen set made into the converter's results: the dithered picture, its slots and
// the packed screen file.
#pragma once

#include <cstdint>

#include "raster/raster.h"
#include "screen/palette.h"
#include "search/score_sets.h"

// Dithers source (a SCREEN_WIDTH x SCREEN_HEIGHT RGB picture) with the set, exactly as
// its total was scored with the same options (their renderer and display palette), into
// index (grey: each pixel's slot) and preview (RGB: the slot's colour), both at least the
// source's size, and packs the result into screen (SCREEN_FILE_SIZE bytes) unless screen
// is null. SCORE_BAD_ARGUMENT for a source or raster of the wrong kind or size, or a
// rendering choice out of range; SCORE_OUT_OF_MEMORY when the renderer's working rows
// cannot be had; the outputs are not to be used then.
ScoreStatus render_set(const Raster* source, const PaletteSet& set, Raster* index, Raster* preview, uint8_t* screen,
                       const ScoreOptions& options = ScoreOptions{});
