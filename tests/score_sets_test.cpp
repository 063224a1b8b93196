#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "converter/search.h"
#include "dither/dither.h"
#include "dither/score_sets.h"
#include "raster/raster.h"
#include "screen/palette.h"

namespace {


enum class Picture { flat, noise, extremes, from_palette, gradient };

const char* name(Picture kind)
{
    switch (kind) {
    case Picture::flat: return "flat";
    case Picture::noise: return "noise";
    case Picture::extremes: return "extremes";
    case Picture::from_palette: return "from_palette";
    case Picture::gradient: return "gradient";
    }
    return "?";
}

// A seeded picture of the given kind. from_palette draws every pixel from colours, so that
// distances tie between equal entries and errors stay at zero for long stretches.
RasterPtr make_picture(Picture kind, uint32_t width, uint32_t height, uint32_t seed, const SetColours& colours)
{
    RasterPtr picture(raster_create(width, height, RASTER_RGB));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    const uint8_t flat[3] = {static_cast<uint8_t>(byte(random)), static_cast<uint8_t>(byte(random)),
                             static_cast<uint8_t>(byte(random))};
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* pixel = picture->rows[y] + 3 * x;
            const int entry = byte(random) % 4;
            for (int c = 0; c < 3; ++c) {
                switch (kind) {
                case Picture::flat: pixel[c] = flat[c]; break;
                case Picture::noise: pixel[c] = static_cast<uint8_t>(byte(random)); break;
                case Picture::extremes: pixel[c] = byte(random) < 128 ? 0 : 255; break;
                case Picture::from_palette: pixel[c] = colours.rgb[entry][c]; break;
                case Picture::gradient: pixel[c] = static_cast<uint8_t>((x * (c + 1) + y * (3 - c)) * 255 / (width + height)); break;
                }
            }
        }
    }
    return picture;
}

// Random sets, some with repeated entries (ties on every pixel) and some of the screen's
// own colours, plus the worst one for the extremes: black, white and the two far corners.
std::vector<SetColours> make_sets(int count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<SetColours> sets;
    sets.push_back(SetColours{{{255, 0, 255}, {0, 255, 0}, {255, 0, 0}, {0, 0, 255}}});
    for (int i = 1; i < count; ++i) {
        SetColours set{};
        for (int k = 0; k < 4; ++k) {
            for (int c = 0; c < 3; ++c) {
                set.rgb[k][c] = static_cast<uint8_t>(byte(random));
            }
        }
        if (i % 5 == 1) {
            set.rgb[2][0] = set.rgb[0][0], set.rgb[2][1] = set.rgb[0][1], set.rgb[2][2] = set.rgb[0][2];
            set.rgb[3][0] = set.rgb[1][0], set.rgb[3][1] = set.rgb[1][1], set.rgb[3][2] = set.rgb[1][2];
        } else if (i % 5 == 2) {
            set = set_colours(palette_sets()[byte(random) * 5]);
        }
        sets.push_back(set);
    }
    return sets;
}

std::vector<double> plain_totals(const Raster* picture, const std::vector<SetColours>& sets)
{
    RasterPtr palette(raster_create(4, 1, RASTER_RGB));
    RasterPtr index(raster_create(picture->width, picture->height, RASTER_GREY));
    RasterPtr preview(raster_create(picture->width, picture->height, RASTER_RGB));
    std::vector<double> totals;
    for (const SetColours& set : sets) {
        std::memcpy(palette->rows[0], set.rgb, sizeof set.rgb);
        totals.push_back(dither_to_palette(picture, palette.get(), index.get(), preview.get()));
    }
    return totals;
}

bool same_bits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

std::vector<ScorePath> paths_to_test()
{
    std::vector<ScorePath> paths{SCORE_PATH_PORTABLE};
    if (score_path_runs(SCORE_PATH_AVX2)) {
        paths.push_back(SCORE_PATH_AVX2);
    } else {
        std::printf("AVX2 with FMA is not available here: only the portable path is compared\n");
    }
    return paths;
}

const char* path_name(ScorePath path)
{
    return path == SCORE_PATH_AVX2 ? "avx2" : "portable";
}

// Every path, with and without pruning, against dither_to_palette on one picture.
void expect_totals_match(const Raster* picture, const std::vector<SetColours>& sets, const std::string& what)
{
    const std::vector<double> expected = plain_totals(picture, sets);
    for (ScorePath path : paths_to_test()) {
        for (bool prune : {false, true}) {
            std::vector<double> totals(sets.size(), -1.0);
            ASSERT_TRUE(score_sets(picture, sets.data(), static_cast<int>(sets.size()), prune, path, totals.data()));
            double best_before = INFINITY;
            for (size_t j = 0; j < sets.size(); ++j) {
                const std::string where =
                    what + " path " + path_name(path) + (prune ? " pruned" : "") + " set " + std::to_string(j);
                if (!prune || expected[j] < best_before) {
                    EXPECT_TRUE(same_bits(totals[j], expected[j]))
                        << where << ": " << totals[j] << " instead of " << expected[j];
                } else {
                    // Cut short or complete; either way it must not look like a winner.
                    EXPECT_TRUE(totals[j] == INFINITY || same_bits(totals[j], expected[j])) << where;
                }
                best_before = std::min(best_before, expected[j]);
            }
        }
    }
}

