// The page's way into the converter: the same palette, sets, scorer, ditherer, loader and
// screen layout as screenconv, behind a few C functions for JavaScript. Pictures cross
// as plain byte buffers in the module's memory (320 x 200 x 3 RGB for a source); the
// page allocates them with malloc and frees them.
//
// Workers call web_score on slices of the sets, each with the best totals of the slices
// before it; the page joins their totals with web_merge and calls web_render for the set
// it shows. Both take the renderer, its strength, the scan and the display palette the
// user chose, and a source that web_adjust may have tuned.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <emscripten/emscripten.h>

#include "dither/adjust.h"
#include "dither/dither.h"
#include "dither/eye_judge.h"
#include "dither/render.h"
#include "raster/raster.h"
#include "screen/palette.h"
#include "screen/palette_file.h"
#include "screen/screen_file.h"
#include "screendecode/screen_decode.h"
#include "search/render_set.h"
#include "search/score_eye.h"
#include "search/score_sets.h"
#include "search/screen_sets.h"
#include "shrink.h"

namespace {

constexpr size_t SOURCE_BYTES = size_t{SCREEN_WIDTH} * SCREEN_HEIGHT * 3;

// A 320 x 200 raster over a buffer the page owns, its row array inside: nothing to free.
struct BorrowedRaster {
    Raster raster;
    uint8_t* rows[SCREEN_HEIGHT + 1];
};

void borrow(BorrowedRaster& borrowed, uint8_t* bytes, int32_t kind)
{
    const size_t row_bytes = size_t{SCREEN_WIDTH} * raster_bytes_per_pixel(kind);
    for (uint32_t y = 0; y < SCREEN_HEIGHT; ++y) {
        borrowed.rows[y] = bytes + y * row_bytes;
    }
    borrowed.rows[SCREEN_HEIGHT] = nullptr;
    borrowed.raster = Raster{SCREEN_WIDTH, SCREEN_HEIGHT, kind, borrowed.rows};
}

bool valid_set(int number)
{
    return number >= 0 && number < PALETTE_SET_COUNT;
}

// The choices of web_score and web_render as the engine's options; palette is
// 48 bytes (sixteen colours, red, green, blue) or null for the built-in one; judge is the
// engine's ScoreJudge (0 the dither judge, 1 the eye). A value out of range stays so, for
// the engine to refuse.
struct Look {
    ScoreOptions options;
    DisplayPalette palette;
};

void read_look(int renderer, int strength, int scan, const uint8_t* palette, Look* look, int judge = SCORE_JUDGE_DITHER)
{
    look->options.render = RenderChoice{static_cast<Renderer>(renderer), strength, static_cast<Scan>(scan)};
    look->options.judge = static_cast<ScoreJudge>(judge);
    if (palette != nullptr) {
        std::memcpy(look->palette.rgb, palette, sizeof look->palette.rgb);
        look->options.palette = &look->palette;
    }
}

// The eye judge's side of the last source this module scored (each worker has a module of
// its own): the page scores one source in many slices, and each slice over the same
// pixels takes it from here; a source with any pixel changed is worked out afresh.
EyePicture eye_picture;

int score(uint8_t* source, const int32_t* set_numbers, int count, int keep, const double* prior_totals,
          int prior_count, ScoreOptions options, double* totals)
{
    BorrowedRaster picture;
    borrow(picture, source, RASTER_RGB);
    options.eye_picture = &eye_picture;
    options.keep = keep;
    options.prior_totals = prior_totals;
    options.prior_count = prior_count;
    return score_screen_sets(&picture.raster, set_numbers, count, options, totals);
}

int render(uint8_t* source, int set_number, const ScoreOptions& options, uint8_t* preview, uint8_t* screen)
{
    if (!valid_set(set_number)) {
        return 0;
    }
    std::vector<uint8_t> slots(size_t{SCREEN_WIDTH} * SCREEN_HEIGHT);
    BorrowedRaster picture, index, rendering;
    borrow(picture, source, RASTER_RGB);
    borrow(index, slots.data(), RASTER_GREY);
    borrow(rendering, preview, RASTER_RGB);
    return render_set(&picture.raster, palette_sets()[set_number], &index.raster, &rendering.raster, screen,
                      options) == SCORE_OK;
}

}  // namespace

