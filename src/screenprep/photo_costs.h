// The cost ceiling, read before decoding: what a photo would cost to decode, judged from
// its structure and header alone, beyond its pixel count. A refusal here takes a walk over
// the file's chunks or segments, never a decoder's time.
#pragma once

#include <cstdint>

#include "screenprep/photo_bytes.h"
#include "screenprep/prepare.h"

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

// Walks the file's structure: JPEG segments (scans, metadata, the coefficients a
// progressive or many-scan picture holds at once), PNG chunks (each within the file,
// metadata), WebP chunks (frames, metadata), the TIFF's first directory (metadata tags)
// and Netpbm header fields (by the raster files' own rules). PREPARE_OK, or a refusal
// with its details in Prepared.
Prepared check_file_costs(PhotoFormat format, const PhotoBytes& bytes);

// The maximum value a Netpbm header declares, read by the same rules as above, which
// libvips reads but leaves its samples scaled by; 0 for a bitmap, a float map or a
// broken header.
uint32_t netpbm_maximum_value(const PhotoBytes& bytes);

// The same for a file whose loader's own look at it would already cost: libvips checks a
// TIFF by opening it with libtiff, which reads the first directory, metadata and all. So
// bytes with a TIFF's byte-order mark are walked before any loader sees them.
Prepared check_costs_before_sniffing(const PhotoBytes& bytes);

// What the header read by the loader says, before any pixel is decoded.
struct PhotoHeader {
    int64_t width = 0;
    int64_t height = 0;
    int samples = 0;       // a pixel's, alpha and extra channels included
    int sample_bytes = 0;  // 1, 2, 4 or 8
    bool interlaced = false;  // an interlaced PNG, or a progressive JPEG
    bool cmyk = false;
};

// The ceilings on the picture as a whole: its size, its samples, for CMYK its colour
// conversion, and for an interlaced one what it takes to decode in one piece.
Prepared check_header_costs(const PhotoHeader& header);
