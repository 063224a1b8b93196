#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "dither/dither.h"
#include "dither/eye_judge.h"
#include "screen/palette.h"
#include "test_support.h"

namespace {

constexpr double BLUR_WHITE = 256.0 * 65535.0;
constexpr double WHITE[3] = {9505.0, 10000.0, 10890.0};

// CIELAB's f in doubles, for comparing the judge's integers with.
double lab_f(double t)
{
    return t > 216.0 / 24389.0 ? std::cbrt(t) : t * 841.0 / 108.0 + 4.0 / 29.0;
}

// Pictures that catch a judge out: flat fields, palette-coloured blocks, a hard edge, one
// bright pixel on black, noise, and the smallest sizes, whose edges repeat most.
std::vector<RasterPtr> pictures()
{
    std::vector<RasterPtr> list;
    list.push_back(make_rgb(17, 11, [](uint32_t, uint32_t, int) { return 0; }));
    list.push_back(make_rgb(17, 11, [](uint32_t, uint32_t, int) { return 255; }));
    list.push_back(make_rgb(13, 9, [](uint32_t x, uint32_t y, int c) {
        return TARGET_PALETTE[(x / 3 + 5 * (y / 2)) % 16][c];
    }));
    list.push_back(make_rgb(16, 10, [](uint32_t x, uint32_t, int) { return x < 8 ? 0 : 255; }));
    list.push_back(make_rgb(11, 11, [](uint32_t x, uint32_t y, int) { return x == 5 && y == 4 ? 255 : 0; }));
    Lcg lcg{7};
    list.push_back(make_rgb(23, 14, [&](uint32_t, uint32_t, int) { return lcg.next_byte(); }));
    list.push_back(make_rgb(1, 1, [](uint32_t, uint32_t, int c) { return 60 * c; }));
    list.push_back(make_rgb(2, 7, [&](uint32_t, uint32_t, int) { return lcg.next_byte(); }));
    list.push_back(make_rgb(6, 1, [&](uint32_t, uint32_t, int) { return lcg.next_byte(); }));
    return list;
}

// The judge's answer straight from its definition, in doubles: blurred linear light, the
// matrix, f and the distance, for one pixel of two pictures.
double defined_distance(const Raster* a, const Raster* b, uint32_t x, uint32_t y)
{
    static const int w[5] = {1, 4, 6, 4, 1};
    static const double m[3][3] = {{4124, 3576, 1805}, {2126, 7152, 722}, {193, 1192, 9505}};
    double f[2][3];
    const Raster* pictures[2] = {a, b};
    for (int p = 0; p < 2; ++p) {
        double blurred[3] = {0, 0, 0};
        for (int j = -2; j <= 2; ++j) {
            for (int i = -2; i <= 2; ++i) {
                const int64_t row = std::clamp<int64_t>(int64_t{y} + j, 0, a->height - 1);
                const int64_t column = std::clamp<int64_t>(int64_t{x} + i, 0, a->width - 1);
                for (int c = 0; c < 3; ++c) {
                    blurred[c] += w[i + 2] * w[j + 2] * linearize(pictures[p]->rows[row][3 * column + c]);
                }
            }
        }
        for (int c = 0; c < 3; ++c) {
            const double u = m[c][0] * blurred[0] + m[c][1] * blurred[1] + m[c][2] * blurred[2];
            f[p][c] = lab_f(u / (WHITE[c] * BLUR_WHITE));
        }
    }
    const double dl = 116 * (f[1][1] - f[0][1]);
    const double da = 500 * ((f[1][0] - f[0][0]) - (f[1][1] - f[0][1]));
    const double db = 200 * ((f[1][1] - f[0][1]) - (f[1][2] - f[0][2]));
    return std::sqrt(dl * dl + da * da + db * db);
}

}  // namespace

