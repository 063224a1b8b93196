// The cost ceiling, read before decoding: what a photo would cost to decode, judged from
// its structure and header alone, beyond its pixel count. A refusal here takes a walk over
// the file's chunks or segments, never a decoder's time.
#pragma once

#include <cstdint>

#include "screenprep/photo_bytes.h"
#include "screenprep/photo_header.h"
#include "screenprep/prepare.h"

// Walks the file's structure: JPEG segments (scans, metadata, the coefficients a
// progressive or many-scan picture holds at once), PNG chunks (each within the file,
// metadata), WebP chunks (frames, metadata), the TIFF's first directory (metadata tags)
// and Netpbm header fields (by the raster files' own rules, the size within the ceiling and
// the file long enough for its samples). PREPARE_OK, or a refusal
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

// The ceilings on the picture as a whole: its size, its samples, for CMYK its colour
// conversion, and for an interlaced one what it takes to decode in one piece.
Prepared check_header_costs(const PhotoHeader& header);
