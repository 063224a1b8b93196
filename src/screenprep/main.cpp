// screenprep PHOTO SOURCE
//
// Turns PHOTO (or standard input, for "-") into SOURCE.ppm: the 320 x 200 RGB picture that
// `screenconv SOURCE PREVIEW SCREEN` converts. A SOURCE already ending in ".ppm" is the
// file's own name. Silent on success; on failure one line on standard error and exit
// status 1, with no file written.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "raster/raster.h"
#include "screenprep/prepare.h"

namespace {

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
    const char* photo = argv[1];
    const char* source = argv[2];
    const std::string photo_name = std::strcmp(photo, "-") == 0 ? "standard input" : photo;
    // Refused before the photo is read, so that a mistyped name costs nothing.
    const std::string source_name = source_file_name(source);
    if (source_is_folder(source)) {
        return fail(source, prepare_strerror(PREPARE_IS_FOLDER));
    }
    if (!prepare_start(argv[0])) {
        return fail(photo_name, prepare_strerror(PREPARE_NOT_STARTED));
    }

    const PrepareOptions options;
    const Prepared prepared = std::strcmp(photo, "-") == 0 ? prepare_descriptor(STDIN_FILENO, options)
                                                           : prepare_file(photo, options);
    if (prepared.picture == nullptr) {
        return fail(photo_name, prepare_reason(prepared));
    }
    const RasterStatus written = write_source(prepared.picture, source);
    raster_destroy(prepared.picture);
    if (written != RASTER_OK) {
        return fail(source_name, raster_strerror(written));
    }
    return 0;
}
