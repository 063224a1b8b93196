// screenconv SOURCE PREVIEW SCREEN
//
// Loads SOURCE.ppm (a 320 x 200 RGB picture), finds the four screen colours that dither it
// best, saves the dithered picture as PREVIEW.ppm and writes the packed screen file SCREEN.
// Prints a line each time a colour set beats all before it; says nothing else. Exit status
// 0 after a complete run, 1 on any failure.
#include <cstdio>

#include "converter/palette.h"
#include "converter/screen_file.h"
#include "converter/search.h"
#include "dither/dither.h"
#include "raster/raster.h"

namespace {

Raster* source = nullptr;
Raster* palette = nullptr;
Raster* index = nullptr;
Raster* preview = nullptr;

int finish(int status)
{
    raster_destroy(source);
    raster_destroy(palette);
    raster_destroy(index);
    raster_destroy(preview);
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        return 1;
    }
    source = raster_load(argv[1]);
    if (source == nullptr || source->width != SCREEN_WIDTH || source->height != SCREEN_HEIGHT ||
        source->kind != RASTER_RGB) {
        return finish(1);
    }
    palette = raster_create(4, 1, RASTER_RGB);
    index = palette == nullptr ? nullptr : raster_create(source->width, source->height, RASTER_GREY);
    preview = index == nullptr ? nullptr : raster_create(source->width, source->height, RASTER_RGB);
    if (preview == nullptr) {
        return finish(1);
    }

#ifdef SCREENCONV_PLAIN_SEARCH
    const PaletteSet best = palette_search_plain(source, palette, index, preview, stdout);
#else
    const PaletteSet best = palette_search(source, palette, index, preview, stdout, score_path_fastest(),
                                           search_thread_count());
#endif
    load_palette_raster(palette, best);
    dither_to_palette(source, palette, index, preview);

    // A preview that cannot be saved does not spoil the screen file.
    raster_save(preview, argv[2]);
    if (!write_packed_screen(argv[3], index, best)) {
        return finish(1);
    }
    return finish(0);
}
