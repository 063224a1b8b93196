// screenprep PHOTO SOURCE
//
// Turns PHOTO, in any format libvips reads, into SOURCE.ppm: the 320 x 200 RGB picture that
// `screenconv SOURCE PREVIEW SCREEN` converts. Silent on success; on failure one line on
// standard error and exit status 1, with no SOURCE.ppm written.
#include <vips/vips.h>

#include <cstdio>
#include <string>

#include "raster/raster.h"
#include "screenprep/prepare.h"

namespace {

// libvips reports damaged but readable files as warnings on standard error; success is
// meant to be silent, and real failures come back as errors anyway.
void ignore_message(const char*, GLogLevelFlags, const char*, void*) {}

int fail(const std::string& file, const std::string& reason)
{
    std::fprintf(stderr, "screenprep: %s: %s\n", file.c_str(), reason.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: screenprep PHOTO SOURCE\n");
        return 1;
    }
    if (VIPS_INIT(argv[0]) != 0) {
        return fail(argv[1], "libvips could not start");
    }
    const auto quiet = static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE);
    g_log_set_handler("VIPS", quiet, ignore_message, nullptr);

    std::string reason;
    Raster* picture = prepare_picture(argv[1], &reason);
    if (picture == nullptr) {
        return fail(argv[1], reason);
    }
    std::string failed_file;
    const bool written = write_source(picture, argv[2], &failed_file, &reason);
    raster_destroy(picture);
    if (!written) {
        return fail(failed_file, reason);
    }
    vips_shutdown();
    return 0;
}
