// Writing a file whole or not at all, through a temporary beside it.
//
//     FileStatus status = replace_file(path, [&](std::FILE* stream) {
//         return std::fwrite(bytes, 1, size, stream) == size;
//     });
//
//     ReplaceOptions keep;                // an output never replaced behind the user's back
//     keep.keep_existing = true;
//     status = replace_file(path, write, keep);   // FILE_EXISTS when anything is at path
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>

#include "raster/file_status.h"

struct ReplaceOptions {
    // Refuse to replace anything at path: a file, a folder, or a link, dangling or not
    // (FILE_EXISTS). Looked at before writing, and again by the rename that puts the
    // finished file in place, which refuses to replace, so a file someone else makes at
    // path in the meantime is kept too.
    bool keep_existing = false;
    // Draws the 64 random bits of a temporary's name; empty draws from the system's
    // entropy. For tests that need to know the names in advance.
    std::function<uint64_t()> draw_name;
};

// Writes a new file under path, as it stands, by way of a temporary file beside it: write
// fills the temporary and says whether every byte went in; only a complete, closed file is
// renamed over path. On any failure the temporary is removed and whatever path held before
// is untouched.
//
// The temporary, ".screenconv-<16 hex digits>.tmp" in path's folder, is created
// exclusively, so nothing planted there beforehand (a symbolic link, another process's
// file) is ever written through; a name that is taken is simply drawn again, up to a
// hundred times. If path is itself a symbolic link, the link is replaced, not the file it
// points to.
//
// FILE_NO_SUCH_FOLDER, FILE_NO_PERMISSION, FILE_OUT_OF_MEMORY or FILE_CANNOT_CREATE when
// no temporary can be made; FILE_CANNOT_WRITE when write fails or the file cannot be
// closed (a full disk, a file-size limit); FILE_CANNOT_REPLACE when the finished file
// cannot be renamed over path (path is a folder, say); FILE_EXISTS, with keep_existing,
// when something is at path.
FileStatus replace_file(const char* path, const std::function<bool(std::FILE*)>& write,
                        const ReplaceOptions& options = {});

// Whether anything at all has the name path, a dangling link included: lstat, where stat
// and access would follow a link and miss one that leads nowhere.
bool name_taken(const char* path);

// Renames from to to, but never over anything already at to: FILE_EXISTS then, and both
// stay as they were. By renameat2 with RENAME_NOREPLACE, or where the system or the file
// system lacks it, by link_without_replacing. FILE_CANNOT_REPLACE for any other failure.
FileStatus rename_without_replacing(const char* from, const char* to);

// The same by a hard link at to, which equally refuses a name that is taken, then the
// removal of from.
FileStatus link_without_replacing(const char* from, const char* to);
