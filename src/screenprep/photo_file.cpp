/*
 * A path is checked by stat, opened, then checked again through the descriptor, and failures of
 * either call pass through one errno mapping. The descriptor reaches the caller only after every
 * check has passed, so no failure leaves one open.
 */
#include "screenprep/photo_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "raster/file_status.h"

PrepareStatus prepare_status_of_errno(int error, PrepareStatus otherwise)
{
    // FILE_CANNOT_OPEN has no case of its own below, so an errno without a specific status ends in
    // the caller's otherwise.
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
    // Device and inode together identify a file, so a regular file swapped in after the stat is
    // refused too.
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
