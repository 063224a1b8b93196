// The raster reader's own steps, shared by its source files and its tests.
#pragma once

#include <cstdint>

#include "raster/raster.h"

// A new string holding a followed by b, or null when allocation fails; free() it.
char* join_path(const char* a, const char* b);

// Reads one header line into buffer, without its newline and zero-terminated. At most 79
// characters are stored; a longer line continues as the next header line.
void read_header_line(RasterSource* source, char buffer[RASTER_LINE_SIZE]);

// Whether raster_create would try to allocate a raster of this size and kind: false for an
// unknown kind or a size past RASTER_MAX_BYTES.
bool raster_size_allowed(uint32_t width, uint32_t height, int32_t kind);

// The magic of a kind ("P5", "P6", "P7"), or null for a code that is not a kind.
const char* raster_magic(int32_t kind);