TEST(ScoreSets, TotalsMatchThePlainDithererBitForBit)
{
    const struct {
        uint32_t width, height;
    } sizes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {7, 5}, {33, 17}};
    const Picture kinds[] = {Picture::flat, Picture::noise, Picture::extremes, Picture::from_palette,
                             Picture::gradient};
    uint32_t seed = 1;
    for (const auto& size : sizes) {
        for (Picture kind : kinds) {
            // 37 sets are more than the lanes, so lanes are refilled while others run; 3 fit
            // in a single group of lanes, which the vector kernel runs on its own.
            const std::vector<SetColours> sets = make_sets(seed % 2 == 0 ? 3 : 37, seed);
            const RasterPtr picture = make_picture(kind, size.width, size.height, seed, sets[seed % sets.size()]);
            expect_totals_match(picture.get(), sets,
                                std::string(name(kind)) + " " + std::to_string(size.width) + "x" +
                                    std::to_string(size.height));
            ++seed;
        }
    }
}

TEST(ScoreSets, FullPicturesAgreeEvenWhereTotalsPassTwoToTheFiftyThird)
{
    const std::vector<SetColours> sets = make_sets(21, 99);
    for (Picture kind : {Picture::extremes, Picture::noise, Picture::from_palette}) {
        const RasterPtr picture = make_picture(kind, 320, 200, 7, sets[3]);
        expect_totals_match(picture.get(), sets, name(kind));
    }
    // Above 2^53 not every integer is a double, so the totals can only agree if each is
    // summed in the plain ditherer's order; make sure the case is really there.
    const RasterPtr extremes = make_picture(Picture::extremes, 320, 200, 7, sets[3]);
    double largest = 0.0;
    for (double total : plain_totals(extremes.get(), sets)) {
        largest = std::max(largest, total);
    }
    EXPECT_GT(largest, 9007199254740992.0);
}

TEST(ScoreSets, EmptyPicturesScoreZeroAndBadArgumentsAreRefused)
{
    const std::vector<SetColours> sets = make_sets(5, 3);
    for (ScorePath path : paths_to_test()) {
        for (const auto& size : {std::pair<uint32_t, uint32_t>{0, 4}, {4, 0}}) {
            RasterPtr empty(raster_create(size.first, size.second, RASTER_RGB));
            std::vector<double> totals(sets.size(), -1.0);
            ASSERT_TRUE(score_sets(empty.get(), sets.data(), 5, true, path, totals.data()));
            for (double total : totals) {
                EXPECT_EQ(total, 0.0);
            }
        }
        RasterPtr grey(raster_create(4, 4, RASTER_GREY));
        double untouched = -1.0;
        EXPECT_FALSE(score_sets(grey.get(), sets.data(), 1, true, path, &untouched));
        EXPECT_FALSE(score_sets(nullptr, sets.data(), 1, true, path, &untouched));
        EXPECT_EQ(untouched, -1.0);
        RasterPtr picture(raster_create(4, 4, RASTER_RGB));
        EXPECT_TRUE(score_sets(picture.get(), sets.data(), 0, true, path, &untouched));
    }
}

std::string search_output(const Raster* picture, bool plain, ScorePath path, PaletteSet* chosen)
{
    RasterPtr palette(raster_create(4, 1, RASTER_RGB));
    RasterPtr index(raster_create(picture->width, picture->height, RASTER_GREY));
    RasterPtr preview(raster_create(picture->width, picture->height, RASTER_RGB));
    std::FILE* progress = std::tmpfile();
    *chosen = plain ? palette_search_plain(picture, palette.get(), index.get(), preview.get(), progress)
                    : palette_search(picture, palette.get(), index.get(), preview.get(), progress, path);
    std::string text(static_cast<size_t>(std::ftell(progress)), '\0');
    std::rewind(progress);
    const size_t read = std::fread(text.data(), 1, text.size(), progress);
    std::fclose(progress);
    text.resize(read);
    return text;
}

TEST(PaletteSearch, ChoosesAndPrintsExactlyAsThePlainSearch)
{
    const struct {
        Picture kind;
        uint32_t width, height;
    } cases[] = {
        {Picture::noise, 40, 25},        {Picture::gradient, 40, 25}, {Picture::extremes, 24, 16},
        {Picture::from_palette, 24, 16}, {Picture::flat, 8, 8},       {Picture::noise, 320, 200},
    };
    uint32_t seed = 11;
    for (const auto& c : cases) {
        // Screen colours 0, 1, 2 and 3: the very first set is exact and no later one beats it.
        const RasterPtr picture = make_picture(c.kind, c.width, c.height, seed++, set_colours(palette_sets()[0]));
        PaletteSet plain_choice{};
        const std::string expected = search_output(picture.get(), true, SCORE_PATH_PORTABLE, &plain_choice);
        for (ScorePath path : paths_to_test()) {
            PaletteSet choice{};
            const std::string printed = search_output(picture.get(), false, path, &choice);
            const std::string where = std::string(name(c.kind)) + " " + std::to_string(c.width) + "x" +
                                      std::to_string(c.height) + " path " + path_name(path);
            EXPECT_EQ(printed, expected) << where;
            EXPECT_EQ(choice.bck, plain_choice.bck) << where;
            EXPECT_EQ(choice.fore, plain_choice.fore) << where;
            EXPECT_EQ(choice.brd, plain_choice.brd) << where;
            EXPECT_EQ(choice.aux, plain_choice.aux) << where;
        }
        if (c.kind == Picture::from_palette) {
            EXPECT_EQ(expected, "bck=2, fore=1, brd=0, aux=3, dist=0.000000\n");
        }
    }
}

}  // namespace
