/*
 * Reads a picture only if it already has the screen's exact size and sample depth, from a file or
 * from memory. Both entry points set the result to null, wrap their input in a stream and share
 * one reader, which checks the header line by line before it allocates anything. The raster is
 * handed over only once every row is filled, so no failure leaves the caller something to free.
 */
#include "screenpick/screen_ppm.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "screen/screen_file.h"
#include "raster/raster_header.h"

namespace {

// The photo opened once, or null when it is not a regular file: opening without waiting
// and asking the open file keeps a pipe from stalling the run.
std::FILE* open_regular_file(const char* photo)
{
    // O_NONBLOCK lets the open of a pipe with no writer return at once; the type is then asked of
    // the descriptor, not the name, so both concern the same file.
    const int fd = open(photo, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat status {};
    std::FILE* stream = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) ? fdopen(fd, "rb") : nullptr;
    // Once fdopen succeeds the stream owns the descriptor and fclose closes it; until then it must
    // be closed here.
    if (stream == nullptr) {
        close(fd);
    }
    return stream;
}

ScreenPpmStatus read_samples(std::FILE* stream, Raster** raster)
{
    char line[HEADER_LINE_SIZE];
    read_header_line(stream, line);
    if (std::strcmp(line, "P6") != 0) {
        return SCREEN_PPM_OTHER;
    }
    read_header_line_skipping_comments(stream, line);
    uint32_t width = 0;
    uint32_t height = 0;
    if (!parse_size_line(line, &width, &height) || width != SCREEN_WIDTH || height != SCREEN_HEIGHT) {
        return SCREEN_PPM_OTHER;
    }
    // Any other maximum value is a picture for the photo preparation, which reads 16-bit
    // samples as such.
    read_header_line_skipping_comments(stream, line);
    if (std::strcmp(line, "255") != 0) {
        return SCREEN_PPM_OTHER;
    }
    Raster* picture = raster_create(SCREEN_WIDTH, SCREEN_HEIGHT, RASTER_RGB);
    if (picture == nullptr) {
        return SCREEN_PPM_OUT_OF_MEMORY;
    }
    for (uint32_t y = 0; y < SCREEN_HEIGHT; ++y) {
        // Counts whole 3-byte pixels, so a row cut off inside its last pixel gives 319 and fails.
        // Bytes after the last row are not looked at.
        if (std::fread(picture->rows[y], 3, SCREEN_WIDTH, stream) != SCREEN_WIDTH) {
            raster_destroy(picture);
            return SCREEN_PPM_ENDS_EARLY;
        }
    }
    *raster = picture;
    return SCREEN_PPM_READ;
}

}  // namespace

const char* screen_ppm_strerror(ScreenPpmStatus status)
{
    switch (status) {
    case SCREEN_PPM_READ: return "read";
    case SCREEN_PPM_OTHER: return "not a 320 x 200 PPM with 8-bit samples";
    case SCREEN_PPM_ENDS_EARLY: return "the picture is damaged or cut short";
    case SCREEN_PPM_OUT_OF_MEMORY: return "out of memory";
    }
    // Reached only by a value outside the enum.
    return "unknown status";
}

ScreenPpmStatus read_screen_ppm(const char* photo, Raster** raster)
{
    *raster = nullptr;
    std::FILE* stream = open_regular_file(photo);
    // A missing or unreadable file ends here too, with the same status as a photo of another kind.
    if (stream == nullptr) {
        return SCREEN_PPM_OTHER;
    }
    const ScreenPpmStatus status = read_samples(stream, raster);
    std::fclose(stream);
    return status;
}

ScreenPpmStatus read_screen_ppm_memory(const void* data, size_t size, Raster** raster)
{
    *raster = nullptr;
    // Answered before fmemopen, because a null stream below is reported as out of memory.
    if (size == 0) {
        return SCREEN_PPM_OTHER;
    }
    // The cast is sound because the stream is opened for reading only; the bytes must stay in
    // place until fclose.
    std::FILE* stream = fmemopen(const_cast<void*>(data), size, "rb");
    if (stream == nullptr) {
        return SCREEN_PPM_OUT_OF_MEMORY;
    }
    const ScreenPpmStatus status = read_samples(stream, raster);
    std::fclose(stream);
    return status;
}
