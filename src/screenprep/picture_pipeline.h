// From a loaded photo (its header read, no pixel decoded yet) to the 320 x 200 picture,
// as a chain of libvips stages:
//
//     full range -> to sRGB -> decode down to the crop -> crop -> shrink in linear light
//         -> turn upright -> 8-bit RGB over the background -> pad -> raster
#pragma once

#include <vips/vips.h>

#include "raster/raster.h"
#include "screenprep/prepare.h"

// A new 320 x 200 RASTER_RGB raster for the caller, or null when a stage fails (the
// decoder finds damage, memory runs out). sample_maximum, when not 0, is the largest
// sample the file declares (a Netpbm header's maximum value): samples are first
// stretched from it to their format's full range.
Raster* picture_from_photo(VipsImage* photo, const PrepareOptions& options, uint32_t sample_maximum);
