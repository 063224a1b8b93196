#include "screenpick/picture.h"

#include <vips/vips.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "screen/palette.h"
#include "screen/screen_file.h"
#include "search/render_set.h"
#include "search/score_sets.h"
#include "raster/raster.h"
#include "screenpick/outputs.h"
#include "screenpick/preview_mark.h"

namespace {

// The preview's samples framed by border pixels of the border colour on every side, as
// the screen shows the picture inside its border.
std::vector<uint8_t> framed_samples(const Raster* preview, int border, const uint8_t colour[3], int* width,
                                    int* height)
{
    *width = static_cast<int>(preview->width) + 2 * border;
    *height = static_cast<int>(preview->height) + 2 * border;
    std::vector<uint8_t> pixels;
    pixels.reserve(size_t{3} * static_cast<size_t>(*width) * static_cast<size_t>(*height));
    auto edge = [&](int count) {
        for (int i = 0; i < count; ++i) {
            pixels.insert(pixels.end(), colour, colour + 3);
        }
    };
    edge(border * *width);
    for (uint32_t y = 0; y < preview->height; ++y) {
        edge(border);
        pixels.insert(pixels.end(), preview->rows[y], preview->rows[y] + 3 * size_t{preview->width});
        edge(border);
    }
    edge(border * *width);
    return pixels;
}

// The preview as PNG bytes, each pixel enlarged to a scale x scale block, marked as
// screenpick's own.
bool encode_png(const Raster* preview, int scale, int border, const uint8_t border_colour[3],
                std::vector<uint8_t>* png)
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels = framed_samples(preview, border, border_colour, &width, &height);
    VipsImage* image = vips_image_new_from_memory(pixels.data(), pixels.size(), width, height, 3, VIPS_FORMAT_UCHAR);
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
    const bool marked = encoded && add_preview_mark(png);
    g_free(buffer);
    if (zoomed != nullptr) {
        g_object_unref(zoomed);
    }
    g_object_unref(image);
    return marked;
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
    if (adjust_picture(source.get(), settings.look.adjust) != DITHER_OK) {
        result.reason = "the adjustments are out of range";
        return result;
    }
    ScoreOptions scoring;
    scoring.keep = settings.keep;
    scoring.threads = settings.threads;
    scoring.render = settings.look.render;
    scoring.palette = &settings.look.palette;
    ScreenRanking ranking;
    const ScoreStatus ranked = rank_screen_sets(source.get(), settings.sets, scoring, &ranking);
    for (const ScreenSet& ranked_set : ranking.best) {
        result.ranking.push_back(
            {ranked_set.position, ranked_set.set, ranked_set.total, scoring.render.renderer, ranked_set.total});
    }
    if (ranked != SCORE_OK) {
        result.reason = score_strerror(ranked);
        return result;
    }
    if (static_cast<int>(result.ranking.size()) < settings.pick) {
        result.reason = "only " + std::to_string(result.ranking.size()) + " colour sets to pick from";
        return result;
    }
    if (settings.dry_run) {
        result.done = true;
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
    const ScoreStatus drawn = render_set(source.get(), chosen, index.get(), rendered.get(), packed, scoring);
    if (drawn != SCORE_OK) {
        result.reason = score_strerror(drawn);
        return result;
    }
    std::vector<uint8_t> png;
    if (!encode_png(rendered.get(), settings.scale, settings.border, settings.look.palette.rgb[chosen.brd], &png)) {
        result.reason = "the preview could not be made into a PNG";
        return result;
    }
    const OutputFile outputs[] = {{screen, packed, sizeof packed}, {preview, png.data(), png.size()}};
    result.reason = write_outputs(outputs, 2, settings.replace);
    result.done = result.reason.empty();
    return result;
}
