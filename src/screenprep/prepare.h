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
// is refused before a pixel is decoded, and so is one whose structure promises a cost
// beyond the ceilings below (samples, scans, frames, metadata); a file a decoder warns
// about is refused as damaged.
//
// Each step has a file of its own: photo_file (opening a photo by name, or standard input),
// photo_header (the header read from the bytes), photo_loaders (which loader takes the
// bytes), refused_format (naming the bytes no loader takes), photo_costs (the ceilings,
// read before decoding), crop_plan (the geometry, pure),
// picture_pipeline (the libvips stages), source_name (the file written) and
// prepare_reason (the words); prepare.cpp holds the entry points below.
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
    PREPARE_TOO_MANY_SAMPLES,  // past PREPARE_MAX_SAMPLES; Prepared::count gives the samples
    PREPARE_TOO_MANY_SAMPLE_BYTES,  // past PREPARE_MAX_SAMPLE_BYTES; size, samples, bytes
    PREPARE_TOO_MANY_SCANS,    // a JPEG past PREPARE_MAX_SCANS
    PREPARE_TOO_MANY_FRAMES,   // an animation past PREPARE_MAX_FRAMES
    PREPARE_METADATA_TOO_LARGE,  // past PREPARE_MAX_METADATA_BYTES
    PREPARE_TOO_MANY_COEFFICIENTS,  // a progressive JPEG past PREPARE_MAX_COEFFICIENT_BYTES;
                                    // the size, and Prepared::count its components
    PREPARE_CMYK_TOO_LARGE,    // CMYK past PREPARE_MAX_CMYK_PIXELS; the size too
    PREPARE_PROGRESSIVE_CMYK_TOO_LARGE,  // a progressive CMYK JPEG past
                                         // PREPARE_MAX_PROGRESSIVE_CMYK_PIXELS; the size too
};

// A short reason in plain words, to follow "PROGRAM: FILE: ". It gives no command-line
// advice, so every tool can print it as it stands.
const char* prepare_strerror(PrepareStatus status);

// The ceiling: a photo whose header claims more is refused before decoding. A 50-megapixel
// camera's pictures pass; the bound keeps the decoders' frame and strip buffers, which
// can reach eight bytes a pixel, within a few hundred megabytes.
constexpr uint32_t PREPARE_MAX_SIDE = 16384;
constexpr uint64_t PREPARE_MAX_PIXELS = 50'000'000;

// What decoding costs besides the pixels, each far past what photos have, each checked
// before decoding. Every step after the decoder handles every sample of every pixel: a
// pixel may have at most CMYK, alpha and three more channels, and the picture at most the
// sample bytes of 50 megapixels of 16-bit RGBA.
constexpr int PREPARE_MAX_SAMPLES = 8;
constexpr uint64_t PREPARE_MAX_SAMPLE_BYTES = PREPARE_MAX_PIXELS * 8;

// A progressive JPEG is decoded once for each of its scans: cameras and encoders write
// about ten.
constexpr uint32_t PREPARE_MAX_SCANS = 64;

// Only an animation's first frame is used, but reading its header costs time that grows
// with the square of its frames (WebP).
constexpr uint32_t PREPARE_MAX_FRAMES = 5000;

// EXIF, XMP, colour profiles and text, together: real photos carry a few hundred
// kilobytes at most, and each megabyte costs a tenth of a second to parse.
constexpr uint64_t PREPARE_MAX_METADATA_BYTES = uint64_t{8} << 20;

// The largest sample a Netpbm header may declare, as for the raster files.
constexpr uint32_t PREPARE_MAX_NETPBM_VALUE = 65535;

// An interlaced picture (Adam7 PNG, progressive JPEG) is decoded in one piece, not row by
// row: its samples may take at most this much. 50 megapixels of 8-bit RGBA fit; 16-bit
// RGBA fits up to 33 megapixels.
constexpr uint64_t PREPARE_MAX_WHOLE_BYTES = uint64_t{256} << 20;

// A progressive (or many-scan) JPEG holds every coefficient of the picture at once, two
// bytes for each of its samples: 50 megapixels of full-resolution colour fit, and
// 42 of CMYK.
constexpr uint64_t PREPARE_MAX_COEFFICIENT_BYTES = uint64_t{320} << 20;

// A CMYK picture costs a colour conversion through a printing profile besides its
// decoding: a CMYK pixel takes about as long as four of RGB, and a progressive CMYK JPEG's
// about as long as nine. So CMYK has smaller ceilings, which keep the costliest within
// about 1.5 s of the 2 s a photo may take.
constexpr uint64_t PREPARE_MAX_CMYK_PIXELS = 16'000'000;
constexpr uint64_t PREPARE_MAX_PROGRESSIVE_CMYK_PIXELS = 8'000'000;

// Most bytes read from a stream (a pipe on standard input), which cannot be measured
// beforehand and is copied into a temporary file.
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
    uint32_t width = 0;           // PREPARE_TOO_LARGE and others: the size the header claims
    uint32_t height = 0;
    uint64_t count = 0;           // PREPARE_TOO_MANY_SAMPLES and _BYTES: a pixel's samples;
                                  // PREPARE_TOO_MANY_COEFFICIENTS: the colour components
    int sample_bytes = 0;         // PREPARE_TOO_MANY_SAMPLE_BYTES: the bytes of one sample
};

// The reason for a failed preparation with its details: the format found, the size claimed.
std::string prepare_reason(const Prepared& prepared);

// Starts libvips for preparing untrusted photos: without the modules it would load (the
// HEIF loader's is loaded the first time a photo could be HEIF), blocks every loader but the
// allowed ones, limits its cache and threads, and keeps its warnings off standard error.
// Once per process, before anything else here; false when libvips cannot start.
bool prepare_start(const char* program);

// Each turns a photo into a picture: turned upright by its orientation tag, converted to
// sRGB through its colour profile, scaled in linear light, fitted and anchored as the
// options say, alpha laid over the background. The caller destroys Prepared::picture.
//
// prepare_file opens the name as it stands (no load options in brackets), and only a
// regular file, through open_photo_file (photo_file.h); prepare_descriptor reads a regular
// file or, within PREPARE_MAX_STREAM_BYTES, a pipe or socket, through open_photo_stream,
// and leaves the descriptor open; prepare_memory reads the bytes in place.
Prepared prepare_file(const char* path, const PrepareOptions& options);
Prepared prepare_descriptor(int descriptor, const PrepareOptions& options);
Prepared prepare_memory(const void* data, size_t size, const PrepareOptions& options);

// Naming and writing the source file: source_name.h.
