/*
 * Checks the renderers against the plain ditherer, against totals from separate models, against
 * nearest-colour rendering and against offsets and errors worked out by hand. The helpers render
 * and plain_dither allocate an index and a preview raster of the source's size and return them
 * with the summed colour distance, so that two runs can be compared field by field. Totals are
 * compared for exact equality except where the scan order differs, which makes the order of the
 * additions part of what is tested. The closing tests cover the kernel tables, the names and the
 * refusal of invalid choices.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "dither/dither.h"
#include "dither/render.h"
#include "screen/palette.h"
#include "test_support.h"

namespace {

// A palette is a raster one row high in which x is the palette index, so colours[x] becomes entry
// x.
RasterPtr make_palette(const std::vector<std::array<uint8_t, 3>>& colours)
{
    return make_rgb(static_cast<uint32_t>(colours.size()), 1, [&](uint32_t x, uint32_t, int c) { return colours[x][c]; });
}

struct Rendered {
    double total;
    RasterPtr index;
    RasterPtr preview;
};

// status starts as a failure, so a call that reported nothing would fail the check too. The check
// is an EXPECT, so the result is returned in any case.
Rendered render(const Raster* source, const Raster* palette, const RenderChoice& choice)
{
    Rendered result{0.0, RasterPtr(raster_create(source->width, source->height, RASTER_GREY)),
                    RasterPtr(raster_create(source->width, source->height, RASTER_RGB))};
    DitherStatus status = DITHER_BAD_SOURCE;
    result.total = render_to_palette(source, palette, result.index.get(), result.preview.get(), choice, &status);
    EXPECT_EQ(status, DITHER_OK) << dither_strerror(status);
    return result;
}

Rendered plain_dither(const Raster* source, const Raster* palette)
{
    Rendered result{0.0, RasterPtr(raster_create(source->width, source->height, RASTER_GREY)),
                    RasterPtr(raster_create(source->width, source->height, RASTER_RGB))};
    result.total = dither_to_palette(source, palette, result.index.get(), result.preview.get());
    return result;
}

// Compares rows only over the bytes their pixels fill. Both rasters must have the same size and
// kind, because the loop takes its bounds from a alone.
bool same_pixels(const Raster* a, const Raster* b)
{
    const uint32_t bytes = a->width * raster_bytes_per_pixel(a->kind);
    for (uint32_t y = 0; y < a->height; ++y) {
        if (std::memcmp(a->rows[y], b->rows[y], bytes) != 0) {
            return false;
        }
    }
    return true;
}

// Reports an unknown name as a failure, which keeps a mistyped table entry from quietly testing
// some other renderer.
RenderChoice choice_of(const char* name, int strength = 100, Scan scan = SCAN_SERPENTINE)
{
    RenderChoice choice;
    EXPECT_TRUE(renderer_from_name(name, &choice.renderer)) << name;
    choice.strength = strength;
    choice.scan = scan;
    return choice;
}

// Pictures that stress the renderers: noise of every value, saturated noise (clamping and,
// on a full screen, totals past 2^53), smooth gradients, and blocks of screen colours and
// of colours halfway between two of them (ties in the nearest entry).
std::vector<RasterPtr> hard_pictures()
{
    std::vector<RasterPtr> pictures;
    // The two noise pictures draw on one generator in turn, so resizing the first changes the
    // second. The fixed seed repeats the same set on every call.
    Lcg lcg{99};
    pictures.push_back(make_rgb(37, 23, [&](uint32_t, uint32_t, int) { return lcg.next_byte(); }));
    pictures.push_back(make_rgb(320, 200, [&](uint32_t, uint32_t, int) { return lcg.next_byte() & 1 ? 255 : 0; }));
    pictures.push_back(make_rgb(64, 40, [](uint32_t x, uint32_t y, int c) { return (x * 4 + y * (c + 1) * 3) % 256; }));
    // Each block is 6 wide and 5 high, and the colour moves on by one from block to block. The
    // left three columns hold the average of colours a and b, rounded down, the right three colour
    // a: at y = 0, x = 0 to 2 mix colours 0 and 1, and x = 3 to 5 show colour 0.
    pictures.push_back(make_rgb(48, 30, [](uint32_t x, uint32_t y, int c) {
        const int a = (x / 6 + y / 5) % 16, b = (x / 6 + y / 5 + 1) % 16;
        return (x / 3) % 2 ? TARGET_PALETTE[a][c] : (TARGET_PALETTE[a][c] + TARGET_PALETTE[b][c]) / 2;
    }));
    pictures.push_back(make_rgb(1, 1, [](uint32_t, uint32_t, int c) { return 40 * c + 7; }));
    // With a width of 2, a share aimed two columns sideways misses the picture from either column.
    pictures.push_back(make_rgb(2, 5, [](uint32_t x, uint32_t y, int c) { return (x + y + c) % 2 ? 250 : 3; }));
    return pictures;
}

TEST(Renderers, FloydSteinbergAtFullStrengthSerpentineIsTheDitherer)
{
    const RasterPtr screen = make_rgb(4, 1, [](uint32_t x, uint32_t, int c) { return TARGET_PALETTE[x + 5][c]; });
    const RasterPtr seven = make_rgb(7, 1, [](uint32_t x, uint32_t, int c) { return TARGET_PALETTE[2 * x + 1][c]; });
    // Entries 0 and 1 are equal, so a tie must go to the same index in both implementations; the
    // preview could not tell them apart, the index raster can.
    const RasterPtr twin = make_palette({{10, 200, 30}, {10, 200, 30}, {255, 255, 255}});
    for (const RasterPtr& picture : hard_pictures()) {
        for (const Raster* palette : {screen.get(), seven.get(), twin.get()}) {
            const Rendered plain = plain_dither(picture.get(), palette);
            const Rendered ours = render(picture.get(), palette, RenderChoice{});
            EXPECT_EQ(ours.total, plain.total) << picture->width << " x " << picture->height;
            EXPECT_TRUE(same_pixels(ours.index.get(), plain.index.get()));
            EXPECT_TRUE(same_pixels(ours.preview.get(), plain.preview.get()));
        }
    }
}

// The black pixels before the grey one have no error, so all diffusion starts at x = 3, y = 1. A
// serpentine scan runs that row leftwards, with the kernel mirrored; left to right, a share two
// columns ahead lands on x = 5 and is lost at the edge.
TEST(Renderers, EachKernelSpreadsALonePixelsErrorAsAModelOfItDoes)
{
    // One grey pixel of 200 in a black 5 x 4 picture, rendered with black and grey 90: the
    // totals come from a separate model that keeps every share as an exact fraction.
    const RasterPtr picture = make_rgb(5, 4, [](uint32_t x, uint32_t y, int) { return x == 3 && y == 1 ? 200 : 0; });
    const RasterPtr palette = make_palette({{0, 0, 0}, {90, 90, 90}});
    const struct {
        const char* renderer;
        Scan scan;
        int strength;
        double total;
    } cases[] = {
        {"floyd-steinberg", SCAN_SERPENTINE, 100, 1093888857000.0},
        {"floyd-steinberg", SCAN_SERPENTINE, 37, 1064037530000.0},
        {"floyd-steinberg", SCAN_LEFT_TO_RIGHT, 100, 1088876546000.0},
        {"floyd-steinberg", SCAN_LEFT_TO_RIGHT, 37, 1064277467000.0},
        {"jarvis", SCAN_SERPENTINE, 100, 1125058446000.0},
        {"jarvis", SCAN_SERPENTINE, 37, 1052371509000.0},
        {"jarvis", SCAN_LEFT_TO_RIGHT, 100, 1111207779000.0},
        {"jarvis", SCAN_LEFT_TO_RIGHT, 37, 1049601492000.0},
        {"stucki", SCAN_SERPENTINE, 100, 1109043830000.0},
        {"stucki", SCAN_SERPENTINE, 37, 1055670452000.0},
        {"stucki", SCAN_LEFT_TO_RIGHT, 100, 1092140113000.0},
        {"stucki", SCAN_LEFT_TO_RIGHT, 37, 1053018730000.0},
        {"burkes", SCAN_SERPENTINE, 100, 1084049626000.0},
        {"burkes", SCAN_SERPENTINE, 37, 1066823046000.0},
        {"burkes", SCAN_LEFT_TO_RIGHT, 100, 1062994120000.0},
        {"burkes", SCAN_LEFT_TO_RIGHT, 37, 1061840804000.0},
        {"sierra", SCAN_SERPENTINE, 100, 1104993047000.0},
        {"sierra", SCAN_SERPENTINE, 37, 1054701925000.0},
        {"sierra", SCAN_LEFT_TO_RIGHT, 100, 1096483700000.0},
        {"sierra", SCAN_LEFT_TO_RIGHT, 37, 1052194944000.0},
        {"sierra-2", SCAN_SERPENTINE, 100, 1072463692000.0},
        {"sierra-2", SCAN_SERPENTINE, 37, 1065434642000.0},
        {"sierra-2", SCAN_LEFT_TO_RIGHT, 100, 1065194452000.0},
        {"sierra-2", SCAN_LEFT_TO_RIGHT, 37, 1056891747000.0},
        {"sierra-lite", SCAN_SERPENTINE, 100, 1172244121000.0},
        {"sierra-lite", SCAN_SERPENTINE, 37, 1059008247000.0},
        {"sierra-lite", SCAN_LEFT_TO_RIGHT, 100, 1111699835000.0},
        {"sierra-lite", SCAN_LEFT_TO_RIGHT, 37, 1059265761000.0},
        {"atkinson", SCAN_SERPENTINE, 100, 1120476828000.0},
        {"atkinson", SCAN_SERPENTINE, 37, 1049501597000.0},
        {"atkinson", SCAN_LEFT_TO_RIGHT, 100, 1102797206000.0},
        {"atkinson", SCAN_LEFT_TO_RIGHT, 37, 1046649026000.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(render(picture.get(), palette.get(), choice_of(c.renderer, c.strength, c.scan)).total, c.total)
            << c.renderer << " " << scan_name(c.scan) << " " << c.strength << "%";
    }
}

TEST(Renderers, OrderedPatternsMatchAModelOfThem)
{
    // A 9 x 9 colour ramp against black, mid-grey, white and a red, from a separate model
    // that builds the Bayer matrices by interleaving bits instead of by doubling.
    const RasterPtr picture = make_rgb(9, 9, [](uint32_t x, uint32_t y, int c) {
        const uint32_t v[3] = {x * 28 + y * 3, x * 20 + y * 9, y * 30};
        return v[c] > 255 ? 255 : v[c];
    });
    const RasterPtr palette = make_palette({{0, 0, 0}, {128, 128, 128}, {255, 255, 255}, {200, 40, 40}});
    // The rows for none agree at both strengths, since strength scales an offset that is zero.
    const struct {
        const char* renderer;
        int strength;
        double total;
    } cases[] = {
        {"bayer-2", 100, 12642113138305.0}, {"bayer-2", 60, 12929190847337.0},
        {"bayer-4", 100, 12594423607023.0}, {"bayer-4", 60, 12836091087925.0},
        {"bayer-8", 100, 12523624925814.0}, {"bayer-8", 60, 12771876705453.0},
        {"none", 100, 13083959542337.0},    {"none", 60, 13083959542337.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(render(picture.get(), palette.get(), choice_of(c.renderer, c.strength)).total, c.total)
            << c.renderer << " " << c.strength << "%";
    }
}

TEST(Renderers, OrderedOffsetsFollowTheBayerMatrixAndRoundHalvesUp)
{
    // Room for the largest pattern; a pattern of size n fills the first n * n entries, row by row.
    int32_t offsets[ORDERED_MAX_SIZE * ORDERED_MAX_SIZE];
    ordered_offsets(2, 100, offsets);
    EXPECT_EQ(std::vector<int32_t>(offsets, offsets + 4), (std::vector<int32_t>{-8192, 2731, 8192, -2731}));
    ordered_offsets(4, 100, offsets);
    EXPECT_EQ(std::vector<int32_t>(offsets, offsets + 4), (std::vector<int32_t>{-10240, 683, -7509, 3413}));
    EXPECT_EQ(offsets[15], -3413) << "the last row's last entry, 5: (2 * 5 + 1 - 16) * 21845 / 32 = -3413.3";
    ordered_offsets(2, 0, offsets);
    EXPECT_EQ(std::vector<int32_t>(offsets, offsets + 4), (std::vector<int32_t>{0, 0, 0, 0}));
    // 2730.625 and 8191.875 in size, at half strength 1365.3125 and 4095.9375.
    ordered_offsets(2, 50, offsets);
    EXPECT_EQ(std::vector<int32_t>(offsets, offsets + 4), (std::vector<int32_t>{-4096, 1365, 4096, -1365}));
    ordered_offsets(1, 100, offsets);
    EXPECT_EQ(offsets[0], 0) << "none is a pattern of one, offset nothing";
}

// Strength 0 removes both the spread error and the ordered offsets, so each pixel takes its
// nearest entry whatever the renderer.
TEST(Renderers, NoStrengthIsTheNearestColourForEveryRenderer)
{
    const RasterPtr palette = make_rgb(4, 1, [](uint32_t x, uint32_t, int c) { return TARGET_PALETTE[3 * x + 1][c]; });
    for (const RasterPtr& picture : hard_pictures()) {
        const Rendered nearest = render(picture.get(), palette.get(), choice_of("none"));
        for (int r = 0; r < RENDERER_COUNT; ++r) {
            const char* name = renderer_info(static_cast<Renderer>(r)).name;
            // Left to right is none's own order, so even the totals agree to the bit; the
            // serpentine scan adds the same distances in another order.
            for (Scan scan : {SCAN_LEFT_TO_RIGHT, SCAN_SERPENTINE}) {
                const Rendered flat = render(picture.get(), palette.get(), choice_of(name, 0, scan));
                EXPECT_TRUE(same_pixels(flat.index.get(), nearest.index.get())) << name;
                EXPECT_TRUE(same_pixels(flat.preview.get(), nearest.preview.get())) << name;
                if (scan == SCAN_LEFT_TO_RIGHT) {
                    EXPECT_EQ(flat.total, nearest.total) << name;
                } else {
                    EXPECT_NEAR(flat.total, nearest.total, nearest.total * 1e-12) << name;
                }
            }
        }
    }
}

// Both scans run row 0 from left to right, so on a picture of one row even the totals match
// exactly. Two rows are the fewest that separate them.
TEST(Renderers, ScansAgreeOnOneRowAndPartOnTheNext)
{
    Lcg lcg{3};
    const RasterPtr row = make_rgb(50, 1, [&](uint32_t, uint32_t, int) { return lcg.next_byte(); });
    const RasterPtr palette = make_palette({{0, 0, 0}, {255, 255, 255}, {200, 30, 30}});
    for (int r = 0; r < RENDERER_COUNT; ++r) {
        const char* name = renderer_info(static_cast<Renderer>(r)).name;
        const Rendered serpentine = render(row.get(), palette.get(), choice_of(name, 100, SCAN_SERPENTINE));
        const Rendered flat = render(row.get(), palette.get(), choice_of(name, 100, SCAN_LEFT_TO_RIGHT));
        EXPECT_EQ(serpentine.total, flat.total) << name;
        EXPECT_TRUE(same_pixels(serpentine.index.get(), flat.index.get())) << name;
    }
    // On the second row a serpentine scan hands its 7/16 share to the left, a left-to-right
    // one to the right: a lone 4 (linear 16) at row 1's right end keeps it in the picture
    // only serpentine, at its left end only left to right.
    const RasterPtr black = make_palette({{0, 0, 0}});
    for (uint32_t at : {0u, 2u}) {
        const RasterPtr lone = make_rgb(3, 2, [&](uint32_t x, uint32_t y, int) { return x == at && y == 1 ? 4 : 0; });
        // The lone 16 costs 16 * 16 = 256, here times 1000. When its error is kept, 7/16 of it
        // puts 7 on the next pixel, and 7/16 of that, rounded, puts 3 on the last: 256 + 49 + 9 =
        // 314. At the other end the share falls off the picture at once. Shares for the row below
        // are lost in both cases.
        const double kept = 314000.0, lost = 256000.0;
        EXPECT_EQ(render(lone.get(), black.get(), choice_of("floyd-steinberg", 100, SCAN_SERPENTINE)).total,
                  at == 2 ? kept : lost);
        EXPECT_EQ(render(lone.get(), black.get(), choice_of("floyd-steinberg", 100, SCAN_LEFT_TO_RIGHT)).total,
                  at == 0 ? kept : lost);
    }
}

TEST(Renderers, EveryKernelKeepsItsWeightsAndReachesOnlyAhead)
{
    for (int r = 0; r < RENDERER_COUNT; ++r) {
        const RendererInfo& info = renderer_info(static_cast<Renderer>(r));
        // A renderer without a kernel works by an ordered pattern, and size 1 is the pattern of
        // none.
        if (info.kernel == nullptr) {
            EXPECT_TRUE(info.pattern_size == 1 || info.pattern_size == 2 || info.pattern_size == 4 ||
                        info.pattern_size == 8)
                << info.name;
            continue;
        }
        int weights = 0;
        for (int t = 0; t < info.kernel->tap_count; ++t) {
            const DiffusionTap& tap = info.kernel->taps[t];
            weights += tap.weight;
            EXPECT_TRUE(tap.dy > 0 || tap.dx > 0) << info.name << ": a tap behind the scan would never be read";
            EXPECT_LE(std::abs(tap.dx), DIFFUSION_MAX_REACH) << info.name;
            EXPECT_LE(tap.dy, DIFFUSION_MAX_REACH) << info.name;
        }
        // Weights that add up to the divisor hand on the whole error; Atkinson's 6 parts of 8 drop
        // a quarter of it.
        EXPECT_EQ(weights, r == RENDER_ATKINSON ? 6 : info.kernel->divisor) << info.name;
    }
}

TEST(Renderers, NamesRoundTripAndChoicesOutOfRangeAreRefused)
{
    for (int r = 0; r < RENDERER_COUNT; ++r) {
        Renderer found = RENDER_NONE;
        EXPECT_TRUE(renderer_from_name(renderer_info(static_cast<Renderer>(r)).name, &found));
        EXPECT_EQ(found, r);
    }
    Renderer renderer = RENDER_NONE;
    // Names must match whole: the mere beginning of one is refused.
    EXPECT_FALSE(renderer_from_name("floyd", &renderer));
    EXPECT_FALSE(renderer_from_name("", &renderer));
    Scan scan = SCAN_SERPENTINE;
    EXPECT_TRUE(scan_from_name("left-to-right", &scan));
    EXPECT_EQ(scan, SCAN_LEFT_TO_RIGHT);
    EXPECT_FALSE(scan_from_name("right-to-left", &scan));

    const RasterPtr picture = make_rgb(2, 2, [](uint32_t, uint32_t, int) { return 100; });
    const RasterPtr palette = make_palette({{0, 0, 0}});
    const RasterPtr index(raster_create(2, 2, RASTER_GREY));
    const RasterPtr preview(raster_create(2, 2, RASTER_RGB));
    // Marks the second row, so that a write to it would show after the refusals.
    std::fill_n(index->rows[1], 2, 0xEE);
    // Each choice has one field out of range and the rest at their defaults, so each refusal can
    // be put down to that field.
    RenderChoice bad[4];
    bad[0].strength = 101;
    bad[1].strength = -1;
    bad[2].renderer = static_cast<Renderer>(RENDERER_COUNT);
    bad[3].scan = static_cast<Scan>(2);
    for (const RenderChoice& choice : bad) {
        DitherStatus status = DITHER_OK;
        EXPECT_EQ(render_to_palette(picture.get(), palette.get(), index.get(), preview.get(), choice, &status), 0.0);
        EXPECT_EQ(status, DITHER_BAD_CHOICE);
    }
    EXPECT_EQ(index->rows[1][1], 0xEE) << "a refused choice leaves the rasters alone";
    DitherStatus status = DITHER_OK;
    // The choice is valid here, so the missing index raster is what is refused.
    render_to_palette(picture.get(), palette.get(), nullptr, preview.get(), RenderChoice{}, &status);
    EXPECT_EQ(status, DITHER_BAD_TARGET);
}

}  // namespace
