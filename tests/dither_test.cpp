#include <gtest/gtest.h>

#include <vector>

#include "dither/dither.h"
#include "screen/palette.h"
#include "test_support.h"

namespace {

// A palette raster holding the given colours.
RasterPtr make_palette(const std::vector<std::array<uint8_t, 3>>& colours)
{
    return make_rgb(static_cast<uint32_t>(colours.size()), 1, [&](uint32_t x, uint32_t, int c) { return colours[x][c]; });
}

// A grey picture (equal channels) given row by row.
RasterPtr make_grey_picture(const std::vector<std::vector<uint8_t>>& rows)
{
    return make_rgb(static_cast<uint32_t>(rows[0].size()), static_cast<uint32_t>(rows.size()),
                    [&](uint32_t x, uint32_t y, int) { return rows[y][x]; });
}

// Dithers source with palette into fresh index and preview rasters.
struct Dithered {
    double total;
    RasterPtr index;
    RasterPtr preview;
};

Dithered dither(const RasterPtr& source, const RasterPtr& palette)
{
    Dithered result{0.0, RasterPtr(raster_create(source->width, source->height, RASTER_GREY)),
                    RasterPtr(raster_create(source->width, source->height, RASTER_RGB))};
    DitherStatus status = DITHER_BAD_SOURCE;
    result.total = dither_to_palette(source.get(), palette.get(), result.index.get(), result.preview.get(), &status);
    EXPECT_EQ(status, DITHER_OK);
    return result;
}

double grey_total(const std::vector<std::vector<uint8_t>>& rows, uint8_t palette_grey)
{
    return dither(make_grey_picture(rows), make_palette({{palette_grey, palette_grey, palette_grey}})).total;
}

TEST(Linearize, SquaresIntoSixteenBits)
{
    const std::pair<int, int32_t> cases[] = {{0, 0}, {1, 1}, {2, 4}, {3, 9}, {8, 65}, {16, 258}, {128, 16513}, {255, 65535}};
    for (auto [b, expected] : cases) {
        EXPECT_EQ(linearize(static_cast<uint8_t>(b)), expected) << "b = " << b;
    }
}

TEST(Dither, PaletteColoursScoreZeroAndTheLowestEqualEntryWins)
{
    // Entries 1 and 3 are the same colour: 3 must never be chosen.
    const std::vector<std::array<uint8_t, 3>> colours = {
        {0xB6, 0x1F, 0x21}, {0x4D, 0xF0, 0xFF}, {0x00, 0x00, 0x00}, {0x4D, 0xF0, 0xFF}};
    const RasterPtr palette = make_palette(colours);
    const uint8_t expected_entry[4] = {0, 1, 2, 1};
    Lcg lcg{7};
    std::vector<int> entry_of(13 * 9);
    for (int& e : entry_of) e = lcg.next_byte() % 4;
    const RasterPtr source = make_rgb(13, 9, [&](uint32_t x, uint32_t y, int c) { return colours[entry_of[y * 13 + x]][c]; });

    auto result = dither(source, palette);
    EXPECT_EQ(result.total, 0.0);
    for (uint32_t y = 0; y < 9; ++y) {
        for (uint32_t x = 0; x < 13; ++x) {
            const int entry = entry_of[y * 13 + x];
            EXPECT_EQ(result.index->rows[y][x], expected_entry[entry]) << x << "," << y;
            for (int c = 0; c < 3; ++c) {
                EXPECT_EQ(result.preview->rows[y][3 * x + c], colours[entry][c]);
            }
        }
    }
}

TEST(Dither, SinglePixelScoresItsOwnDistance)
{
    const RasterPtr source = make_rgb(1, 1, [](uint32_t, uint32_t, int c) { return c == 0 ? 200 : c == 1 ? 10 : 90; });
    const RasterPtr palette = make_palette({{255, 255, 255}, {180, 0, 100}, {0, 0, 0}});
    auto result = dither(source, palette);
    const double dr = linearize(200) - linearize(180), dg = linearize(10), db = linearize(90) - linearize(100);
    EXPECT_EQ(result.total, 299 * dr * dr + 587 * dg * dg + 114 * db * db);
    EXPECT_EQ(result.index->rows[0][0], 1);
}

TEST(Dither, EmptyPictureScoresZero)
{
    EXPECT_EQ(dither(RasterPtr(raster_create(0, 4, RASTER_RGB)), make_palette({{1, 2, 3}})).total, 0.0);
}

TEST(Dither, OddRowsRunRightToLeft)
{
    // With a black palette every error is the corrected value itself. A lone value of 16
    // (linear 258, close to 16 * 16) hands 7/16 of its error to the next pixel in scanning
    // order: on row 0 the one to its right, on row 1 the one to its left.
    EXPECT_EQ(grey_total({{4, 0, 0}}, 0), 314000.0);
    EXPECT_EQ(grey_total({{0, 0, 4}}, 0), 256000.0);
    EXPECT_EQ(grey_total({{0, 0, 0}, {0, 0, 4}}, 0), 314000.0);
    EXPECT_EQ(grey_total({{0, 0, 0}, {4, 0, 0}}, 0), 256000.0);
}

TEST(Dither, AccumulatedErrorRoundsHalfUpTowardMinusInfinity)
{
    // In each 2 x 2 picture the first pixel of row 1, (1, 1), starts with the error sum
    // named; the totals were worked out by hand and with a separate model of the ditherer.
    const struct {
        int sum;  // what (1, 1) reads: -9 gives -1, -8 gives 0, +7 gives 0, +8 gives +1
        uint8_t palette, first, second;
        double total;
    } cases[] = {
        {-9, 5, 6, 4, 142000.0},
        {-8, 2, 1, 2, 11000.0},
        {+7, 11, 7, 13, 5985000.0},
        {+8, 1, 2, 1, 15000.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(grey_total({{c.first, c.second}, {c.palette, c.palette}}, c.palette), c.total) << "sum " << c.sum;
    }
}

TEST(Dither, ClampsBeforeMeasuringAndPassesOnTheClampedError)
{
    // Error drives the third pixel past the channel's range in both directions; the distance
    // and the error handed on are both taken from the clamped value.
    EXPECT_EQ(grey_total({{0, 0, 255, 255}}, 255), 9569107970000.0);
    EXPECT_EQ(grey_total({{255, 255, 0, 0}}, 0), 9569107970000.0);
}

TEST(Dither, TotalIsSummedInProcessingOrder)
{
    // Saturated noise against four screen colours passes 2^53, where the order of the
    // additions shows in the last bits: summing each row left to right would give
    // 19271925534925640.
    Lcg lcg{12345};
    const RasterPtr source = make_rgb(320, 200, [&](uint32_t, uint32_t, int) { return lcg.next_byte() & 1 ? 255 : 0; });
    const RasterPtr palette = make_rgb(4, 1, [](uint32_t x, uint32_t, int c) { return TARGET_PALETTE[x][c]; });
    auto result = dither(source, palette);
    EXPECT_GT(result.total, 9007199254740992.0);
    EXPECT_EQ(result.total, 19271925534925448.0);
}

TEST(Dither, RefusesRastersOfTheWrongKindOrSizeAndSaysWhich)
{
    const RasterPtr source = make_grey_picture({{1, 2}, {3, 4}});
    const RasterPtr palette = make_palette({{0, 0, 0}});
    const RasterPtr grey(raster_create(2, 2, RASTER_GREY));
    const RasterPtr rgb(raster_create(2, 2, RASTER_RGB));
    const RasterPtr small(raster_create(2, 1, RASTER_GREY));
    const RasterPtr wide_palette(raster_create(257, 1, RASTER_RGB));
    for (uint32_t y = 0; y < 2; ++y) {
        std::fill_n(grey->rows[y], 2, 0xEE);
        std::fill_n(rgb->rows[y], 6, 0xEE);
    }
    const struct {
        const char* what;
        const Raster *source, *palette;
        Raster *index, *preview;
        DitherStatus status;
    } cases[] = {
        {"grey source", grey.get(), palette.get(), grey.get(), rgb.get(), DITHER_BAD_SOURCE},
        {"no source", nullptr, palette.get(), grey.get(), rgb.get(), DITHER_BAD_SOURCE},
        {"grey palette", source.get(), grey.get(), grey.get(), rgb.get(), DITHER_BAD_PALETTE},
        {"257 entries", source.get(), wide_palette.get(), grey.get(), rgb.get(), DITHER_BAD_PALETTE},
        {"index too small", source.get(), palette.get(), small.get(), rgb.get(), DITHER_BAD_TARGET},
        {"rgb index", source.get(), palette.get(), rgb.get(), rgb.get(), DITHER_BAD_TARGET},
        {"no preview", source.get(), palette.get(), grey.get(), nullptr, DITHER_BAD_TARGET},
    };
    for (const auto& c : cases) {
        DitherStatus status = DITHER_OK;
        EXPECT_EQ(dither_to_palette(c.source, c.palette, c.index, c.preview, &status), 0.0) << c.what;
        EXPECT_EQ(status, c.status) << c.what << ": " << dither_strerror(status);
    }
    EXPECT_EQ(grey->rows[1][1], 0xEE) << "a refused call leaves the index raster alone";
    EXPECT_EQ(rgb->rows[1][5], 0xEE) << "a refused call leaves the preview alone";
    DitherStatus status = DITHER_BAD_SOURCE;
    EXPECT_GT(dither_to_palette(source.get(), palette.get(), grey.get(), rgb.get(), &status), 0.0);
    EXPECT_EQ(status, DITHER_OK);
}

}  // namespace
