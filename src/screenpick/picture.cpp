#include "screenpick/picture.h"

#include <unistd.h>
#include <vips/vips.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "screen/palette.h"
#include "screen/screen_file.h"
#include "search/render_set.h"
#include "search/score_sets.h"
#include "raster/raster.h"
#include "raster/replace_file.h"

namespace {

// The preview as PNG bytes, each pixel enlarged to a scale x scale block.
bool encode_png(const Raster* preview, int scale, std::vector<uint8_t>* png)
{
    std::vector<uint8_t> pixels;
    for (uint32_t y = 0; y < preview->height; ++y) {
        pixels.insert(pixels.end(), preview->rows[y], preview->rows[y] + 3 * size_t{preview->width});
    }
    VipsImage* image = vips_image_new_from_memory(pixels.data(), pixels.size(), static_cast<int>(preview->width),
                                                  static_cast<int>(preview->height), 3, VIPS_FORMAT_UCHAR);
    if (image == nullptr) {
        return false;
    }
    VipsImage* zoomed = nullptr;
    void* buffer = nullptr;
    size_t size = 0;
    // vips_zoom repeats pixels, it never blends them.
    const bool encoded = vips_zoom(image, &zoomed, scale, scale, nullptr) == 0 &&
                         vips_pngsave_buffer(zoomed, &buffer, &size, "strip", TRUE, nullptr) == 0;
    if (encoded) {
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        png->assign(bytes, bytes + size);
    }
    g_free(buffer);
    if (zoomed != nullptr) {
        g_object_unref(zoomed);
    }
    g_object_unref(image);
    return encoded;
}

}  // namespace

PictureResult pick_picture(const std::string& photo, const std::string& screen, const std::string& preview,
                           const PickSettings& settings)
{
    PictureResult result;
    FramedPicture framed = frame_photo(photo.c_str(), settings.framing);
    RasterPtr source(framed.raster);
    if (source == nullptr) {
        result.reason = framed.reason;
        return result;
    }
    const ScoreStatus ranked = rank_picture(source.get(), settings.sets, settings.keep, settings.threads, &result.ranking);
    if (ranked != SCORE_OK) {
        result.reason = score_strerror(ranked);
        return result;
    }
    if (static_cast<int>(result.ranking.size()) < settings.pick) {
        result.reason = "only " + std::to_string(result.ranking.size()) + " colour sets to pick from";
        return result;
    }

    // The chosen set rendered once more, as screenconv renders its best.
    const PaletteSet chosen = result.ranking[settings.pick - 1].set;
    RasterPtr index(raster_create(SCREEN_WIDTH, SCREEN_HEIGHT, RASTER_GREY));
    RasterPtr rendered(raster_create(SCREEN_WIDTH, SCREEN_HEIGHT, RASTER_RGB));
    if (index == nullptr || rendered == nullptr) {
        result.reason = "out of memory";
        return result;
    }
    uint8_t packed[SCREEN_FILE_SIZE];
    const ScoreStatus drawn = render_set(source.get(), chosen, index.get(), rendered.get(), packed);
    if (drawn != SCORE_OK) {
        result.reason = score_strerror(drawn);
        return result;
    }
    std::vector<uint8_t> png;
    if (!encode_png(rendered.get(), settings.scale, &png)) {
        result.reason = "the preview could not be made into a PNG";
        return result;
    }
    const struct {
        const std::string& name;
        const uint8_t* bytes;
        size_t size;
    } outputs[] = {{screen, packed, sizeof packed}, {preview, png.data(), png.size()}};
    for (const auto& output : outputs) {
        // Looked for once more: another run may have made it while this one worked.
        if (!settings.replace && access(output.name.c_str(), F_OK) == 0) {
            result.reason = output.name + " already exists (--force replaces it)";
            return result;
        }
        const FileStatus status = replace_file(output.name.c_str(), [&](std::FILE* stream) {
            return std::fwrite(output.bytes, 1, output.size, stream) == output.size;
        });
        if (status != FILE_OK) {
            result.reason = "cannot write " + output.name + ": " + file_strerror(status);
            return result;
        }
    }
    result.done = true;
    return result;
}
