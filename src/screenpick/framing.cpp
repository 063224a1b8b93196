#include "screenpick/framing.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "screenprep/photo_file.h"

namespace {

// A 320 x 200 PPM with 8-bit samples, read by the converter's own reader and header rules,
// so that both see the same picture. *taken says whether it is such a file at all: any
// other is a photo for the preparation, which reads 16-bit samples as such.
FramedPicture screen_ppm(RasterSource* source, bool* taken)
{
    RasterHeader header{};
    *taken = raster_read_header(source, RASTER_RGB, &header) == RASTER_OK && header.width == SCREEN_WIDTH &&
             header.height == SCREEN_HEIGHT && std::strcmp(header.maximum, "255") == 0;
    if (!*taken) {
        return {nullptr, {}};
    }
    Raster* picture = nullptr;
    const RasterStatus status = raster_read_samples(source, header, &picture);
    if (status == RASTER_ENDS_EARLY) {
        return {nullptr, prepare_strerror(PREPARE_DAMAGED)};
    }
    return {picture, picture != nullptr ? std::string() : raster_strerror(status)};
}

FramedPicture prepared(const Prepared& result)
{
    return {result.picture, result.picture != nullptr ? std::string() : prepare_reason(result)};
}

}  // namespace

FramedPicture frame_photo(const char* photo, const PrepareOptions& framing)
{
    // Standard input, a pipe included, becomes a regular file as a name is: read one way.
    int descriptor = -1;
    struct stat opened {};
    const PrepareStatus status = std::strcmp(photo, "-") == 0 ? open_photo_stream(STDIN_FILENO, &descriptor, &opened)
                                                               : open_photo_file(photo, &descriptor, &opened);
    if (status != PREPARE_OK) {
        return {nullptr, prepare_strerror(status)};
    }
    if (opened.st_size == 0) {
        close(descriptor);
        return {nullptr, prepare_strerror(PREPARE_EMPTY)};
    }
    // The header through a stream of its own, then the photo from its first byte again.
    const int copy = dup(descriptor);
    std::FILE* stream = copy >= 0 ? fdopen(copy, "rb") : nullptr;
    if (stream == nullptr) {
        if (copy >= 0) {
            close(copy);
        }
        close(descriptor);
        return {nullptr, prepare_strerror(PREPARE_OUT_OF_MEMORY)};
    }
    RasterSource source = raster_source_stream(stream);
    bool taken = false;
    FramedPicture picture = screen_ppm(&source, &taken);
    std::fclose(stream);
    if (!taken) {
        picture = lseek(descriptor, 0, SEEK_SET) == 0 ? prepared(prepare_descriptor(descriptor, framing))
                                                      : FramedPicture{nullptr, prepare_strerror(PREPARE_READ_FAILED)};
    }
    close(descriptor);
    return picture;
}
