// Turning a packed screen file back into the picture it shows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "raster/raster.h"
#include "screen/palette.h"
#include "screen/screen_file.h"

// Paints each pixel of a 320 x 200 RGB picture in the TARGET_PALETTE colour of the role
// its slot in the index raster names, exactly as the converter paints its preview.
void paint_screen(const Raster* index, const PaletteSet& set, Raster* picture);

// Unpacks size bytes of a screen file into the index raster (320 x 200 grey) and paints
// the picture (320 x 200 RGB) from it. Any bytes may be handed in: a failure says what is
// wrong with them, and then neither raster is touched.
ScreenStatus decode_screen(const uint8_t* bytes, size_t size, Raster* index, Raster* picture);
