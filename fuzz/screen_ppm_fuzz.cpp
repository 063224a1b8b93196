// Feeds arbitrary bytes to screenpick's reader of screen-sized PPM files through a real
// file, and holds it to the converter's loader: a file the reader takes as it stands must
// load through raster_load as the same 320 x 200 RGB picture, sample for sample.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "raster/raster.h"
#include "screenpick/screen_ppm.h"
#include "scratch_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input_base = scratch_folder("screen_ppm_fuzz") + "/input";
    const std::string input_file = input_base + ".ppm";
    std::FILE* stream = std::fopen(input_file.c_str(), "wb");
    if (stream == nullptr || std::fwrite(data, 1, size, stream) != size || std::fclose(stream) != 0) {
        std::abort();
    }
    Raster* picture = nullptr;
    const ScreenPpmStatus status = read_screen_ppm(input_file.c_str(), &picture);
    if ((status == SCREEN_PPM_READ) != (picture != nullptr)) {
        std::abort();
    }
    if (picture == nullptr) {
        return 0;
    }
    Raster* loaded = raster_load(input_base.c_str());
    if (loaded == nullptr || loaded->width != 320 || loaded->height != 200 || loaded->kind != RASTER_RGB) {
        std::abort();
    }
    for (uint32_t y = 0; y < 200; ++y) {
        if (std::memcmp(picture->rows[y], loaded->rows[y], 960) != 0) {
            std::abort();
        }
    }
    raster_destroy(loaded);
    raster_destroy(picture);
    return 0;
}
