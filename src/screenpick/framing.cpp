#include "screenpick/framing.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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

// Standard input, held in memory within the preparation's limit for streams.
FramedPicture frame_standard_input(const PrepareOptions& framing)
{
    std::vector<uint8_t> data;
    uint8_t block[65536];
    while (true) {
        const ssize_t got = read(STDIN_FILENO, block, sizeof block);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return {nullptr, prepare_strerror(PREPARE_READ_FAILED)};
        }
        if (got == 0) {
            break;
        }
        if (data.size() + static_cast<size_t>(got) > PREPARE_MAX_STREAM_BYTES) {
            return {nullptr, prepare_strerror(PREPARE_STREAM_TOO_LONG)};
        }
        data.insert(data.end(), block, block + got);
    }
    if (data.empty()) {
        return {nullptr, prepare_strerror(PREPARE_EMPTY)};
    }
    RasterSource source = raster_source_memory(data.data(), data.size());
    bool taken = false;
    FramedPicture picture = screen_ppm(&source, &taken);
    return taken ? picture : prepared(prepare_memory(data.data(), data.size(), framing));
}

}  // namespace

FramedPicture frame_photo(const char* photo, const PrepareOptions& framing)
{
    if (std::strcmp(photo, "-") == 0) {
        return frame_standard_input(framing);
    }
    int descriptor = -1;
    struct stat opened {};
    const PrepareStatus status = open_photo_file(photo, &descriptor, &opened);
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
