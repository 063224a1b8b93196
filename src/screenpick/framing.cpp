#include "screenpick/framing.h"

#include <string>

#include "screenpick/screen_ppm.h"

FramedPicture frame_photo(const char* photo, const PrepareOptions& framing)
{
    Raster* raster = nullptr;
    const ScreenPpmStatus status = read_screen_ppm(photo, &raster);
    if (status != SCREEN_PPM_OTHER) {
        return {raster, status == SCREEN_PPM_READ ? std::string() : screen_ppm_strerror(status)};
    }
    const Prepared prepared = prepare_file(photo, framing);
    if (prepared.status == PREPARE_NOT_A_FILE) {
        // screenprep's advice to pipe it in does not hold here: screenpick reads files only.
        return {nullptr, "not a regular file (a device, pipe or socket)"};
    }
    return {prepared.picture, prepared.picture != nullptr ? std::string() : prepare_reason(prepared)};
}
