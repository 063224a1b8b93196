/*
 * Lays the set's four colours out as a 4 x 1 palette picture, dithers the source against it with
 * the default or the chosen renderer, and packs the resulting slots for the screen.
 */
#include "search/render_set.h"

#include "dither/dither.h"
#include "dither/render.h"
#include "screen/screen_file.h"

ScoreStatus render_set(const Raster* source, const PaletteSet& set, Raster* index, Raster* preview, uint8_t* screen,
                       const ScoreOptions& options)
{
    if (source == nullptr || source->width != SCREEN_WIDTH || source->height != SCREEN_HEIGHT) {
        return SCORE_BAD_ARGUMENT;
    }
    // The palette raster on the stack: nothing here asks for memory but the ditherer.
    uint8_t palette_row[4 * 3];
    uint8_t* palette_rows[2] = {palette_row, nullptr};
    Raster palette{4, 1, RASTER_RGB, palette_rows};
    // A display palette in the options takes the place of TARGET_PALETTE.
    load_palette_raster(&palette, set, options.palette != nullptr ? options.palette->rgb : TARGET_PALETTE);
    DitherStatus dithered = DITHER_OK;
    if (render_is_default(options.render)) {
        dither_to_palette(source, &palette, index, preview, &dithered);
    } else {
        render_to_palette(source, &palette, index, preview, options.render, &dithered);
    }
    // Leaves before packing, so screen is not written from a failed dither; every failure but lack
    // of memory becomes a bad argument.
    if (dithered != DITHER_OK) {
        return dithered == DITHER_OUT_OF_MEMORY ? SCORE_OUT_OF_MEMORY : SCORE_BAD_ARGUMENT;
    }
    if (screen != nullptr) {
        pack_screen(index, set, screen);
    }
    return SCORE_OK;
}
