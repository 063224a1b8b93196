#include "screenpick/framing.h"

#include <string>

#include "screenpick/screen_ppm.h"
#include "screenprep/prepare.h"

FramedPicture frame_photo(const char* photo, const Framing& framing)
{
    Raster* raster = nullptr;
    const ScreenPpmStatus status = read_screen_ppm(photo, &raster);
    if (status != SCREEN_PPM_OTHER) {
        return {raster, status == SCREEN_PPM_READ ? std::string() : screen_ppm_strerror(status)};
    }
    PrepareOptions options;
    options.fit = framing.fit == Fit::contain ? PREPARE_CONTAIN : PREPARE_COVER;
    constexpr PrepareGravity gravities[] = {PREPARE_CENTRE,     PREPARE_NORTH,      PREPARE_SOUTH,
                                            PREPARE_EAST,       PREPARE_WEST,       PREPARE_NORTH_EAST,
                                            PREPARE_NORTH_WEST, PREPARE_SOUTH_EAST, PREPARE_SOUTH_WEST};
    options.gravity = gravities[static_cast<int>(framing.gravity)];
    for (int i = 0; i < 3; ++i) {
        options.background[i] = framing.background[i];
    }
    const Prepared prepared = prepare_file(photo, options);
    return {prepared.picture, prepared.picture != nullptr ? std::string() : prepare_reason(prepared)};
}
