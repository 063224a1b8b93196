// The crop plan: from a picture's stored size, its orientation tag, the fit and the
// gravity to the exact rectangles the preparation cuts and scales. Geometry only, so that
// every orientation and gravity can be checked to the pixel without decoding anything.
//
// The picture is cut in its stored orientation and scaled there, then turned upright once
// small, and (contain) padded to 320 x 200:
//
//     stored picture --crop--> stored crop --scale--> scaled_width x scaled_height
//         --turn upright--> upright picture --pad at (pad_left, pad_top)--> 320 x 200
#pragma once

#include <cstdint>

#include "screenprep/prepare.h"

struct CropRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

struct CropPlan {
    CropRect crop;          // of the stored picture, in its pixels
    int scaled_width = 0;   // what the crop is scaled to, still in the stored orientation
    int scaled_height = 0;
    int pad_left = 0;       // where the upright scaled picture sits on the screen
    int pad_top = 0;
};

// The orientation tag as the preparation reads it: 1 to 8, anything else as 1 (stored
// upright).
int upright_orientation(int tag);

// stored_width and stored_height are 1 or more, within the ceiling; orientation 1 to 8
// (1 as stored, 2 mirrored, 3 turned half way, 4 flipped, 5 to 8 the same with rows and
// columns swapped).
CropPlan plan_crop(uint32_t stored_width, uint32_t stored_height, int orientation, PrepareFit fit,
                   PrepareGravity gravity);
