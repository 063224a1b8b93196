// screendecode SCREEN PREVIEW, or screendecode --help / --version
//
// Reads the packed screen file SCREEN and saves the picture it holds as PREVIEW.ppm, in
// the colours the screen shows. For a screen file the converter wrote, that is the very
// preview it saved beside it. Silent on success; on failure one line on stderr, status 1.
#include <cstdio>
#include <cstring>
#include <string>

#include "raster/file_status.h"
#include "raster/shown_text.h"
#include "raster/raster.h"
#include "screen/palette.h"
#include "screen/screen_file.h"
#include "screendecode/screen_decode.h"
#include "version/help_or_version.h"

namespace {

constexpr const char* USAGE = "usage: screendecode SCREEN PREVIEW\n";

constexpr const char* HELP =
    "\n"
    "Reads the packed screen file SCREEN and saves the 320 x 200 picture it holds as\n"
    "PREVIEW.ppm, in the colours the screen shows.\n"
    "\n"
    "  -h, --help     this text\n"
    "  -V, --version  the version\n";

int fail(const char* screen, const std::string& reason)
{
    std::fprintf(stderr, "screendecode: %s: %s\n", shown_text(screen).c_str(), reason.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    fail_writes_past_size_limit();
    if (const int answered = answer_help_or_version(argc, argv, "screendecode", USAGE, HELP); answered >= 0) {
        return answered;
    }
    if (argc != 3) {
        std::fputs(USAGE, stderr);
        return 1;
    }
    const char* screen = argv[1];
    const RasterPtr index(raster_create(SCREEN_WIDTH, SCREEN_HEIGHT, RASTER_GREY));
    const RasterPtr picture(raster_create(SCREEN_WIDTH, SCREEN_HEIGHT, RASTER_RGB));
    if (index == nullptr || picture == nullptr) {
        return fail(screen, "out of memory");
    }
    PaletteSet set{};
    const ScreenStatus read = read_packed_screen(screen, &set, index.get());
    if (read != SCREEN_OK) {
        return fail(screen, screen_strerror(read));
    }
    paint_screen(index.get(), set, picture.get());

    // Through a temporary file and a rename: a write that fails keeps an earlier preview.
    const std::string name = std::string(argv[2]) + raster_extension(RASTER_RGB);
    const RasterStatus written = raster_write_replacing(picture.get(), name.c_str());
    if (written != RASTER_OK) {
        return fail(screen, "cannot write " + name + ": " + raster_strerror(written));
    }
    return 0;
}
