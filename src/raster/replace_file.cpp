#include "raster/replace_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace {

// Attempts at drawing a free temporary name before giving up: with 64 random bits, only a
// folder that someone keeps filling on purpose could use them up.
constexpr int NAME_ATTEMPTS = 100;

}  // namespace

RasterStatus replace_file(const char* path, const std::function<bool(std::FILE*)>& write)
{
    if (path == nullptr || *path == '\0') {
        return RASTER_CANNOT_CREATE;
    }
    // The temporary goes in the same folder, so that the rename never crosses file systems.
    const char* slash = std::strrchr(path, '/');
    const size_t folder_length = slash == nullptr ? 0 : static_cast<size_t>(slash - path) + 1;
    const char* const pattern = ".screenconv-%016llx.tmp";
    const size_t name_size = folder_length + std::strlen(".screenconv-") + 16 + std::strlen(".tmp") + 1;
    char* name = static_cast<char*>(std::malloc(name_size));
    if (name == nullptr) {
        return RASTER_OUT_OF_MEMORY;
    }
    std::memcpy(name, path, folder_length);

    std::random_device entropy;
    std::FILE* stream = nullptr;
    RasterStatus status = RASTER_CANNOT_CREATE;
    for (int attempt = 0; attempt < NAME_ATTEMPTS && stream == nullptr; ++attempt) {
        const unsigned long long draw = (static_cast<unsigned long long>(entropy()) << 32) ^ entropy();
        std::snprintf(name + folder_length, name_size - folder_length, pattern, draw);
        // "x": created here and now, or not at all; an existing name or link is never opened.
        stream = std::fopen(name, "wbx");
        if (stream == nullptr && errno != EEXIST) {
            status = errno == ENOENT || errno == ENOTDIR ? RASTER_NO_SUCH_FOLDER
                     : errno == EACCES || errno == EPERM || errno == EROFS ? RASTER_NO_PERMISSION
                                                                           : RASTER_CANNOT_CREATE;
            break;
        }
    }
    if (stream == nullptr) {
        std::free(name);
        return status;
    }

    const bool written = write(stream);
    // A full disk often shows only when the buffer is flushed on closing.
    const bool closed = std::fclose(stream) == 0;
    status = RASTER_OK;
    if (!written || !closed) {
        status = RASTER_CANNOT_WRITE;
    } else if (std::rename(name, path) != 0) {
        status = RASTER_CANNOT_REPLACE;
    }
    if (status != RASTER_OK) {
        std::remove(name);
    }
    std::free(name);
    return status;
}