// The tables' straight lines stay within 1.2 * 10^-5 of CIELAB's f over the whole range of
// every axis, the kink at (6/29)^3 and both ends included.
TEST(EyeJudge, FFollowsCielabsCurveOnEveryAxis)
{
    for (int axis = 0; axis < 3; ++axis) {
        const double d = WHITE[axis] * BLUR_WHITE;
        const int64_t last = static_cast<int64_t>(d);
        for (int64_t u : {int64_t{0}, int64_t{1}, last / 2, last - 1, last}) {
            EXPECT_NEAR(eye_f(axis, u) / 65536.0, lab_f(double(u) / d), 1.2e-5) << axis << " " << u;
        }
        const int64_t kink = static_cast<int64_t>(216.0 / 24389.0 * d);
        for (int64_t u = 0; u <= last; u += last / 40000 + (u < 4 * kink ? 0 : 7919 * 997)) {
            ASSERT_NEAR(eye_f(axis, u) / 65536.0, lab_f(double(u) / d), 1.2e-5) << axis << " " << u;
            if (u < 4 * kink) {
                u += kink / 2000;
            }
        }
        EXPECT_EQ(eye_f(axis, last), 65536) << "white is f = 1 on axis " << axis;
        // f never falls as u grows: the scorer's floor on a screen's lightness rests on it.
        const int32_t* table = eye_f_table(axis);
        for (int64_t i = 0; i <= (last >> EYE_STEP_BITS); ++i) {
            ASSERT_LE(table[i], table[i + 1]) << axis << " " << i;
        }
    }
}

// Every pixel's distance is the CIELAB distance of the two blurred pictures as defined, to
// within what the integers round away (at most 0.03 Delta E, the bound
// the definition proves); the map and the
// total agree; a picture judged against itself is 0 everywhere.
TEST(EyeJudge, DistancesAreTheDefinedCielabDistances)
{
    const std::vector<RasterPtr> list = pictures();
    Lcg lcg{99};
    for (const RasterPtr& picture : list) {
        const RasterPtr screen = make_rgb(picture->width, picture->height,
                                          [&](uint32_t, uint32_t, int c) { return TARGET_PALETTE[lcg.next_byte() % 16][c]; });
        std::vector<uint32_t> map(size_t(picture->width) * picture->height);
        ASSERT_EQ(eye_distance_map(picture.get(), screen.get(), map.data()), DITHER_OK);
        double sum = 0;
        for (uint32_t y = 0; y < picture->height; ++y) {
            for (uint32_t x = 0; x < picture->width; ++x) {
                const double expected = defined_distance(picture.get(), screen.get(), x, y);
                EXPECT_NEAR(map[y * picture->width + x] / EYE_UNITS_PER_DELTA_E, expected, 0.03)
                    << picture->width << "x" << picture->height << " at " << x << "," << y;
                sum += map[y * picture->width + x];
            }
        }
        DitherStatus status = DITHER_BAD_CHOICE;
        EXPECT_EQ(eye_total(picture.get(), screen.get(), &status), sum);
        EXPECT_EQ(status, DITHER_OK);
        EXPECT_EQ(eye_total(picture.get(), picture.get()), 0.0);
    }
}

// Known colours: black against white is CIELAB's whole lightness range, 100; pure red
// against black lies 117.34 away (L* 53.24, a* 80.09, b* 67.20); one bright pixel on black
// spreads its light over the 5 x 5 around it, by the binomial weights.
TEST(EyeJudge, KnownColoursLieTheirCielabDistanceApart)
{
    const RasterPtr black = make_rgb(6, 6, [](uint32_t, uint32_t, int) { return 0; });
    const RasterPtr white = make_rgb(6, 6, [](uint32_t, uint32_t, int) { return 255; });
    const RasterPtr red = make_rgb(6, 6, [](uint32_t, uint32_t, int c) { return c == 0 ? 255 : 0; });
    std::vector<uint32_t> map(36);
    ASSERT_EQ(eye_distance_map(black.get(), white.get(), map.data()), DITHER_OK);
    for (uint32_t d : map) {
        EXPECT_NEAR(d / EYE_UNITS_PER_DELTA_E, 100.0, 1e-3);
    }
    ASSERT_EQ(eye_distance_map(red.get(), black.get(), map.data()), DITHER_OK);
    for (uint32_t d : map) {
        EXPECT_NEAR(d / EYE_UNITS_PER_DELTA_E, 117.34, 0.01);
    }
    const RasterPtr dot = make_rgb(9, 9, [](uint32_t x, uint32_t y, int) { return x == 4 && y == 4 ? 255 : 0; });
    const RasterPtr wide = make_rgb(9, 9, [](uint32_t, uint32_t, int) { return 0; });
    std::vector<uint32_t> spread(81);
    ASSERT_EQ(eye_distance_map(dot.get(), wide.get(), spread.data()), DITHER_OK);
    for (uint32_t y = 0; y < 9; ++y) {
        for (uint32_t x = 0; x < 9; ++x) {
            const bool near = x >= 2 && x <= 6 && y >= 2 && y <= 6;
            EXPECT_EQ(spread[y * 9 + x] > 0, near) << x << "," << y;
        }
    }
    EXPECT_EQ(spread[4 * 9 + 4], *std::max_element(spread.begin(), spread.end()));
    EXPECT_EQ(spread[2 * 9 + 4], spread[4 * 9 + 2]) << "the blur is the same across and down";
}

