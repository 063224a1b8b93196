// Feeds arbitrary bytes to the screen decoder as screendecode hands it a file's contents.
//
// Beyond what the sanitizers watch: a refused input leaves both rasters as they were, and
// an accepted one packs back into exactly the bytes it came from, so the two directions of
// the layout cannot drift apart.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "screen/screen_file.h"
#include "raster/raster.h"
#include "screendecode/screen_decode.h"

namespace {

Raster* index_raster = raster_create(SCREEN_WIDTH, SCREEN_HEIGHT, RASTER_GREY);
Raster* picture = raster_create(SCREEN_WIDTH, SCREEN_HEIGHT, RASTER_RGB);

void fill(Raster* raster, uint8_t value)
{
    const size_t row_bytes = size_t{raster->width} * raster_bytes_per_pixel(raster->kind);
    for (uint32_t y = 0; y < raster->height; ++y) {
        std::memset(raster->rows[y], value, row_bytes);
    }
}

bool filled_with(const Raster* raster, uint8_t value)
{
    const size_t row_bytes = size_t{raster->width} * raster_bytes_per_pixel(raster->kind);
    for (uint32_t y = 0; y < raster->height; ++y) {
        for (size_t i = 0; i < row_bytes; ++i) {
            if (raster->rows[y][i] != value) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An index value no screen holds, so that any write shows.
    fill(index_raster, 0xEE);
    fill(picture, 0xEE);
    if (decode_screen(data, size, index_raster, picture) != SCREEN_OK) {
        if (!filled_with(index_raster, 0xEE) || !filled_with(picture, 0xEE)) {
            std::abort();  // a refused file touched the rasters
        }
        return 0;
    }
    PaletteSet set{};
    if (unpack_screen(data, size, &set, index_raster) != SCREEN_OK) {
        std::abort();  // the decoder and the unpacker disagree on what a screen file is
    }
    static uint8_t packed[SCREEN_FILE_SIZE];
    pack_screen(index_raster, set, packed);
    if (std::memcmp(packed, data, SCREEN_FILE_SIZE) != 0) {
        std::abort();  // unpacking then packing changed the bytes
    }
    return 0;
}
