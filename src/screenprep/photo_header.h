// A photo's header read from its bytes, before any loader sees them: the format, the size
// and what a pixel holds, as far as the header of each format says. The preparation holds
// a Netpbm picture to it before libvips reads it, and screenpick guesses from it what a
// photo will cost to work through.
#pragma once

#include <cstdint>

#include "screenprep/photo_bytes.h"

// The formats photos come in, each with its own checks.
enum PhotoFormat : int {
    PHOTO_JPEG,
    PHOTO_PNG,
    PHOTO_WEBP,
    PHOTO_GIF,
    PHOTO_TIFF,
    PHOTO_HEIF,
    PHOTO_NETPBM,
};

// What a header says, before any pixel is decoded.
struct PhotoHeader {
    int64_t width = 0;
    int64_t height = 0;
    int samples = 0;       // a pixel's, alpha and extra channels included
    int sample_bytes = 0;  // 1, 2, 4 or 8
    bool interlaced = false;  // an interlaced PNG, or a progressive JPEG
    bool cmyk = false;
};

// The header of a JPEG, PNG, GIF, WebP or Netpbm file, told by its first bytes; false for
// any other format, or a header that cannot be read. A palette PNG counts as RGBA, the
// widest it decodes to; GIF and WebP as RGBA, as they are decoded.
bool read_photo_header(const PhotoBytes& bytes, PhotoFormat* format, PhotoHeader* header);

// A Netpbm header's fields besides the size: the maximum value (0 for a bitmap or a float
// map), where the samples begin, and the fewest bytes of samples the size promises
// (plain-text samples may be as short as a digit and a space).
struct NetpbmFields {
    uint32_t maximum = 0;
    uint64_t data_at = 0;
    uint64_t least_data_bytes = 0;
};

// The Netpbm header (P1 to P6, PF, Pf) by the raster files' rules: a width or height is
// digits after an optional plus sign, never negative and within 32 bits, and the maximum
// value 1 to 65535; comments and blank space as libvips passes over them. False when it
// is broken.
bool read_netpbm_header(const PhotoBytes& bytes, PhotoHeader* header, NetpbmFields* fields);

// JPEG markers: a frame header (SOF0 to SOF15 but DHT, JPG and DAC), and a progressive one.
bool is_jpeg_frame_marker(int marker);
bool is_progressive_jpeg_frame(int marker);
