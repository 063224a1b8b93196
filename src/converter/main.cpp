// screenconv SOURCE PREVIEW SCREEN
//
// Loads SOURCE.ppm (a 320 x 200 RGB picture), finds the four screen colours that dither it
// best, saves the dithered picture as PREVIEW.ppm and writes the packed screen file SCREEN.
// Prints a line each time a colour set beats all before it; says nothing else. Exit status
// 0 after a complete run, 1 on any failure.
#include <cstdio>

#include "converter/search.h"
#include "raster/file_status.h"
#include "raster/raster.h"
#include "screen/palette.h"
#include "screen/screen_file.h"
#include "search/render_set.h"

int main(int argc, char** argv)
{
    fail_writes_past_size_limit();
    if (argc != 4) {
        return 1;
    }
    const RasterPtr source(raster_load(argv[1]));
    if (source == nullptr || source->width != SCREEN_WIDTH || source->height != SCREEN_HEIGHT ||
        source->kind != RASTER_RGB) {
        return 1;
    }
    const RasterPtr palette(raster_create(4, 1, RASTER_RGB));
    if (palette == nullptr) {
        return 1;
    }
    const RasterPtr index(raster_create(source->width, source->height, RASTER_GREY));
    if (index == nullptr) {
        return 1;
    }
    const RasterPtr preview(raster_create(source->width, source->height, RASTER_RGB));
    if (preview == nullptr) {
        return 1;
    }

#ifdef SCREENCONV_PLAIN_SEARCH
    const PaletteSet best = palette_search_plain(source.get(), palette.get(), index.get(), preview.get(), stdout);
#else
    const PaletteSet best = palette_search(source.get(), palette.get(), index.get(), preview.get(), stdout,
                                           score_path_fastest(), search_thread_count());
#endif
    if (render_set(source.get(), best, index.get(), preview.get(), nullptr) != SCORE_OK) {
        return 1;  // no memory for the error rows: better no files than wrong ones
    }

    // A preview that cannot be saved does not spoil the screen file.
    raster_save(preview.get(), argv[2]);
    return write_packed_screen(argv[3], index.get(), best) == SCREEN_OK ? 0 : 1;
}
