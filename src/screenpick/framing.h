// The photo in: the 320 x 200 picture a photo becomes on the screen.
#pragma once

#include <string>

#include "raster/raster.h"
#include "screen/screen_file.h"
#include "screenprep/prepare.h"

struct FramedPicture {
    Raster* raster;      // a new 320 x 200 RGB raster for the caller, or null
    std::string reason;  // why not, in plain words
};

// A 320 x 200 PPM with 8-bit samples is taken as it stands, read exactly as screenconv
// reads its source; any other photo is prepared by screenprep's code, framed as the
// options say. "-" is standard input, read to its end. A name is opened only through the
// preparation's check, so a device, pipe or socket is refused without being opened.
// prepare_start must have succeeded.
FramedPicture frame_photo(const char* photo, const PrepareOptions& framing);
