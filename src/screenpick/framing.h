// How a photo becomes the 320 x 200 picture the screen shows.
#pragma once

#include <cstdint>
#include <string>

#include "raster/raster.h"

enum class Fit { cover, contain };

// Where the picture sits when it is cropped (cover) or letterboxed (contain).
enum class Gravity { centre, north, south, east, west, north_east, north_west, south_east, south_west };

struct Framing {
    Fit fit = Fit::cover;
    Gravity gravity = Gravity::centre;
    uint8_t background[3] = {0, 0, 0};  // behind a letterboxed or transparent picture
};

// The photo as a new 320 x 200 RGB raster, or null with reason set.
//
// A 320 x 200 PPM with 8-bit samples is taken as it stands, read exactly as screenconv
// reads its source; anything else is prepared from the photo by screenprep's code.
struct FramedPicture {
    Raster* raster;
    std::string reason;
};
FramedPicture frame_photo(const char* photo, const Framing& framing);
