// Feeds arbitrary bytes to screenpick's reader of screen-sized PPM files through a real
// file, and holds it to the converter's loader: a file the reader takes as it stands must
// load through raster_load as the same 320 x 200 RGB picture, sample for sample.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "raster/raster.h"
#include "screenpick/screen_ppm.h"

namespace {

std::string directory;
std::string input_base;
std::string input_file;

void remove_files()
{
    std::remove(input_file.c_str());
    rmdir(directory.c_str());
}

// Made on the first input rather than at start-up, so that a process which only hands out
// work to others (-jobs) leaves no directory behind.
void make_files()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/screen_ppm_fuzz.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    directory = pattern;
    input_base = directory + "/input";
    input_file = input_base + ".ppm";
    std::atexit(remove_files);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (directory.empty()) {
        make_files();
    }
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
