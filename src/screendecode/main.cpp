// screendecode SCREEN PREVIEW
//
// Reads the packed screen file SCREEN and saves the picture it holds as PREVIEW.ppm, in
// the colours the screen shows. For a screen file the converter wrote, that is the very
// preview it saved beside it. Silent on success; on failure one line on stderr, status 1.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "converter/screen_file.h"
#include "raster/raster.h"
#include "screendecode/screen_decode.h"

namespace {

[[gnu::format(printf, 2, 3)]] int fail(const char* screen, const char* format, ...)
{
    std::fprintf(stderr, "screendecode: %s: ", screen);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
    return 1;
}

// One byte more than a screen file holds, so that a longer file shows without reading it
// to its end (which might never come).
uint8_t bytes[SCREEN_FILE_SIZE + 1];

// Reads, checks and decodes the screen file, then writes the picture; the status to exit with.
int decode_file(const char* screen, const char* preview, Raster* index, Raster* picture)
{
    std::FILE* stream = std::fopen(screen, "rb");
    if (stream == nullptr) {
        return fail(screen, "cannot open: %s", std::strerror(errno));
    }
    const size_t size = std::fread(bytes, 1, sizeof bytes, stream);
    const int read_error = std::ferror(stream) ? errno : 0;
    std::fclose(stream);
    if (read_error != 0) {
        return fail(screen, "cannot read: %s", std::strerror(read_error));
    }

    switch (decode_screen(bytes, size, index, picture)) {
    case SCREEN_OK:
        break;
    case SCREEN_WRONG_SIZE:
        if (size > SCREEN_FILE_SIZE) {
            return fail(screen, "longer than %zu bytes: not a screen file", SCREEN_FILE_SIZE);
        }
        return fail(screen, "%zu bytes long, not %zu: not a screen file", size, SCREEN_FILE_SIZE);
    case SCREEN_COLOUR_A_LACKS_BIT_3:
        return fail(screen, "colour byte 0 is 0x%02X, which lacks bit 3 (0x08): not a screen file", bytes[0]);
    case SCREEN_COLOUR_B_LACKS_BIT_3:
        return fail(screen, "colour byte 1 is 0x%02X, which lacks bit 3 (0x08): not a screen file", bytes[1]);
    }

    // Through a temporary file and a rename: a write that fails keeps an earlier preview.
    const std::string name = std::string(preview) + raster_extension(RASTER_RGB);
    const RasterStatus written = raster_write_replacing(picture, name.c_str());
    if (written != RASTER_OK) {
        return fail(screen, "cannot write %s: %s", name.c_str(), raster_strerror(written));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: screendecode SCREEN PREVIEW\n", stderr);
        return 1;
    }
    Raster* index = raster_create(SCREEN_WIDTH, SCREEN_HEIGHT, RASTER_GREY);
    Raster* picture = raster_create(SCREEN_WIDTH, SCREEN_HEIGHT, RASTER_RGB);
    const int status = index != nullptr && picture != nullptr ? decode_file(argv[1], argv[2], index, picture)
                                                              : fail(argv[1], "out of memory");
    raster_destroy(index);
    raster_destroy(picture);
    return status;
}
