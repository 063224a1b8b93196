#include "screenprep/prepare.h"

#include <vips/vips.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

#include "screen/screen_file.h"

namespace {

// "No such file or directory" reads as "no such file or directory" after "PHOTO: ".
std::string plain(std::string text)
{
    if (!text.empty() && std::isupper(static_cast<unsigned char>(text[0])) &&
        (text.size() < 2 || !std::isupper(static_cast<unsigned char>(text[1])))) {
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    }
    return text;
}

std::string lowercase(std::string text)
{
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// libvips piles up several technical lines, each led by the name of the part that failed
// ("VipsForeignLoad: ..."); the first says what went wrong, the rest how it got reported.
// The commonest failures, worded differently by every loader, get the same plain words.
std::string library_reason()
{
    const std::string text = vips_error_buffer();
    vips_error_clear();
    std::string line = text.substr(0, text.find('\n'));
    const size_t colon = line.find(": ");
    if (colon != std::string::npos && line.find(' ') >= colon) {
        line.erase(0, colon + 2);
    }
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) {
        line.pop_back();
    }
    const struct {
        const char* words;
        const char* reason;
    } rewordings[] = {
        {"premature end", "the picture is damaged or cut short"},
        {"truncated", "the picture is damaged or cut short"},
        {"read error", "the picture is damaged or cut short"},
        {"too small", "the picture is damaged or cut short"},
        {"out of range", "the picture is too large to scale to 320 x 200"},
        {"is not a known file format", "not a picture libvips can read"},
    };
    const std::string lower = lowercase(line);
    for (const auto& rewording : rewordings) {
        if (lower.find(rewording.words) != std::string::npos) {
            return rewording.reason;
        }
    }
    return line.empty() ? "libvips could not read it" : plain(line);
}

// Asking the file system first gives the usual words for a missing or unreadable file,
// which libvips would bury under its own.
bool readable_file(const char* photo, std::string* reason)
{
    std::FILE* stream = std::fopen(photo, "rb");
    if (stream == nullptr) {
        *reason = plain(std::strerror(errno));
        return false;
    }
    std::fclose(stream);
    std::error_code error;
    if (std::filesystem::is_directory(photo, error)) {
        *reason = "is a directory";
        return false;
    }
    return true;
}

// Into sRGB through the embedded profile if there is one (libvips itself passes over a
// profile that is broken or does not fit the picture), else by the picture's own
// interpretation: grey, CMYK, Lab, 16-bit ... 16-bit pictures stay 16-bit until after the
// shrink. The profile is dropped afterwards: the pixels are sRGB now, and a profile left
// attached would send the shrink through a second colour transform.
int to_srgb(VipsImage* context, VipsImage* in, VipsImage** out)
{
    auto** t = reinterpret_cast<VipsImage**>(vips_object_local_array(VIPS_OBJECT(context), 1));
    const bool deep = in->BandFmt == VIPS_FORMAT_USHORT;
    const int converted =
        vips_image_get_typeof(in, VIPS_META_ICC_NAME) != 0
            ? vips_icc_transform(in, &t[0], "srgb", "embedded", TRUE, "intent",
                                 VIPS_INTENT_RELATIVE, "depth", deep ? 16 : 8, nullptr)
            : vips_colourspace(in, &t[0],
                               deep ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_sRGB,
                               nullptr);
    if (converted != 0 || vips_copy(t[0], out, nullptr) != 0) {
        return -1;
    }
    vips_image_remove(*out, VIPS_META_ICC_NAME);
    return 0;
}

// Eight-bit sRGB, alpha laid over black, exactly three bands.
int to_rgb8(VipsImage* context, VipsImage* in, VipsImage** out)
{
    auto** t = reinterpret_cast<VipsImage**>(vips_object_local_array(VIPS_OBJECT(context), 3));
    if (vips_colourspace(in, &t[0], VIPS_INTERPRETATION_sRGB, nullptr) != 0) {
        return -1;
    }
    VipsImage* flat = t[0];
    if (vips_image_hasalpha(flat)) {
        if (vips_flatten(flat, &t[1], nullptr) != 0) {
            return -1;
        }
        flat = t[1];
    }
    if (vips_cast(flat, &t[2], VIPS_FORMAT_UCHAR, nullptr) != 0) {
        return -1;
    }
    if (t[2]->Bands < 3) {
        vips_error("screenprep", "%s", "the picture has fewer than three colour bands");
        return -1;
    }
    return vips_extract_band(t[2], out, 0, "n", 3, nullptr);
}

Raster* picture_raster(VipsImage* picture)
{
    if (picture->Xsize != int{SCREEN_WIDTH} || picture->Ysize != int{SCREEN_HEIGHT}) {
        vips_error("screenprep", "%s", "the picture could not be cut to 320 x 200");
        return nullptr;
    }
    size_t size = 0;
    auto* pixels = static_cast<uint8_t*>(vips_image_write_to_memory(picture, &size));
    if (pixels == nullptr) {
        return nullptr;
    }
    const size_t row_bytes = size_t{SCREEN_WIDTH} * 3;
    Raster* raster = nullptr;
    if (size == row_bytes * SCREEN_HEIGHT) {
        raster = raster_create(SCREEN_WIDTH, SCREEN_HEIGHT, RASTER_RGB);
        for (uint32_t y = 0; raster != nullptr && y < SCREEN_HEIGHT; ++y) {
            std::memcpy(raster->rows[y], pixels + y * row_bytes, row_bytes);
        }
        if (raster == nullptr) {
            vips_error("screenprep", "%s", "out of memory");
        }
    } else {
        vips_error("screenprep", "%s", "the picture came out the wrong size");
    }
    g_free(pixels);
    return raster;
}

}  // namespace

Raster* prepare_picture(const char* photo, std::string* reason)
{
    if (!readable_file(photo, reason)) {
        return nullptr;
    }
    VipsImage* context = vips_image_new();
    auto** t = reinterpret_cast<VipsImage**>(vips_object_local_array(VIPS_OBJECT(context), 4));
    // Sequential access streams the photo through once, however large it is; a file cut
    // short fails rather than coming out with a grey band.
    // Through a source, the name is only ever a file name: libvips would read a trailing
    // "[...]" in a name given to vips_image_new_from_file as load options.
    Raster* raster = nullptr;
    VipsSource* file = vips_source_new_from_file(photo);
    if (file != nullptr &&
        (t[0] = vips_image_new_from_source(file, "", "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                           VIPS_FAIL_ON_TRUNCATED, nullptr)) != nullptr &&
        to_srgb(context, t[0], &t[1]) == 0 &&
        // Cover 320 x 200, then crop the centre; the shrink averages light, not sRGB
        // numbers, as the converter's dithering does.
        vips_thumbnail_image(t[1], &t[2], SCREEN_WIDTH, "height", SCREEN_HEIGHT, "crop",
                             VIPS_INTERESTING_CENTRE, "linear", TRUE, nullptr) == 0 &&
        to_rgb8(context, t[2], &t[3]) == 0) {
        raster = picture_raster(t[3]);
    }
    if (raster == nullptr) {
        *reason = library_reason();
    }
    g_object_unref(context);
    if (file != nullptr) {
        g_object_unref(file);
    }
    return raster;
}

bool write_source(const Raster* raster, const char* source, std::string* failed_file,
                  std::string* reason)
{
    const std::string final_name = std::string(source) + ".ppm";
    const RasterStatus status = raster_write_replacing(raster, final_name.c_str());
    if (status != RASTER_OK) {
        *failed_file = final_name;
        *reason = raster_strerror(status);
        return false;
    }
    return true;
}
