#include "screenprep/picture_pipeline.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "screen/screen_file.h"
#include "screenprep/crop_plan.h"

namespace {

constexpr int WIDTH = int{SCREEN_WIDTH};
constexpr int HEIGHT = int{SCREEN_HEIGHT};

// Each stage adds its images to the context's local array, freed with the context.
VipsImage** locals(VipsImage* context, int count)
{
    return reinterpret_cast<VipsImage**>(vips_object_local_array(VIPS_OBJECT(context), count));
}

// The caller unrefs it.
VipsArrayDouble* colour_array(const uint8_t colour[3])
{
    const double values[3] = {static_cast<double>(colour[0]), static_cast<double>(colour[1]),
                              static_cast<double>(colour[2])};
    return vips_array_double_new(values, 3);
}

// Samples stretched from 0 .. maximum to the whole range of their format (255 for bytes,
// 65535 for 16 bits), each rounded to the nearest level, halves up: v * full / maximum,
// in integers. A sample past the maximum counts as the maximum. A table of every possible
// sample does it, so no sample takes a floating-point path.
int to_full_range(VipsImage* context, VipsImage* in, uint32_t maximum, VipsImage** out)
{
    const bool deep = in->BandFmt == VIPS_FORMAT_USHORT;
    if (!deep && in->BandFmt != VIPS_FORMAT_UCHAR) {
        return -1;
    }
    const uint64_t full = deep ? 65535 : 255;
    std::vector<uint16_t> levels(full + 1);
    for (uint64_t v = 0; v <= full; ++v) {
        levels[v] = static_cast<uint16_t>((std::min<uint64_t>(v, maximum) * full * 2 + maximum) / (2 * maximum));
    }
    VipsImage** t = locals(context, 2);
    t[0] = vips_image_new_from_memory_copy(levels.data(), levels.size() * sizeof levels[0],
                                           static_cast<int>(levels.size()), 1, 1, VIPS_FORMAT_USHORT);
    if (t[0] == nullptr || (!deep && vips_cast(t[0], &t[1], VIPS_FORMAT_UCHAR, nullptr) != 0)) {
        return -1;
    }
    return vips_maplut(in, out, deep ? t[0] : t[1], nullptr);
}

// Into sRGB through the embedded profile if there is one (libvips itself passes over a
// profile that is broken or does not fit the picture), else by the picture's own
// interpretation: grey, CMYK, Lab, 16-bit ... 16-bit pictures stay 16-bit until after the
// shrink. The profile is dropped afterwards: the pixels are sRGB now, and a profile left
// attached would send the shrink through a second colour transform.
int to_srgb(VipsImage* context, VipsImage* in, VipsImage** out)
{
    VipsImage** t = locals(context, 1);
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

// Decodes the photo's rows above the part a crop keeps, a strip at a time from the top.
// Asked at once for rows far down, libvips skips a top-to-bottom decoder there in a single
// request whose cache holds every skipped strip together: memory grows with the skip, and
// time with its square where each row is a strip of its own (HEIF and AVIF), seconds for a
// picture 15 000 rows tall cropped at its foot, damaged or sound. Strip by strip the cache
// stays a few strips deep, and a decoder's failure ends the reading at the first strip.
int decode_rows_above(VipsImage* photo, int rows)
{
    constexpr int STRIP_ROWS = 32;
    VipsRegion* region = vips_region_new(photo);
    if (region == nullptr) {
        return -1;
    }
    int result = 0;
    for (int top = 0; result == 0 && top < rows; top += STRIP_ROWS) {
        VipsRect strip = {0, top, photo->Xsize, std::min(STRIP_ROWS, rows - top)};
        result = vips_region_prepare(region, &strip);
    }
    g_object_unref(region);
    return result;
}

// The crop, scaled in the stored orientation and held in memory once small. The shrink
// averages light, not sRGB numbers, as the converter's dithering does.
int crop_and_shrink(VipsImage* context, VipsImage* photo, VipsImage* srgb, const CropPlan& plan,
                    VipsImage** out)
{
    VipsImage** t = locals(context, 2);
    const CropRect& crop = plan.crop;
    if (decode_rows_above(photo, crop.top) != 0 ||
        vips_extract_area(srgb, &t[0], crop.left, crop.top, crop.width, crop.height, nullptr) != 0 ||
        vips_thumbnail_image(t[0], &t[1], plan.scaled_width, "height", plan.scaled_height, "size",
                             VIPS_SIZE_FORCE, "linear", TRUE, "no_rotate", TRUE, nullptr) != 0) {
        return -1;
    }
    *out = vips_image_copy_memory(t[1]);
    return *out != nullptr ? 0 : -1;
}

// Eight-bit sRGB, alpha laid over the background, exactly three bands.
int to_rgb8(VipsImage* context, VipsImage* in, const uint8_t background[3], VipsImage** out)
{
    VipsImage** t = locals(context, 3);
    if (vips_colourspace(in, &t[0], VIPS_INTERPRETATION_sRGB, nullptr) != 0) {
        return -1;
    }
    VipsImage* flat = t[0];
    if (vips_image_hasalpha(flat)) {
        VipsArrayDouble* array = colour_array(background);
        const int flattened = vips_flatten(flat, &t[1], "background", array, nullptr);
        vips_area_unref(VIPS_AREA(array));
        if (flattened != 0) {
            return -1;
        }
        flat = t[1];
    }
    if (vips_cast(flat, &t[2], VIPS_FORMAT_UCHAR, nullptr) != 0 || t[2]->Bands < 3) {
        return -1;
    }
    return vips_extract_band(t[2], out, 0, "n", 3, nullptr);
}

// A letterboxed picture sits where the plan puts it, on the background; a covering one
// already fills the screen.
int pad(VipsImage* in, const CropPlan& plan, const uint8_t background[3], VipsImage** out)
{
    if (in->Xsize == WIDTH && in->Ysize == HEIGHT) {
        return vips_copy(in, out, nullptr);
    }
    VipsArrayDouble* array = colour_array(background);
    const int padded = vips_embed(in, out, plan.pad_left, plan.pad_top, WIDTH, HEIGHT, "extend",
                                  VIPS_EXTEND_BACKGROUND, "background", array, nullptr);
    vips_area_unref(VIPS_AREA(array));
    return padded;
}

Raster* to_raster(VipsImage* picture)
{
    if (picture->Xsize != WIDTH || picture->Ysize != HEIGHT || picture->Bands != 3 ||
        picture->BandFmt != VIPS_FORMAT_UCHAR) {
        return nullptr;
    }
    size_t size = 0;
    auto* pixels = static_cast<uint8_t*>(vips_image_write_to_memory(picture, &size));
    if (pixels == nullptr) {
        return nullptr;
    }
    const size_t row_bytes = size_t{SCREEN_WIDTH} * 3;
    Raster* raster = size == row_bytes * SCREEN_HEIGHT ? raster_create(SCREEN_WIDTH, SCREEN_HEIGHT, RASTER_RGB) : nullptr;
    for (uint32_t y = 0; raster != nullptr && y < SCREEN_HEIGHT; ++y) {
        std::memcpy(raster->rows[y], pixels + y * row_bytes, row_bytes);
    }
    g_free(pixels);
    return raster;
}

int orientation_of(VipsImage* image)
{
    int tag = 1;
    if (vips_image_get_typeof(image, VIPS_META_ORIENTATION) != 0 &&
        vips_image_get_int(image, VIPS_META_ORIENTATION, &tag) != 0) {
        tag = 1;
    }
    return upright_orientation(tag);
}

}  // namespace

Raster* picture_from_photo(VipsImage* photo, const PrepareOptions& options, uint32_t sample_maximum)
{
    VipsImage* context = vips_image_new();
    VipsImage** t = locals(context, 6);
    Raster* raster = nullptr;
    VipsImage* full = photo;
    const uint32_t format_maximum = photo->BandFmt == VIPS_FORMAT_USHORT ? 65535 : 255;
    if (sample_maximum != 0 && sample_maximum != format_maximum) {
        full = to_full_range(context, photo, sample_maximum, &t[5]) == 0 ? t[5] : nullptr;
    }
    if (full != nullptr && to_srgb(context, full, &t[0]) == 0) {
        const CropPlan plan = plan_crop(static_cast<uint32_t>(t[0]->Xsize), static_cast<uint32_t>(t[0]->Ysize),
                                        orientation_of(t[0]), options.fit, options.gravity);
        if (crop_and_shrink(context, photo, t[0], plan, &t[1]) == 0 && vips_autorot(t[1], &t[2], nullptr) == 0 &&
            to_rgb8(context, t[2], options.background, &t[3]) == 0 &&
            pad(t[3], plan, options.background, &t[4]) == 0) {
            raster = to_raster(t[4]);
        }
    }
    vips_error_clear();
    g_object_unref(context);
    return raster;
}
