// The page's way from a cropped photo to the 320 x 200 source: light is averaged, not sRGB
// numbers, as screenprep does, so a fine black and white pattern comes out as the grey the
// eye sees from afar.
#pragma once

#include <cstdint>

// Shrinks (or enlarges) width x height pixels of RGBA, four bytes each as a canvas holds
// them, row after row, to 320 x 200 x 3 bytes of RGB. Each output pixel is the mean light
// of the box of picture it covers, every picture pixel counted as far as it lies inside
// the box; transparency is laid over black. False, writing nothing, for an empty picture
// or when memory runs out.
bool shrink_to_screen(const uint8_t* rgba, uint32_t width, uint32_t height, uint8_t* rgb);
