// screenprep's two steps: any photo libvips reads becomes a 320 x 200 RGB raster, and that
// raster becomes the converter's source file without ever leaving half a file behind.
#pragma once

#include <string>

#include "raster/raster.h"

// Loads photo, turns it into 8-bit sRGB (through its colour profile when it carries one),
// scales it in linear light until it covers 320 x 200, crops the centre and lays any alpha
// over black. Returns a new 320 x 200 RASTER_RGB raster, or null with *reason set to one
// short line in plain words. VIPS_INIT must have succeeded.
Raster* prepare_picture(const char* photo, std::string* reason);

// Writes raster to source + ".ppm" by way of a temporary file beside it that is renamed
// into place once complete. On failure nothing is left behind, *reason says why and
// *failed_file names the file concerned.
bool write_source(const Raster* raster, const char* source, std::string* failed_file,
                  std::string* reason);