// The picture's side computed once for a scorer (blurred across, then down) gives what the
// plain judge gives reading all 25 neighbours.
TEST(EyeJudge, PictureComputedOnceJudgesAsThePlainJudge)
{
    Lcg lcg{3};
    for (const RasterPtr& picture : pictures()) {
        const RasterPtr screen = make_rgb(picture->width, picture->height,
                                          [&](uint32_t, uint32_t, int c) { return TARGET_PALETTE[lcg.next_byte() % 4][c]; });
        const size_t pixels = size_t(picture->width) * picture->height;
        std::vector<EyeLab> seen(pixels), shown(pixels);
        ASSERT_EQ(eye_picture_lab(picture.get(), seen.data()), DITHER_OK);
        ASSERT_EQ(eye_picture_lab(screen.get(), shown.data()), DITHER_OK);
        std::vector<uint32_t> map(pixels);
        ASSERT_EQ(eye_distance_map(picture.get(), screen.get(), map.data()), DITHER_OK);
        for (size_t p = 0; p < pixels; ++p) {
            ASSERT_EQ(eye_distance(seen[p], shown[p]), map[p]) << picture->width << "x" << picture->height << " " << p;
        }
    }
}

// A distance's whole root is exact up to 2^53, where the rounded root of k^2 - 1 is k.
TEST(EyeJudge, WholeRootIsExactUpToTwoToTheFiftyThird)
{
    for (double k : {1.0, 2.0, 3.0, 46341.0, 67108863.0, 67108864.0, 67108865.0, 94906265.0}) {
        EXPECT_EQ(eye_whole_root(k * k), k);
        EXPECT_EQ(eye_whole_root(k * k - 1.0), k - 1.0) << k;
        EXPECT_EQ(eye_whole_root(k * k + 1.0), k) << k;
    }
    EXPECT_EQ(eye_whole_root(0.0), 0.0);
    EXPECT_EQ(eye_whole_root(9007199254740991.0), 94906265.0);
}

// What cannot be judged says so and leaves the map alone.
TEST(EyeJudge, RefusesWhatItCannotJudge)
{
    const RasterPtr picture = make_rgb(4, 3, [](uint32_t, uint32_t, int) { return 9; });
    const RasterPtr taller = make_rgb(4, 4, [](uint32_t, uint32_t, int) { return 9; });
    const RasterPtr narrower = make_rgb(3, 3, [](uint32_t, uint32_t, int) { return 9; });
    const RasterPtr grey(raster_create(4, 3, RASTER_GREY));
    const struct {
        const Raster* picture;
        const Raster* screen;
        DitherStatus status;
    } cases[] = {
        {nullptr, picture.get(), DITHER_BAD_SOURCE},  {grey.get(), picture.get(), DITHER_BAD_SOURCE},
        {picture.get(), nullptr, DITHER_BAD_TARGET},  {picture.get(), grey.get(), DITHER_BAD_TARGET},
        {picture.get(), taller.get(), DITHER_BAD_TARGET}, {picture.get(), narrower.get(), DITHER_BAD_TARGET},
    };
    for (const auto& c : cases) {
        std::vector<uint32_t> map(12, 77);
        EXPECT_EQ(eye_distance_map(c.picture, c.screen, map.data()), c.status);
        EXPECT_EQ(map, std::vector<uint32_t>(12, 77));
        DitherStatus status = DITHER_OK;
        EXPECT_EQ(eye_total(c.picture, c.screen, &status), 0.0);
        EXPECT_EQ(status, c.status);
    }
    EXPECT_EQ(eye_distance_map(picture.get(), picture.get(), nullptr), DITHER_BAD_TARGET);
    EXPECT_EQ(eye_picture_lab(grey.get(), nullptr), DITHER_BAD_SOURCE);
}
