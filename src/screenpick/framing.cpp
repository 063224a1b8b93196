#include "screenpick/framing.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "screenpick/screen_ppm.h"

namespace {

const char* const NOT_A_FILE = "not a regular file (a device, pipe or socket)";
const char* const EMPTY = "the file is empty";

FramedPicture from_ppm_or_prepared(ScreenPpmStatus status, Raster* raster, const Prepared& prepared)
{
    if (status != SCREEN_PPM_OTHER) {
        return {raster, status == SCREEN_PPM_READ ? std::string() : screen_ppm_strerror(status)};
    }
    return {prepared.picture, prepared.picture != nullptr ? std::string() : prepare_reason(prepared)};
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
        return {nullptr, EMPTY};
    }
    Raster* raster = nullptr;
    const ScreenPpmStatus status = read_screen_ppm_memory(data.data(), data.size(), &raster);
    const Prepared prepared = status == SCREEN_PPM_OTHER ? prepare_memory(data.data(), data.size(), framing) : Prepared{};
    return from_ppm_or_prepared(status, raster, prepared);
}

}  // namespace

FramedPicture frame_photo(const char* photo, const PrepareOptions& framing)
{
    if (std::strcmp(photo, "-") == 0) {
        return frame_standard_input(framing);
    }
    // Looked at by name first: a device or a pipe is never opened, so never waited on.
    struct stat named {};
    if (stat(photo, &named) == 0) {
        if (!S_ISREG(named.st_mode) && !S_ISDIR(named.st_mode)) {
            return {nullptr, NOT_A_FILE};
        }
        if (S_ISREG(named.st_mode) && named.st_size == 0) {
            return {nullptr, EMPTY};
        }
    }
    Raster* raster = nullptr;
    const ScreenPpmStatus status = read_screen_ppm(photo, &raster);
    const Prepared prepared = status == SCREEN_PPM_OTHER ? prepare_file(photo, framing) : Prepared{};
    if (prepared.status == PREPARE_NOT_A_FILE) {
        // Named once more after opening: the name was swapped for a device in between.
        return {nullptr, NOT_A_FILE};
    }
    return from_ppm_or_prepared(status, raster, prepared);
}
