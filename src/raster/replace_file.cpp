#include "raster/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

// Attempts at drawing a free temporary name before giving up: with 64 random bits, only a
// folder that someone keeps filling on purpose could use them up.
constexpr int NAME_ATTEMPTS = 100;

uint64_t draw_from_entropy()
{
    static std::random_device entropy;
    return (uint64_t{entropy()} << 32) ^ entropy();
}

// The temporary's name for a draw, in path's folder so that the rename never crosses
// file systems.
std::string temporary_name(const char* path, uint64_t draw)
{
    const char* slash = std::strrchr(path, '/');
    const size_t folder_length = slash == nullptr ? 0 : static_cast<size_t>(slash - path) + 1;
    char name[40];
    std::snprintf(name, sizeof name, ".screenconv-%016llx.tmp", static_cast<unsigned long long>(draw));
    return std::string(path, folder_length) + name;
}

// A new temporary, created exclusively, and its name in *name; null with *status set when
// none can be made.
std::FILE* create_temporary(const char* path, const ReplaceOptions& options, std::string* name, FileStatus* status)
{
    *status = FILE_CANNOT_CREATE;
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        *name = temporary_name(path, options.draw_name ? options.draw_name() : draw_from_entropy());
        // "x": created here and now, or not at all; an existing name or link is never opened.
        std::FILE* stream = std::fopen(name->c_str(), "wbx");
        if (stream != nullptr) {
            return stream;
        }
        if (errno != EEXIST) {
            // Creating, a name that is not found is a folder that is not there.
            switch (file_status_of_errno(errno, FILE_CANNOT_CREATE)) {
            case FILE_NOT_FOUND: *status = FILE_NO_SUCH_FOLDER; break;
            case FILE_NO_PERMISSION: *status = FILE_NO_PERMISSION; break;
            default: break;
            }
            return nullptr;
        }
    }
    return nullptr;
}

}  // namespace

bool name_taken(const char* path)
{
    struct stat status {};
    return lstat(path, &status) == 0;
}

FileStatus link_without_replacing(const char* from, const char* to)
{
    if (link(from, to) != 0) {
        return errno == EEXIST ? FILE_EXISTS : FILE_CANNOT_REPLACE;
    }
    unlink(from);
    return FILE_OK;
}

FileStatus rename_without_replacing(const char* from, const char* to)
{
#ifdef RENAME_NOREPLACE
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
        return FILE_OK;
    }
    // Only a system or file system without the flag falls back; any other failure is final.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return errno == EEXIST ? FILE_EXISTS : FILE_CANNOT_REPLACE;
    }
#endif
    return link_without_replacing(from, to);
}

FileStatus replace_file(const char* path, const std::function<bool(std::FILE*)>& write,
                        const ReplaceOptions& options)
{
    if (path == nullptr || *path == '\0') {
        return FILE_CANNOT_CREATE;
    }
    // Refused before the work of writing; the rename below refuses again, for a file that
    // appears meanwhile.
    if (options.keep_existing && name_taken(path)) {
        return FILE_EXISTS;
    }
    std::string name;
    FileStatus status = FILE_OK;
    std::FILE* stream = create_temporary(path, options, &name, &status);
    if (stream == nullptr) {
        return status;
    }
    status = FILE_OK;
    const bool written = write(stream);
    // A full disk or a size limit often shows only when the buffer is flushed on closing.
    const bool closed = std::fclose(stream) == 0;
    if (!written || !closed) {
        status = FILE_CANNOT_WRITE;
    } else if (options.keep_existing) {
        status = rename_without_replacing(name.c_str(), path);
    } else if (std::rename(name.c_str(), path) != 0) {
        status = FILE_CANNOT_REPLACE;
    }
    if (status != FILE_OK) {
        std::remove(name.c_str());
    }
    return status;
}
