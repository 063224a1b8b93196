// The source file a preparation writes: its name, the refusals made before a photo is
// read, and the write itself.
#pragma once

#include <sys/stat.h>

#include <string>

#include "raster/raster.h"

// The file a source name stands for: the name itself when it ends in ".ppm", else the name
// with ".ppm" appended. Empty for a name that ends in "/", which can only be a folder.
std::string source_file_name(const char* source);

// True for a source name that ends in "/" or names an existing folder: refused, since the
// user most likely meant a file inside it.
bool source_is_folder(const char* source);

// True when source_file_name(source) is the photo itself (the same file, by any name or
// link): writing it would replace the photo with its own preparation.
bool source_is_photo(const char* source, const struct stat& photo);

// Writes raster to the file source_file_name(source) with raster_write_replacing: through
// an exclusive temporary beside it, renamed into place only once complete, so on failure
// nothing is left behind and an existing file stays as it was. Callers refuse a folder
// with source_is_folder first.
RasterStatus write_source(const Raster* raster, const char* source);
