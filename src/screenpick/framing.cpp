#include "screenpick/framing.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "converter/screen_file.h"
#include "raster/raster_header.h"
#include "screenprep/prepare.h"

namespace {

// A size number as the screen's own: optional white space, an optional plus sign and
// decimal digits, so that a number which would wrap cannot pass for 320 or 200.
const char* read_size(const char* text, uint64_t* value)
{
    while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\v' || *text == '\f') {
        ++text;
    }
    if (*text == '+') {
        ++text;
    }
    const char* end = text + std::strlen(text);
    const auto [next, error] = std::from_chars(text, end, *value);
    return error == std::errc{} ? next : nullptr;
}

void read_line_skipping_comments(std::FILE* stream, char line[HEADER_LINE_SIZE])
{
    do {
        read_header_line(stream, line);
    } while (line[0] == '#');
}

enum class AsItStands { no, yes, damaged, no_memory };

// The photo opened once for reading, or null when it is not a regular file: a device or a
// pipe is left to the photo preparation, which refuses it, rather than waited on here.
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

// A 320 x 200 P6 file whose maximum value is 255, read with the converter's own header
// rules, so that screenpick and screenconv see the same samples. Any other file, a 16-bit
// PPM included, goes to the photo preparation, which scales and reads deep samples.
AsItStands read_screen_ppm(const char* photo, Raster** raster)
{
    std::FILE* stream = open_regular_file(photo);
    if (stream == nullptr) {
        return AsItStands::no;
    }
    char line[HEADER_LINE_SIZE];
    read_header_line(stream, line);
    if (std::strcmp(line, "P6") != 0) {
        std::fclose(stream);
        return AsItStands::no;
    }
    read_line_skipping_comments(stream, line);
    uint64_t width = 0;
    uint64_t height = 0;
    const char* rest = read_size(line, &width);
    rest = rest == nullptr ? nullptr : read_size(rest, &height);
    if (rest == nullptr || width != SCREEN_WIDTH || height != SCREEN_HEIGHT) {
        std::fclose(stream);
        return AsItStands::no;
    }
    read_line_skipping_comments(stream, line);
    if (std::strcmp(line, "255") != 0) {
        std::fclose(stream);
        return AsItStands::no;
    }
    *raster = raster_create(SCREEN_WIDTH, SCREEN_HEIGHT, RASTER_RGB);
    if (*raster == nullptr) {
        std::fclose(stream);
        return AsItStands::no_memory;
    }
    bool complete = true;
    for (uint32_t y = 0; complete && y < SCREEN_HEIGHT; ++y) {
        complete = std::fread((*raster)->rows[y], 3, SCREEN_WIDTH, stream) == SCREEN_WIDTH;
    }
    std::fclose(stream);
    if (!complete) {
        raster_destroy(*raster);
        *raster = nullptr;
        return AsItStands::damaged;
    }
    return AsItStands::yes;
}

}  // namespace

FramedPicture frame_photo(const char* photo, const Framing& framing)
{
    Raster* raster = nullptr;
    switch (read_screen_ppm(photo, &raster)) {
    case AsItStands::yes:
        return {raster, {}};
    case AsItStands::damaged:
        return {nullptr, "the picture is damaged or cut short"};
    case AsItStands::no_memory:
        return {nullptr, "out of memory"};
    case AsItStands::no:
        break;
    }
    const bool plain_framing = framing.fit == Fit::cover && framing.gravity == Gravity::centre &&
                               framing.background[0] == 0 && framing.background[1] == 0 &&
                               framing.background[2] == 0;
    if (!plain_framing) {
        return {nullptr, "--fit, --gravity and --background are not available yet"};
    }
    FramedPicture framed{nullptr, {}};
    framed.raster = prepare_picture(photo, &framed.reason);
    return framed;
}
