// The raster reader's own steps, shared by its source files and its tests.
#pragma once

#include <cstdint>
#include <cstdio>

#include "raster/raster.h"

// A new string holding a followed by b, or null when allocation fails; free() it.
char* join_path(const char* a, const char* b);

// The longest header line kept, plus its zero byte, under its older name.
constexpr int HEADER_LINE_SIZE = RASTER_LINE_SIZE;

// Reads one header line into buffer, without its newline and zero-terminated. At most 79
// characters are stored; a longer line continues as the next header line.
void read_header_line(RasterSource* source, char buffer[RASTER_LINE_SIZE]);
void read_header_line(std::FILE* stream, char buffer[RASTER_LINE_SIZE]);

// read_header_line, passing over comment lines (those whose first character is "#").
void read_header_line_skipping_comments(RasterSource* source, char buffer[RASTER_LINE_SIZE]);
void read_header_line_skipping_comments(std::FILE* stream, char buffer[RASTER_LINE_SIZE]);

// Width and height from the start of a size line, each an optional "+" and decimal digits
// after white space, as "%u" reads them but refusing a minus sign or a value past 32 bits.
// Whatever follows the two numbers is ignored.
bool parse_size_line(const char* line, uint32_t* width, uint32_t* height);

// Opens base + extension for reading and returns the stream just past its first line when
// that line is exactly magic; otherwise null, with nothing left open.
std::FILE* open_with_magic(const char* base, const char* extension, const char* magic);

// Whether raster_create would try to allocate a raster of this size and kind: false for an
// unknown kind or a size past RASTER_MAX_BYTES.
bool raster_size_allowed(uint32_t width, uint32_t height, int32_t kind);

// The magic of a kind ("P5", "P6", "P7"), or null for a code that is not a kind.
const char* raster_magic(int32_t kind);
