/*
 * Turns failed file operations into a small set of statuses and fixed English phrases, and lets a
 * tool notice output that never reached its destination.
 */
#include "raster/file_status.h"

#include <cerrno>
#include <csignal>
#include <cstdio>

// Returns string literals, so the caller must not free them.
const char* file_strerror(FileStatus status)
{
    switch (status) {
    case FILE_OK: return "no error";
    case FILE_NOT_FOUND: return "no such file or folder";
    case FILE_NO_SUCH_FOLDER: return "no such folder";
    case FILE_NO_PERMISSION: return "permission denied";
    case FILE_IS_FOLDER: return "a folder, not a file";
    case FILE_OUT_OF_MEMORY: return "out of memory";
    case FILE_CANNOT_OPEN: return "cannot open the file";
    case FILE_CANNOT_CREATE: return "cannot create the file";
    case FILE_CANNOT_WRITE: return "cannot write the whole file: the disk is full, or a size limit was met";
    case FILE_CANNOT_REPLACE: return "cannot move the finished file into place";
    case FILE_EXISTS: return "the file already exists";
    }
    return "unknown status";
}

FileStatus file_status_of_errno(int error, FileStatus otherwise)
{
    switch (error) {
    case ENOENT:
    // A path such as "a.txt/b", where a.txt is a plain file, gives ENOTDIR.
    case ENOTDIR: return FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return FILE_NO_PERMISSION;
    case EISDIR: return FILE_IS_FOLDER;
    case ENOMEM: return FILE_OUT_OF_MEMORY;
    case EEXIST: return FILE_EXISTS;
    // ENOSPC with FILE_CANNOT_CREATE passed as otherwise comes back as FILE_CANNOT_CREATE.
    default: return otherwise;
    }
}

void fail_writes_past_size_limit()
{
#ifdef SIGXFSZ
    // With the signal ignored, the write itself fails with EFBIG; the setting holds for the whole
    // process.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

bool close_standard_output(const char* program)
{
    // A write that failed earlier leaves the error flag set; the close reports one that
    // only the last flush, or the file system, meets.
    const bool written = std::ferror(stdout) == 0;
    // Closes even after an earlier error, so nothing may print to stdout after this call.
    const bool closed = std::fclose(stdout) == 0;
    if (written && closed) {
        return true;
    }
    std::fprintf(stderr, "%s: standard output: %s\n", program, file_strerror(FILE_CANNOT_WRITE));
    return false;
}
