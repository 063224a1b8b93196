// The one kind of photo screenpick takes as it stands: a 320 x 200 P6 file with 8-bit
// samples, read with the converter's own header rules so that both see the same picture.
#pragma once

#include <cstddef>

#include "raster/raster.h"

enum ScreenPpmStatus : int {
    SCREEN_PPM_READ = 0,
    SCREEN_PPM_OTHER,          // not such a file (any other photo, a 16-bit PPM, a device)
    SCREEN_PPM_ENDS_EARLY,     // such a file, but it ends before its last sample
    SCREEN_PPM_OUT_OF_MEMORY,
};

// A short English reason for a status, such as "the picture is damaged or cut short".
const char* screen_ppm_strerror(ScreenPpmStatus status);

// Reads photo when it is a regular file whose first line is "P6", whose size line holds
// 320 and 200 and whose maximum-value line is "255" (comment lines allowed before the size
// and maximum-value lines, as the converter allows them). On SCREEN_PPM_READ *raster is a
// new 320 x 200 RGB raster for the caller; otherwise it is null. Never waits on a pipe or
// a device: those are SCREEN_PPM_OTHER without being read.
ScreenPpmStatus read_screen_ppm(const char* photo, Raster** raster);

// The same from bytes in memory, standard input's say.
ScreenPpmStatus read_screen_ppm_memory(const void* data, size_t size, Raster** raster);
