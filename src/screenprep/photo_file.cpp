/*
 * Turns a path or an already open descriptor into a descriptor on a regular file, with system
 * errors translated to a PrepareStatus. Both entry points set the caller's descriptor to -1 first
 * and to the real one only after the last check, so a failure leaves the caller nothing to close.
 * A pipe or socket goes through copy_stream and write_all into the file unnamed_file makes.
 * Nothing here rewinds: a copied stream is handed back with its offset at the end, and a duplicate
 * shares its offset with the descriptor it came from.
 */
#include "screenprep/photo_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include "raster/file_status.h"

PrepareStatus prepare_status_of_errno(int error, PrepareStatus otherwise)
{
    // FILE_CANNOT_OPEN has no case below, so an errno without a closer match falls to the default
    // and takes the caller's own status, such as PREPARE_READ_FAILED from copy_stream.
    switch (file_status_of_errno(error, FILE_CANNOT_OPEN)) {
    case FILE_NOT_FOUND: return PREPARE_NOT_FOUND;
    case FILE_NO_PERMISSION: return PREPARE_ACCESS_DENIED;
    case FILE_IS_FOLDER: return PREPARE_IS_FOLDER;
    case FILE_OUT_OF_MEMORY: return PREPARE_OUT_OF_MEMORY;
    default: return otherwise;
    }
}

PrepareStatus open_photo_file(const char* path, int* descriptor, struct stat* opened)
{
    *descriptor = -1;
    struct stat named {};
    if (stat(path, &named) != 0) {
        return prepare_status_of_errno(errno, PREPARE_CANNOT_OPEN);
    }
    if (S_ISDIR(named.st_mode)) {
        return PREPARE_IS_FOLDER;
    }
    if (!S_ISREG(named.st_mode)) {
        return PREPARE_NOT_A_FILE;
    }
    const int file = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0) {
        return prepare_status_of_errno(errno, PREPARE_CANNOT_OPEN);
    }
    struct stat info {};
    // Device and inode together identify a file, so a name switched to a different regular file
    // between stat and open is refused too.
    if (fstat(file, &info) != 0 || !S_ISREG(info.st_mode) || info.st_dev != named.st_dev ||
        info.st_ino != named.st_ino) {
        close(file);
        return PREPARE_NOT_A_FILE;
    }
    *descriptor = file;
    if (opened != nullptr) {
        *opened = info;
    }
    return PREPARE_OK;
}

namespace {

// An unnamed file to hold a stream: nothing to remove afterwards, whatever happens.
int unnamed_file()
{
    const char* folder = std::getenv("TMPDIR");
    // With TMPDIR unset or empty both entries are /tmp, which is then just tried a second time.
    for (const char* place : {folder != nullptr && folder[0] != '\0' ? folder : "/tmp", "/tmp"}) {
        // O_TMPFILE takes a folder and makes a file with no name in it; O_EXCL keeps it from being
        // linked to a name later.
        const int file = open(place, O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
        if (file >= 0) {
            return file;
        }
    }
    return memfd_create("screenconv-stream", MFD_CLOEXEC);
}

bool write_all(int file, const uint8_t* bytes, size_t size)
{
    // write may take only part of the block, so the pointer and the remaining size move on by what
    // was taken.
    while (size > 0) {
        const ssize_t put = write(file, bytes, size);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        bytes += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

// The stream copied into file, a block at a time, up to one byte past the ceiling.
PrepareStatus copy_stream(int descriptor, int file)
{
    constexpr size_t BLOCK = size_t{1} << 16;
    const std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[BLOCK]);
    if (block == nullptr) {
        return PREPARE_OUT_OF_MEMORY;
    }
    size_t size = 0;
    for (;;) {
        // At this point size is at most the ceiling, so at least one byte is asked for and a
        // result of 0 really means the end. With exactly the ceiling read, the one extra byte
        // tells a stream that just fits from one that is too long.
        const ssize_t got = read(descriptor, block.get(), std::min(BLOCK, PREPARE_MAX_STREAM_BYTES + 1 - size));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return prepare_status_of_errno(errno, PREPARE_READ_FAILED);
        }
        if (got == 0) {
            return PREPARE_OK;
        }
        size += static_cast<size_t>(got);
        // Checked before writing, so the copy itself never grows past the ceiling.
        if (size > PREPARE_MAX_STREAM_BYTES) {
            return PREPARE_STREAM_TOO_LONG;
        }
        if (!write_all(file, block.get(), static_cast<size_t>(got))) {
            return errno == ENOMEM ? PREPARE_OUT_OF_MEMORY : PREPARE_READ_FAILED;
        }
    }
}

}  // namespace

PrepareStatus open_photo_stream(int descriptor, int* file, struct stat* opened)
{
    *file = -1;
    struct stat info {};
    if (fstat(descriptor, &info) != 0) {
        return prepare_status_of_errno(errno, PREPARE_CANNOT_OPEN);
    }
    if (S_ISDIR(info.st_mode)) {
        return PREPARE_IS_FOLDER;
    }
    if (!S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode) && !S_ISSOCK(info.st_mode)) {
        return PREPARE_NOT_A_FILE;
    }
    int copy = -1;
    if (S_ISREG(info.st_mode)) {
        // The duplicate is what the caller closes; the descriptor passed in stays open.
        copy = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
        if (copy < 0) {
            return prepare_status_of_errno(errno, PREPARE_CANNOT_OPEN);
        }
    } else {
        copy = unnamed_file();
        if (copy < 0) {
            return prepare_status_of_errno(errno, PREPARE_CANNOT_OPEN);
        }
        const PrepareStatus copied = copy_stream(descriptor, copy);
        if (copied != PREPARE_OK) {
            close(copy);
            return copied;
        }
    }
    // Looked at again because info still describes the pipe or socket for a stream, while the
    // caller needs the size of the copy.
    if (fstat(copy, &info) != 0) {
        close(copy);
        return prepare_status_of_errno(errno, PREPARE_CANNOT_OPEN);
    }
    *file = copy;
    *opened = info;
    return PREPARE_OK;
}
