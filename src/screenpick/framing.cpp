#include "screenpick/framing.h"

#include <mutex>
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
    const bool plain_framing = framing.fit == Fit::cover && framing.gravity == Gravity::centre &&
                               framing.background[0] == 0 && framing.background[1] == 0 &&
                               framing.background[2] == 0;
    if (!plain_framing) {
        return {nullptr, "--fit, --gravity and --background are not available yet"};
    }
    // prepare_picture words its failures from libvips's error buffer, which every thread
    // shares: one photo at a time, so that each gets its own reason.
    static std::mutex one_at_a_time;
    const std::lock_guard<std::mutex> guard(one_at_a_time);
    FramedPicture framed{nullptr, {}};
    framed.raster = prepare_picture(photo, &framed.reason);
    return framed;
}
