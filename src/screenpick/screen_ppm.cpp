#include "screenpick/screen_ppm.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "screen/screen_file.h"
#include "raster/raster_header.h"

namespace {

// A size number as the converter reads it: white space, an optional plus sign and decimal
// digits, so that a number which would wrap cannot pass for 320 or 200.
const char* read_size(const char* text, uint64_t* value)
{
    while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\v' || *text == '\f') {
        ++text;
    }
    if (*text == '+') {
        ++text;
    }
    const auto [next, error] = std::from_chars(text, text + std::strlen(text), *value);
    return error == std::errc{} ? next : nullptr;
}

void read_line_skipping_comments(std::FILE* stream, char line[HEADER_LINE_SIZE])
{
    do {
        read_header_line(stream, line);
    } while (line[0] == '#');
}

// The photo opened once, or null when it is not a regular file: opening without waiting
// and asking the open file keeps a pipe from stalling the run.
std::FILE* open_regular_file(const char* photo)
{
    const int fd = open(photo, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat status {};
    std::FILE* stream = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) ? fdopen(fd, "rb") : nullptr;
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
    read_line_skipping_comments(stream, line);
    uint64_t width = 0;
    uint64_t height = 0;
    const char* rest = read_size(line, &width);
    rest = rest == nullptr ? nullptr : read_size(rest, &height);
    if (rest == nullptr || width != SCREEN_WIDTH || height != SCREEN_HEIGHT) {
        return SCREEN_PPM_OTHER;
    }
    // Any other maximum value is a picture for the photo preparation, which reads 16-bit
    // samples as such.
    read_line_skipping_comments(stream, line);
    if (std::strcmp(line, "255") != 0) {
        return SCREEN_PPM_OTHER;
    }
    Raster* picture = raster_create(SCREEN_WIDTH, SCREEN_HEIGHT, RASTER_RGB);
    if (picture == nullptr) {
        return SCREEN_PPM_OUT_OF_MEMORY;
    }
    for (uint32_t y = 0; y < SCREEN_HEIGHT; ++y) {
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
    return "unknown status";
}

ScreenPpmStatus read_screen_ppm(const char* photo, Raster** raster)
{
    *raster = nullptr;
    std::FILE* stream = open_regular_file(photo);
    if (stream == nullptr) {
        return SCREEN_PPM_OTHER;
    }
    const ScreenPpmStatus status = read_samples(stream, raster);
    std::fclose(stream);
    return status;
}
