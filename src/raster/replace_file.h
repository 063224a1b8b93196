// Replacing a file without ever leaving it half written.
#pragma once

#include <cstdio>
#include <functional>

#include "raster/raster.h"

// Writes a new file under path, as it stands, by way of a temporary file beside it: write
// fills the temporary and says whether every byte went in; only a complete, closed file is
// renamed over path. On any failure the temporary is removed and whatever path held before
// is untouched.
//
// The temporary is created exclusively under an unpredictable hidden name in path's
// folder, so nothing planted there beforehand (a symbolic link, another process's file) is
// ever written through; a name that is taken is simply drawn again. If path is itself a
// symbolic link, the link is replaced, not the file it points to.
//
// RASTER_NO_SUCH_FOLDER, RASTER_NO_PERMISSION or RASTER_CANNOT_CREATE when no temporary
// can be made,
// RASTER_CANNOT_WRITE when write fails or the file cannot be closed (a full disk),
// RASTER_CANNOT_REPLACE when the finished file cannot be renamed over path (path is a
// folder, say).
RasterStatus replace_file(const char* path, const std::function<bool(std::FILE*)>& write);
