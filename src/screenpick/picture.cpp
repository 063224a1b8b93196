/*
 * Takes a photo from its file to finished output bytes. pick_picture frames and adjusts the source
 * raster, rank_picture orders the colour sets for it, and render_set then draws the picked one
 * again, since the ranking holds sets and totals but no pixels. The drawing becomes a framed and
 * enlarged PNG through encode_png, while the contact sheet goes through preview_raster and
 * draw_sheet to the same encode_samples. Outputs are written last and in one call, so a failure in
 * ranking, drawing or encoding comes before any of them is touched.
 */
#include "screenpick/picture.h"

#include <vips/vips.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "screen/palette.h"
#include "screen/screen_file.h"
#include "search/render_set.h"
#include "search/score_sets.h"
#include "search/screen_renderers.h"
#include "raster/raster.h"
#include "screenpick/outputs.h"
#include "screenpick/preview_mark.h"
#include "screenpick/report.h"
#include "screenpick/sheet.h"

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
    // The width already counts both side borders, so whole rows come out: a 4x2 preview with a
    // border of 1 gives 6 + 2 * (1 + 4 + 1) + 6 = 24 pixels, which is 6x4.
    edge(border * *width);
    for (uint32_t y = 0; y < preview->height; ++y) {
        edge(border);
        pixels.insert(pixels.end(), preview->rows[y], preview->rows[y] + 3 * size_t{preview->width});
        edge(border);
    }
    edge(border * *width);
    return pixels;
}

// RGB samples as PNG bytes, each pixel enlarged to a scale x scale block, marked as
// screenpick's own.
bool encode_samples(const uint8_t* pixels, int width, int height, int scale, std::vector<uint8_t>* png)
{
    // libvips reads these samples in place and does not copy them, so pixels must stay alive until
    // the image is released below. The length is that of tightly packed rows, three bytes a pixel.
    VipsImage* image = vips_image_new_from_memory(pixels, size_t{3} * static_cast<size_t>(width) * height, width,
                                                  height, 3, VIPS_FORMAT_UCHAR);
    if (image == nullptr) {
        return false;
    }
    VipsImage* zoomed = nullptr;
    void* buffer = nullptr;
    size_t size = 0;
    // vips_zoom repeats pixels, it never blends them.
    const bool encoded = vips_zoom(image, &zoomed, scale, scale, nullptr) == 0 &&
                         vips_pngsave_buffer(zoomed, &buffer, &size, "strip", TRUE, nullptr) == 0;
    // The buffer belongs to GLib and is freed below, so its bytes are copied out first.
    if (encoded) {
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        png->assign(bytes, bytes + size);
    }
    // The mark is put into the finished bytes, after the save, so the "strip" option above cannot
    // take it out. Bytes that cannot be marked count as a failure, because an unmarked preview
    // would not be known again by a later run.
    const bool marked = encoded && add_preview_mark(png);
    // This runs on failure too: g_free accepts null, but g_object_unref does not, hence the test
    // on zoomed, which stays null when the zoom fails.
    g_free(buffer);
    if (zoomed != nullptr) {
        g_object_unref(zoomed);
    }
    g_object_unref(image);
    return marked;
}

// The preview as PNG bytes: framed in the border colour, enlarged, marked.
bool encode_png(const Raster* preview, int scale, int border, const uint8_t border_colour[3],
                std::vector<uint8_t>* png)
{
    int width = 0;
    int height = 0;
    // Held in a local so that the samples outlive the libvips image that encode_samples lays over
    // them.
    const std::vector<uint8_t> pixels = framed_samples(preview, border, border_colour, &width, &height);
    return encode_samples(pixels.data(), width, height, scale, png);
}

