#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "converter/palette.h"
#include "dither/dither.h"
#include "test_support.h"

namespace {

// A palette raster holding the given colours; the caller destroys it.
Raster* make_palette(const std::vector<std::array<uint8_t, 3>>& colours)
{
    return make_rgb(static_cast<uint32_t>(colours.size()), 1, [&](uint32_t x, uint32_t, int c) { return colours[x][c]; });
}

// A grey picture (equal channels) given row by row.
Raster* make_grey_picture(const std::vector<std::vector<uint8_t>>& rows)
{
    return make_rgb(static_cast<uint32_t>(rows[0].size()), static_cast<uint32_t>(rows.size()),
                    [&](uint32_t x, uint32_t y, int) { return rows[y][x]; });
}

// Dithers source with palette into fresh index and preview rasters.
struct Dithered {
    double total;
    Raster* index;
    Raster* preview;
    ~Dithered()
    {
        raster_destroy(index);
        raster_destroy(preview);
    }
};

std::unique_ptr<Dithered> dither(const Raster* source, const Raster* palette)
{
    auto result = std::make_unique<Dithered>();
    result->index = raster_create(source->width, source->height, RASTER_GREY);
    result->preview = raster_create(source->width, source->height, RASTER_RGB);
    result->total = dither_to_palette(source, palette, result->index, result->preview);
    return result;
}

double grey_total(const std::vector<std::vector<uint8_t>>& rows, uint8_t palette_grey)
{
    Raster* source = make_grey_picture(rows);
    Raster* palette = make_palette({{palette_grey, palette_grey, palette_grey}});
    const double total = dither(source, palette)->total;
    raster_destroy(palette);
    raster_destroy(source);
    return total;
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
    Raster* palette = make_palette(colours);
    const uint8_t expected_entry[4] = {0, 1, 2, 1};
    Lcg lcg{7};
    std::vector<int> entry_of(13 * 9);
    for (int& e : entry_of) e = lcg.next_byte() % 4;
    Raster* source = make_rgb(13, 9, [&](uint32_t x, uint32_t y, int c) { return colours[entry_of[y * 13 + x]][c]; });

    auto result = dither(source, palette);
    EXPECT_EQ(result->total, 0.0);
    for (uint32_t y = 0; y < 9; ++y) {
        for (uint32_t x = 0; x < 13; ++x) {
            const int entry = entry_of[y * 13 + x];
            EXPECT_EQ(result->index->rows[y][x], expected_entry[entry]) << x << "," << y;
            for (int c = 0; c < 3; ++c) {
                EXPECT_EQ(result->preview->rows[y][3 * x + c], colours[entry][c]);
            }
        }
    }
    raster_destroy(source);
    raster_destroy(palette);
}

TEST(Dither, SinglePixelScoresItsOwnDistance)
{
    Raster* source = make_rgb(1, 1, [](uint32_t, uint32_t, int c) { return c == 0 ? 200 : c == 1 ? 10 : 90; });
    Raster* palette = make_palette({{255, 255, 255}, {180, 0, 100}, {0, 0, 0}});
    auto result = dither(source, palette);
    const double dr = linearize(200) - linearize(180), dg = linearize(10), db = linearize(90) - linearize(100);
    EXPECT_EQ(result->total, 299 * dr * dr + 587 * dg * dg + 114 * db * db);
    EXPECT_EQ(result->index->rows[0][0], 1);
    raster_destroy(source);
    raster_destroy(palette);
}

TEST(Dither, EmptyPictureScoresZero)
{
    Raster* source = raster_create(0, 4, RASTER_RGB);
    Raster* palette = make_palette({{1, 2, 3}});
    EXPECT_EQ(dither(source, palette)->total, 0.0);
    raster_destroy(source);
    raster_destroy(palette);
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
    Raster* source = make_rgb(320, 200, [&](uint32_t, uint32_t, int) { return lcg.next_byte() & 1 ? 255 : 0; });
    Raster* palette = make_rgb(4, 1, [](uint32_t x, uint32_t, int c) { return TARGET_PALETTE[x][c]; });
    auto result = dither(source, palette);
    EXPECT_GT(result->total, 9007199254740992.0);
    EXPECT_EQ(result->total, 19271925534925448.0);
    raster_destroy(source);
    raster_destroy(palette);
}

TEST(Dither, RefusesRastersOfTheWrongKindOrSize)
{
    Raster* source = make_grey_picture({{1, 2}, {3, 4}});
    Raster* palette = make_palette({{0, 0, 0}});
    Raster* grey = raster_create(2, 2, RASTER_GREY);
    Raster* rgb = raster_create(2, 2, RASTER_RGB);
    Raster* small = raster_create(2, 1, RASTER_GREY);
    Raster* wide_palette = raster_create(257, 1, RASTER_RGB);
    EXPECT_TRUE(std::isnan(dither_to_palette(grey, palette, grey, rgb)));
    EXPECT_TRUE(std::isnan(dither_to_palette(source, grey, grey, rgb)));
    EXPECT_TRUE(std::isnan(dither_to_palette(source, wide_palette, grey, rgb)));
    EXPECT_TRUE(std::isnan(dither_to_palette(source, palette, small, rgb)));
    EXPECT_TRUE(std::isnan(dither_to_palette(source, palette, rgb, rgb)));
    EXPECT_TRUE(std::isnan(dither_to_palette(nullptr, palette, grey, rgb)));
    EXPECT_FALSE(std::isnan(dither_to_palette(source, palette, grey, rgb)));
    for (Raster* r : {source, palette, grey, rgb, small, wide_palette}) raster_destroy(r);
}

}  // namespace
