// Photo preparation, shared by screenprep and screenpick: a photo from a file, a descriptor
// or memory becomes the 320 x 200 RGB raster the converter takes, and that raster becomes a
// source file without ever leaving half a file behind.
//
// Reading reports a PrepareStatus, worded by prepare_strerror (prepare_reason adds the
// details); writing is the raster library's and reports its RasterStatus.
//
// Photos are untrusted. Only the loaders of the formats people bring are allowed (JPEG,
// PNG, WebP, GIF, TIFF, HEIF/AVIF and the Netpbm kinds), each chosen by its own check of the
// first bytes; every other libvips loader stays blocked, so nothing renders documents or
// follows links to other files. A picture whose header claims more than the ceiling below
// is refused before a pixel is decoded, and a file a decoder warns about is refused as
// damaged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "raster/raster.h"

enum PrepareStatus : int {
    PREPARE_OK = 0,
    PREPARE_NOT_STARTED,       // prepare_start has not succeeded
    PREPARE_NOT_FOUND,         // no such file or folder
    PREPARE_ACCESS_DENIED,
    PREPARE_IS_FOLDER,         // a photo, or a source to write, that is a folder
    PREPARE_NOT_A_FILE,        // a device, named pipe or socket given by name
    PREPARE_CANNOT_OPEN,       // any other reason the photo cannot be opened
    PREPARE_READ_FAILED,
    PREPARE_STREAM_TOO_LONG,   // a stream past PREPARE_MAX_STREAM_BYTES
    PREPARE_UNKNOWN_FORMAT,    // no format screenprep knows
    PREPARE_REFUSED_FORMAT,    // a known format that is not allowed; Prepared::found names it
    PREPARE_TOO_LARGE,         // past the ceiling; Prepared::width and height give the size
    PREPARE_TOO_LARGE_WHOLE,   // interlaced, and too large to decode in one piece; the size too
    PREPARE_DAMAGED,           // the decoder failed or warned
    PREPARE_OUT_OF_MEMORY,
    PREPARE_EMPTY,             // a file or stream of no bytes at all
};

// A short reason in plain words, to follow "PROGRAM: FILE: ". It gives no command-line
// advice, so every tool can print it as it stands.
const char* prepare_strerror(PrepareStatus status);

// The ceiling: a photo whose header claims more is refused before decoding. A 50-megapixel
// camera's pictures pass; the bound keeps the decoders' frame and strip buffers, which
// can reach eight bytes a pixel, within a few hundred megabytes.
constexpr uint32_t PREPARE_MAX_SIDE = 16384;
constexpr uint64_t PREPARE_MAX_PIXELS = 50'000'000;

// An interlaced picture (Adam7 PNG, progressive JPEG) is decoded in one piece, not row by
// row: its samples may take at most this much. 50 megapixels of 8-bit RGBA fit; 16-bit
// RGBA fits up to 33 megapixels.
constexpr uint64_t PREPARE_MAX_WHOLE_BYTES = uint64_t{256} << 20;

// Most bytes read from a stream (a pipe on standard input), which cannot be measured
// beforehand and is held in memory.
constexpr size_t PREPARE_MAX_STREAM_BYTES = size_t{128} << 20;

enum PrepareFit : int {
    PREPARE_COVER,    // scale until the picture covers 320 x 200, then crop
    PREPARE_CONTAIN,  // scale until the whole picture fits, then pad with the background
};

// Which part of the picture a crop keeps, or where a letterboxed picture sits.
enum PrepareGravity : int {
    PREPARE_CENTRE,
    PREPARE_NORTH,
    PREPARE_SOUTH,
    PREPARE_EAST,
    PREPARE_WEST,
    PREPARE_NORTH_EAST,
    PREPARE_NORTH_WEST,
    PREPARE_SOUTH_EAST,
    PREPARE_SOUTH_WEST,
};

struct PrepareOptions {
    PrepareFit fit = PREPARE_COVER;
    PrepareGravity gravity = PREPARE_CENTRE;
    // sRGB red, green, blue under transparent parts and around a letterboxed picture.
    uint8_t background[3] = {0, 0, 0};
};

struct Prepared {
    Raster* picture = nullptr;  // 320 x 200 RASTER_RGB when status is PREPARE_OK
    PrepareStatus status = PREPARE_OK;
    const char* found = nullptr;  // PREPARE_REFUSED_FORMAT: what the bytes are, "an SVG drawing"
    uint32_t width = 0;           // PREPARE_TOO_LARGE: the size the header claims
    uint32_t height = 0;
};

// The reason for a failed preparation with its details: the format found, the size claimed.
std::string prepare_reason(const Prepared& prepared);

// Starts libvips for preparing untrusted photos: blocks every loader but the allowed ones,
// limits its cache and threads, and keeps its warnings off standard error. Once per process,
// before anything else here; false when libvips cannot start.
bool prepare_start(const char* program);

// Each turns a photo into a picture: turned upright by its orientation tag, converted to
// sRGB through its colour profile, scaled in linear light, fitted and anchored as the
// options say, alpha laid over the background. The caller destroys Prepared::picture.
//
// prepare_file opens the name as it stands (no load options in brackets), and only a
// regular file, through open_photo_file (photo_file.h); prepare_descriptor reads a regular
// file or, within PREPARE_MAX_STREAM_BYTES, a pipe or socket, and leaves the descriptor
// open; prepare_memory reads the bytes in place.
Prepared prepare_file(const char* path, const PrepareOptions& options);
Prepared prepare_descriptor(int descriptor, const PrepareOptions& options);
Prepared prepare_memory(const void* data, size_t size, const PrepareOptions& options);

// The file a source name stands for: the name itself when it ends in ".ppm", else the name
// with ".ppm" appended. Empty for a name that ends in "/", which can only be a folder.
std::string source_file_name(const char* source);

// True for a source name that ends in "/" or names an existing folder: refused, since the
// user most likely meant a file inside it.
bool source_is_folder(const char* source);

// Writes raster to the file source_file_name(source) with raster_write_replacing: through
// an exclusive temporary beside it, renamed into place only once complete, so on failure
// nothing is left behind and an existing file stays as it was. Callers refuse a folder
// with source_is_folder first.
RasterStatus write_source(const Raster* raster, const char* source);