// The preview as a raster, pixel for pixel what its PNG holds.
RasterPtr preview_raster(const Raster* rendered, int scale, int border, const uint8_t border_colour[3])
{
    int width = 0;
    int height = 0;
    const std::vector<uint8_t> pixels = framed_samples(rendered, border, border_colour, &width, &height);
    RasterPtr preview(raster_create(static_cast<uint32_t>(width * scale), static_cast<uint32_t>(height * scale),
                                    RASTER_RGB));
    if (preview == nullptr) {
        return nullptr;
    }
    for (uint32_t y = 0; y < preview->height; ++y) {
        // Dividing by the scale repeats each source row and pixel, as vips_zoom does for the PNG:
        // at scale 3, output rows 0 to 2 read row 0 and row 3 reads row 1.
        const uint8_t* from = pixels.data() + size_t{3} * static_cast<size_t>(width) * (y / static_cast<uint32_t>(scale));
        for (uint32_t x = 0; x < preview->width; ++x) {
            std::memcpy(preview->rows[y] + 3 * size_t{x}, from + 3 * size_t{x / static_cast<uint32_t>(scale)}, 3);
        }
    }
    return preview;
}

// The contact sheet of the sets ranked (or only the one written) as PNG bytes, each tile
// rendered as its own preview would be; empty and *reason when it cannot be made.
// The options a set is drawn with: the search's, with the renderer that drew it.
ScoreOptions drawing(const ScoreOptions& scoring, Renderer renderer)
{
    // A copy, so that the renderer can differ from one ranked set to the next while the caller's
    // options stay as they were.
    ScoreOptions options = scoring;
    options.render.renderer = renderer;
    return options;
}

// The ranking from the search, best first: under --dither best every renderer's pairs, else
// the sets under the one renderer. Each kept screen's own renderer error is filled in by
// the dither judge's scorer when the eye judged, so that both totals can be reported.
ScoreStatus rank_picture(const Raster* source, const PickSettings& settings, const ScoreOptions& scoring,
                         std::vector<PickedScreen>* ranking)
{
    ScoreStatus status = SCORE_OK;
    if (settings.look.best_renderer) {
        RendererRanking pairs;
        status = rank_screen_renderers(source, settings.sets, scoring, &pairs);
        for (const RenderedSet& pair : pairs.best) {
            // The total also goes in as dither_total. That is final under the dither judge; under
            // the eye judge the loop below replaces it.
            ranking->push_back({pair.set.position, pair.set.set, pair.set.total, pair.renderer, pair.set.total});
        }
    } else {
        ScreenRanking sets;
        status = rank_screen_sets(source, settings.sets, scoring, &sets);
        for (const ScreenSet& set : sets.best) {
            ranking->push_back({set.position, set.set, set.total, scoring.render.renderer, set.total});
        }
    }
    if (status != SCORE_OK || scoring.judge == SCORE_JUDGE_DITHER) {
        return status;
    }
    // The options carry a single renderer, so the kept sets are scored in one batch per renderer;
    // a renderer that drew none of them is skipped.
    for (int renderer = 0; renderer < RENDERER_COUNT && status == SCORE_OK; ++renderer) {
        // This renderer's kept sets, each once, in visiting order, every one scored to the end.
        std::vector<int> positions;
        for (const PickedScreen& picked : *ranking) {
            if (picked.renderer == renderer) {
                positions.push_back(picked.position);
            }
        }
        // The order matters twice: the scorer gets the sets in visiting order, and the lower_bound
        // below needs a sorted list to search.
        std::sort(positions.begin(), positions.end());
        positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
        if (positions.empty()) {
            continue;
        }
        ScoreOptions own = drawing(scoring, static_cast<Renderer>(renderer));
        own.judge = SCORE_JUDGE_DITHER;
        own.keep = 0;
        // This second scoring reports no progress of its own.
        own.progress = nullptr;
        std::vector<double> totals(positions.size());
        status = score_screen_sets(source, positions.data(), static_cast<int>(positions.size()), own, totals.data());
        // Totals stand in the order of positions: with positions 3, 8 and 20, a screen at position
        // 8 takes totals[1]. For a screen of another renderer the search may end past the last
        // position, so its result is used only after the renderer is checked. If scoring failed
        // the figures mean nothing, and pick_picture clears the ranking.
        for (PickedScreen& picked : *ranking) {
            const auto at = std::lower_bound(positions.begin(), positions.end(), picked.position);
            if (picked.renderer == renderer) {
                picked.dither_total = totals[static_cast<size_t>(at - positions.begin())];
            }
        }
    }
    return status;
}