extern "C" {

// The sixteen palette colours, red, green, blue.
EMSCRIPTEN_KEEPALIVE const uint8_t* web_palette()
{
    return &TARGET_PALETTE[0][0];
}

// Every admissible set in visiting order, four 32-bit palette indices each in the order
// bck, fore, brd, aux.
EMSCRIPTEN_KEEPALIVE const PaletteSet* web_sets()
{
    static_assert(sizeof(PaletteSet) == 16, "the page reads four int32 per set");
    return palette_sets().data();
}

EMSCRIPTEN_KEEPALIVE int web_set_count()
{
    return PALETTE_SET_COUNT;
}

// A PPM file's bytes through the converter's own reader. Returns the picture (RGB, any
// size) for web_picture_rgba and web_picture_free, or null with the reason in *status
// (web_raster_reason words it).
EMSCRIPTEN_KEEPALIVE Raster* web_load_ppm(const uint8_t* bytes, size_t size, RasterStatus* status)
{
    RasterSource source = raster_source_memory(bytes, size);
    Raster* raster = nullptr;
    *status = raster_read(&source, RASTER_RGB, &raster);
    return raster;
}

EMSCRIPTEN_KEEPALIVE const char* web_raster_reason(RasterStatus status)
{
    return raster_strerror(status);
}

EMSCRIPTEN_KEEPALIVE uint32_t web_picture_width(const Raster* picture)
{
    return picture->width;
}

EMSCRIPTEN_KEEPALIVE uint32_t web_picture_height(const Raster* picture)
{
    return picture->height;
}

// Copies a loaded picture into width x height x 4 bytes of opaque RGBA, as a canvas holds it.
EMSCRIPTEN_KEEPALIVE void web_picture_rgba(const Raster* picture, uint8_t* rgba)
{
    for (uint32_t y = 0; y < picture->height; ++y) {
        const uint8_t* row = picture->rows[y];
        for (uint32_t x = 0; x < picture->width; ++x, rgba += 4) {
            rgba[0] = row[3 * x];
            rgba[1] = row[3 * x + 1];
            rgba[2] = row[3 * x + 2];
            rgba[3] = 255;
        }
    }
}

EMSCRIPTEN_KEEPALIVE void web_picture_free(Raster* picture)
{
    raster_destroy(picture);
}

// The crop, as a canvas gives it (width x height RGBA), shrunk to the 320 x 200 RGB
// source in linear light. False for an empty crop or when memory runs out.
EMSCRIPTEN_KEEPALIVE int web_shrink(const uint8_t* rgba, uint32_t width, uint32_t height, uint8_t* rgb)
{
    return shrink_to_screen(rgba, width, height, rgb);
}

// Scores the sets numbered set_numbers[0 ... count) (positions in web_sets, in visiting
// order) over the source, as screenconv's search scores them: totals[i] is exact, or
// +infinity for a set that cannot rank among the `keep` best nor beat every set before
// it. prior_totals holds exact totals of sets before all of these (other slices'), which
// only cut more sets short. The sets are drawn with a renderer (web_renderer_name's
// numbers), a strength (0 to 100), a scan (0 serpentine, 1 left to right) and a display
// palette (48 bytes, or null for the built-in one); a choice out of range is refused with
// the engine's status for a bad argument. Returns the engine's ScoreStatus, 0 when all
// went well.
EMSCRIPTEN_KEEPALIVE int web_score(uint8_t* source, const int32_t* set_numbers, int count, int keep,
                                   const double* prior_totals, int prior_count, int renderer, int strength, int scan,
                                   const uint8_t* palette, int judge, double* totals)
{
    Look look;
    read_look(renderer, strength, scan, palette, &look, judge);
    return score(source, set_numbers, count, keep, prior_totals, prior_count, look.options, totals);
}

EMSCRIPTEN_KEEPALIVE const char* web_score_reason(int status)
{
    return score_strerror(static_cast<ScoreStatus>(status));
}

// Joins the slices' totals (count of them, end to end in visiting order) into the answer:
// the positions of the sets that print progress lines into improvements (room for count)
// and of the `keep` best, best first, into best (room for keep). counts[0] and counts[1]
// receive how many of each.
EMSCRIPTEN_KEEPALIVE void web_merge(const double* totals, int count, int keep, int32_t* improvements, int32_t* best,
                                    int32_t* counts)
{
    ScoreRanking ranking;
    merge_scores(totals, count, keep, &ranking);
    counts[0] = static_cast<int32_t>(ranking.improvements.size());
    counts[1] = static_cast<int32_t>(ranking.best.size());
    for (size_t i = 0; i < ranking.improvements.size(); ++i) {
        improvements[i] = ranking.improvements[i].position;
    }
    for (size_t i = 0; i < ranking.best.size(); ++i) {
        best[i] = ranking.best[i].position;
    }
}

// Renders the source with one set as screenconv renders its winner, under the choices of
// web_score, exactly as that scored the set: the preview (320 x 200 RGB, in the palette's
// colours) and the packed screen file (16 002 bytes). False for a set or a choice out of
// range, or when the ditherer cannot get its working rows; the outputs are not to be used
// then.
EMSCRIPTEN_KEEPALIVE int web_render(uint8_t* source, int set_number, int renderer, int strength, int scan,
                                    const uint8_t* palette, uint8_t* preview, uint8_t* screen)
{
    Look look;
    read_look(renderer, strength, scan, palette, &look);
    return render(source, set_number, look.options, preview, screen);
}

// The renderers by number, 0 (floyd-steinberg, the default) to web_renderer_count() - 1,
// as screenpick's --dither names them; null past the last.
EMSCRIPTEN_KEEPALIVE int web_renderer_count()
{
    return RENDERER_COUNT;
}

EMSCRIPTEN_KEEPALIVE const char* web_renderer_name(int renderer)
{
    return renderer >= 0 && renderer < RENDERER_COUNT ? renderer_info(static_cast<Renderer>(renderer)).name : nullptr;
}

// Whether the renderer carries error (so that a scan matters), rather than laying on an
// ordered pattern or taking the nearest colour.
EMSCRIPTEN_KEEPALIVE int web_renderer_diffuses(int renderer)
{
    return renderer >= 0 && renderer < RENDERER_COUNT && renderer_info(static_cast<Renderer>(renderer)).kernel != nullptr;
}

// Tunes a source (320 x 200 RGB) in place before it is scored: brightness, contrast and
// saturation -100 to 100, gamma in hundredths (25 to 400), each neutral at 0 and 100, as
// screenpick's options do. False, with the source untouched, for a value out of range.
EMSCRIPTEN_KEEPALIVE int web_adjust(uint8_t* source, int brightness, int contrast, int saturation, int gamma)
{
    BorrowedRaster picture;
    borrow(picture, source, RASTER_RGB);
    Adjustments adjustments;
    adjustments.brightness = brightness;
    adjustments.contrast = contrast;
    adjustments.saturation = saturation;
    adjustments.gamma = gamma;
    return adjust_picture(&picture.raster, adjustments) == DITHER_OK;
}

// A palette file's bytes read as screenpick --palette reads them: the sixteen colours
// into rgb (48 bytes) and true, or false with one line saying why in message (size bytes,
// zero-terminated); rgb is untouched then.
EMSCRIPTEN_KEEPALIVE int web_read_palette(const char* bytes, size_t size, uint8_t* rgb, char* message, int message_size)
{
    DisplayPalette palette;
    const PaletteFileResult result = palette_file_parse(bytes, size, &palette);
    if (result.status != PALETTE_FILE_OK) {
        if (message_size > 0) {
            std::snprintf(message, size_t(message_size), "%s", palette_file_message(result).c_str());
        }
        return 0;
    }
    std::memcpy(rgb, palette.rgb, sizeof palette.rgb);
    return 1;
}

EMSCRIPTEN_KEEPALIVE size_t web_screen_file_size()
{
    return SCREEN_FILE_SIZE;
}

// screenconv's progress line for a set and its total, zero-terminated in out[0 ... size);
// under the eye judge (judge 1) the same line with the eye's whole total in place of
// dist. Returns its length, or 0 when it does not fit.
EMSCRIPTEN_KEEPALIVE int web_progress_line(int set_number, double total, int judge, char* out, int size)
{
    if (!valid_set(set_number) || size <= 0) {
        return 0;
    }
    std::FILE* stream = fmemopen(out, size_t(size), "w");
    if (stream == nullptr) {
        return 0;
    }
    const PaletteSet& set = palette_sets()[set_number];
    if (judge == SCORE_JUDGE_EYE) {
        std::fprintf(stream, "bck=%d, fore=%d, brd=%d, aux=%d, eye=%.0f\n", set.bck, set.fore, set.brd, set.aux, total);
    } else {
        print_progress_line(stream, set, total);
    }
    const long length = std::ftell(stream);
    std::fclose(stream);
    return length > 0 && length < size ? int(length) : 0;
}

// The source as the PPM file screenconv reads, written by the converter's own raster
// writer into out (at least web_source_file_size() bytes). Returns the bytes written, or 0.
EMSCRIPTEN_KEEPALIVE size_t web_source_ppm(uint8_t* source, uint8_t* out, size_t size)
{
    BorrowedRaster picture;
    borrow(picture, source, RASTER_RGB);
    size_t length = 0;
    return raster_write_memory(&picture.raster, out, size, &length) == RASTER_OK ? length : 0;
}

EMSCRIPTEN_KEEPALIVE size_t web_source_file_size()
{
    return 15 + SOURCE_BYTES;  // "P6\n320 200\n255\n" and the samples
}

// The status web_load_ppm reports when memory runs out, for the page to report the same
// when it has no room even to hand the file over.
EMSCRIPTEN_KEEPALIVE int web_raster_out_of_memory()
{
    return RASTER_OUT_OF_MEMORY;
}

// A screen file's bytes read as screendecode reads them: the set into set_out (bck, fore,
// brd, aux) and the picture into preview (320 x 200 RGB). Returns the ScreenStatus, which
// web_screen_reason words; on a failure nothing is written.
EMSCRIPTEN_KEEPALIVE int web_decode_screen(const uint8_t* bytes, size_t size, int32_t* set_out, uint8_t* preview)
{
    PaletteSet set{};
    std::vector<uint8_t> slots(size_t{SCREEN_WIDTH} * SCREEN_HEIGHT);
    BorrowedRaster index, picture;
    borrow(index, slots.data(), RASTER_GREY);
    borrow(picture, preview, RASTER_RGB);
    ScreenStatus status = unpack_screen(bytes, size, &set, &index.raster);
    if (status == SCREEN_OK) {
        status = decode_screen(bytes, size, &index.raster, &picture.raster);
    }
    if (status == SCREEN_OK) {
        set_out[0] = set.bck;
        set_out[1] = set.fore;
        set_out[2] = set.brd;
        set_out[3] = set.aux;
    }
    return status;
}

EMSCRIPTEN_KEEPALIVE const char* web_screen_reason(int status)
{
    return screen_strerror(static_cast<ScreenStatus>(status));
}

// Where the screen strays from its source, as the judge (0 the dither judge, 1 the eye)
// measures it: for each pixel the weighted squared distance in linear light between the
// source's colour and the screen's, as the ditherer measures it, or the eye judge's own
// distance between the two blurred (eye_distance_map), written to map (320 x 200 bytes)
// as its share of the largest, 0 to 255. Returns the largest distance, or -1 with map
// untouched when the eye judge has no memory to work in.
EMSCRIPTEN_KEEPALIVE double web_error_map(const uint8_t* source, const uint8_t* preview, int judge, uint8_t* map)
{
    const size_t pixels = size_t{SCREEN_WIDTH} * SCREEN_HEIGHT;
    std::vector<double> distance(pixels);
    double largest = 0;
    if (judge == SCORE_JUDGE_EYE) {
        BorrowedRaster picture, screen;
        borrow(picture, const_cast<uint8_t*>(source), RASTER_RGB);
        borrow(screen, const_cast<uint8_t*>(preview), RASTER_RGB);
        std::vector<uint32_t> eye(pixels);
        if (eye_distance_map(&picture.raster, &screen.raster, eye.data()) != DITHER_OK) {
            return -1;
        }
        for (size_t i = 0; i < pixels; ++i) {
            distance[i] = eye[i];
            largest = std::max(largest, distance[i]);
        }
    }
    for (size_t i = 0; i < pixels && judge != SCORE_JUDGE_EYE; ++i) {
        double sum = 0;
        for (size_t c = 0; c < 3; ++c) {
            const double error = double(linearize(source[3 * i + c])) - linearize(preview[3 * i + c]);
            sum += ERROR_WEIGHT[c] * error * error;
        }
        distance[i] = sum;
        largest = std::max(largest, sum);
    }
    for (size_t i = 0; i < pixels; ++i) {
        map[i] = largest > 0 ? uint8_t(std::lround(255 * distance[i] / largest)) : 0;
    }
    return largest;
}

}  // extern "C"