// Draws each tile with the renderer its ranking entry names, then lays the tiles out and encodes
// them. The caller takes an empty result as failure, so every path that returns one sets *reason
// first. The pick must lie within the ranking, which pick_picture checks beforehand.
std::vector<uint8_t> sheet_png(const Raster* source, const std::vector<PickedScreen>& ranking,
                               const PickSettings& settings, const ScoreOptions& scoring, std::string* reason)
{
    // The pick counts from 1 and the range is half open: pick 3 alone gives first 2 and last 3.
    const size_t first = settings.sheet_all ? 0 : static_cast<size_t>(settings.pick - 1);
    const size_t last = settings.sheet_all ? ranking.size() : first + 1;
    // One pair of rasters serves all tiles, since preview_raster copies the pixels out before the
    // next set is drawn over them.
    RasterPtr index(raster_create(SCREEN_WIDTH, SCREEN_HEIGHT, RASTER_GREY));
    RasterPtr rendered(raster_create(SCREEN_WIDTH, SCREEN_HEIGHT, RASTER_RGB));
    std::vector<RasterPtr> previews;
    std::vector<SheetTile> tiles;
    for (size_t i = first; i < last && index != nullptr && rendered != nullptr; ++i) {
        const PaletteSet& set = ranking[i].set;
        // render_set fills the packed screen as well, but a tile needs only the rendered pixels.
        uint8_t packed[SCREEN_FILE_SIZE];
        const ScoreStatus drawn =
            render_set(source, set, index.get(), rendered.get(), packed, drawing(scoring, ranking[i].renderer));
        if (drawn != SCORE_OK) {
            *reason = score_strerror(drawn);
            return {};
        }
        previews.push_back(preview_raster(rendered.get(), settings.scale, settings.border,
                                          settings.look.palette.rgb[set.brd]));
        if (previews.back() == nullptr) {
            break;
        }
        SheetTile tile;
        // The tile only borrows the raster; previews owns it and must live until draw_sheet is
        // done. Growth of the vector moves the owning pointers, not the rasters, so earlier tiles
        // stay valid.
        tile.preview = previews.back().get();
        tile.set = set;
        // The percentage is measured from the best of the whole ranking, even when the sheet shows
        // just the picked set.
        tile.lines[0] = std::to_string(i + 1) + (static_cast<int>(i) + 1 == settings.pick ? "*" : " ") + "  " +
                        above_best_text(ranking[i].total, ranking.front().total) +
                        (settings.look.best_renderer ? std::string("  ") + renderer_info(ranking[i].renderer).name : "");
        tile.lines[1] = (settings.judge == SCORE_JUDGE_EYE ? "eye " : "dist ") + total_text(ranking[i].total);
        tiles.push_back(tile);
    }
    // A missing raster or preview ends the loop early and leaves fewer tiles than asked for, so
    // the count catches it here: 1 tile where last - first is 3 gives no sheet rather than a
    // partial one.
    RasterPtr sheet = tiles.size() == last - first ? draw_sheet(tiles, settings.look.palette) : nullptr;
    std::vector<uint8_t> png;
    if (sheet == nullptr) {
        *reason = "out of memory for the sheet";
        return {};
    }
    std::vector<uint8_t> samples;
    samples.reserve(size_t{3} * sheet->width * sheet->height);
    // encode_samples wants one unbroken block, so the rows are joined without any padding between
    // them.
    for (uint32_t y = 0; y < sheet->height; ++y) {
        samples.insert(samples.end(), sheet->rows[y], sheet->rows[y] + 3 * size_t{sheet->width});
    }
    // The scale is 1 because preview_raster has already enlarged the tiles.
    if (!encode_samples(samples.data(), static_cast<int>(sheet->width), static_cast<int>(sheet->height), 1, &png)) {
        *reason = "the sheet could not be made into a PNG";
        return {};
    }
    return png;
}

}  // namespace

// Each early return leaves done false and gives the reason; done turns true only when
// write_outputs reports nothing, or when a dry run has nothing to write.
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
    // Changes the source in place, and before the ranking, so that the sets are judged on the same
    // adjusted picture that is drawn in the end.
    if (adjust_picture(source.get(), settings.look.adjust) != DITHER_OK) {
        result.reason = "the adjustments are out of range";
        return result;
    }
    ScoreOptions scoring;
    scoring.keep = settings.keep;
    scoring.threads = settings.threads;
    scoring.render = settings.look.render;
    // A pointer into the caller's settings, which therefore have to outlive every use of scoring.
    scoring.palette = &settings.look.palette;
    scoring.judge = settings.judge;
    const ScoreStatus ranked = rank_picture(source.get(), settings, scoring, &result.ranking);
    if (ranked != SCORE_OK) {
        result.ranking.clear();
        result.reason = score_strerror(ranked);
        return result;
    }
    // The ranking may be shorter than keep when few sets are let through: pick 3 from a ranking of
    // 2 stops here. The lookups at pick - 1 further down rely on this test.
    if (static_cast<int>(result.ranking.size()) < settings.pick) {
        result.reason = "only " + std::to_string(result.ranking.size()) + " colour sets to pick from";
        return result;
    }
    std::vector<uint8_t> sheet;
    // Made ahead of the dry run test because both kinds of run may write it. From here on an empty
    // sheet means that none was asked for, as a failed one has already returned.
    if (!settings.sheet.empty()) {
        sheet = sheet_png(source.get(), result.ranking, settings, scoring, &result.reason);
        if (sheet.empty()) {
            return result;
        }
    }
    if (settings.dry_run) {
        // Looking writes nothing but the sheet asked for.
        const OutputFile only_sheet[] = {{settings.sheet, sheet.data(), sheet.size()}};
        result.reason = sheet.empty() ? "" : write_outputs(only_sheet, 1, settings.replace);
        result.done = result.reason.empty();
        return result;
    }

    // The chosen set rendered once more, as screenconv renders its best.
    const PaletteSet chosen = result.ranking[settings.pick - 1].set;
    // Under --dither best the picked set may belong to another renderer than the one in scoring,
    // so the renderer comes from its ranking entry.
    const ScoreOptions chosen_drawing = drawing(scoring, result.ranking[settings.pick - 1].renderer);
    RasterPtr index(raster_create(SCREEN_WIDTH, SCREEN_HEIGHT, RASTER_GREY));
    RasterPtr rendered(raster_create(SCREEN_WIDTH, SCREEN_HEIGHT, RASTER_RGB));
    if (index == nullptr || rendered == nullptr) {
        result.reason = "out of memory";
        return result;
    }
    uint8_t packed[SCREEN_FILE_SIZE];
    const ScoreStatus drawn = render_set(source.get(), chosen, index.get(), rendered.get(), packed, chosen_drawing);
    if (drawn != SCORE_OK) {
        result.reason = score_strerror(drawn);
        return result;
    }
    std::vector<uint8_t> png;
    if (!encode_png(rendered.get(), settings.scale, settings.border, settings.look.palette.rgb[chosen.brd], &png)) {
        result.reason = "the preview could not be made into a PNG";
        return result;
    }
    // The sheet has to stay last: without one, the count of 2 below cuts its entry off.
    const OutputFile outputs[] = {
        {screen, packed, sizeof packed}, {preview, png.data(), png.size()}, {settings.sheet, sheet.data(), sheet.size()}};
    result.reason = write_outputs(outputs, sheet.empty() ? 2 : 3, settings.replace);
    result.done = result.reason.empty();
    return result;
}
