/*
 * Checks the picture adjustments of dither/adjust.h at three levels: the 256-entry tone table,
 * whole pictures changed in place, and the text form of gamma. Expected values come from small
 * worked cases, from the library's pow within a rounding bound, and from two fixed numbers that
 * pin exact bytes. Gamma is held in hundredths, so 100 is neutral, while the other three settings
 * are neutral at 0. The refusal cases check both the status returned and that the pixels stay as
 * they were.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "dither/adjust.h"
#include "test_support.h"

namespace {

// One pixel adjusted.
std::array<int, 3> adjusted(std::array<int, 3> rgb, const Adjustments& adjustments)
{
    const RasterPtr pixel = make_rgb(1, 1, [&](uint32_t, uint32_t, int c) { return rgb[c]; });
    // EXPECT rather than ASSERT, since a fatal assertion returns without a value and so compiles
    // only in a void function.
    EXPECT_EQ(adjust_picture(pixel.get(), adjustments), DITHER_OK);
    return {pixel->rows[0][0], pixel->rows[0][1], pixel->rows[0][2]};
}

Adjustments with(int brightness, int contrast, int saturation, int gamma)
{
    Adjustments a;
    a.brightness = brightness;
    a.contrast = contrast;
    a.saturation = saturation;
    a.gamma = gamma;
    return a;
}

TEST(Adjust, NeutralValuesLeaveEveryValueAsItWas)
{
    uint8_t table[256];
    adjust_tone_table(Adjustments{}, table);
    for (int v = 0; v < 256; ++v) {
        EXPECT_EQ(table[v], v);
    }
    // Saturation mixes the three channels of a pixel, which a table of single values cannot show,
    // so a whole picture of noise is compared too.
    Lcg lcg{5};
    const RasterPtr picture = make_rgb(40, 30, [&](uint32_t, uint32_t, int) { return lcg.next_byte(); });
    const std::string before = ppm_bytes(picture.get());
    ASSERT_EQ(adjust_picture(picture.get(), Adjustments{}), DITHER_OK);
    EXPECT_EQ(ppm_bytes(picture.get()), before);
}

TEST(Adjust, EachStepGivesItsFormulasValues)
{
    // Halves round upward: at brightness -50, 3 becomes 1.5 and then 2. Saturation 100 on (200,
    // 100, 50), whose luma is 124.2, gives 275.8, 75.8 and -24.2, clamped and rounded to 255, 76
    // and 0. The last case fixes the order of steps: 100 brightened to 150 and then contrasted
    // gives 172.5, so 173, where contrast first would end at 109.
    const struct {
        const char* what;
        Adjustments adjustments;
        std::array<int, 3> in, out;
    } cases[] = {
        {"brightness -100 is black", with(-100, 0, 0, 100), {255, 128, 7}, {0, 0, 0}},
        {"brightness 100 doubles, up to white", with(100, 0, 0, 100), {100, 200, 0}, {200, 255, 0}},
        {"brightness -50 halves, halves upward", with(-50, 0, 0, 100), {3, 101, 255}, {2, 51, 128}},
        {"contrast -100 is mid-grey", with(0, -100, 0, 100), {0, 255, 90}, {128, 128, 128}},
        {"contrast 100 doubles the distance from 127.5", with(0, 100, 0, 100), {64, 200, 128}, {1, 255, 129}},
        {"gamma 2 lightens", with(0, 0, 0, 200), {64, 0, 255}, {128, 0, 255}},
        {"gamma 0.5 darkens", with(0, 0, 0, 50), {128, 128, 128}, {64, 64, 64}},
        {"gamma 4", with(0, 0, 0, 400), {64, 64, 64}, {180, 180, 180}},
        {"gamma 2.2", with(0, 0, 0, 220), {100, 100, 100}, {167, 167, 167}},
        {"gamma 0.3", with(0, 0, 0, 30), {200, 200, 200}, {113, 113, 113}},
        {"saturation -100 is the luma grey", with(0, 0, -100, 100), {255, 0, 0}, {76, 76, 76}},
        {"saturation 100 doubles the distance from luma", with(0, 0, 100, 100), {200, 100, 50}, {255, 76, 0}},
        {"brightness before contrast", with(50, 100, 0, 100), {100, 100, 100}, {173, 173, 173}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(adjusted(c.in, c.adjustments), c.out) << c.what;
    }
}

TEST(Adjust, GammaTablesAreTheRoundedPowersEverywhere)
{
    // Within rounding of the library's pow (which may differ by an ulp between processors:
    // the table is built without it), and the same table on every platform, as its sum
    // of value times place shows.
    for (int gamma : {25, 33, 50, 70, 99, 101, 150, 220, 300, 400}) {
        uint8_t table[256];
        adjust_tone_table(with(0, 0, 0, gamma), table);
        for (int v = 0; v < 256; ++v) {
            // The exponent is the inverse of gamma: gamma 50 squares, taking 128 to 64.25, which
            // the table must hold as 64.
            const double exact = 255.0 * std::pow(v / 255.0, 100.0 / gamma);
            EXPECT_LE(std::abs(table[v] - exact), 0.5 + 1e-9) << "gamma " << gamma << ", value " << v;
        }
    }
    uint8_t table[256];
    adjust_tone_table(with(0, 0, 0, 220), table);
    uint64_t weighted = 0;
    for (int v = 0; v < 256; ++v) {
        // Weighting by place catches two entries that trade values, which a plain sum would miss;
        // v + 1 lets entry 0 count as well.
        weighted += uint64_t{table[v]} * (v + 1);
    }
    EXPECT_EQ(weighted, 6831939u);
}

TEST(Adjust, GammaIsWrittenWithAtMostTwoDecimals)
{
    // Digits may be missing on one side of the point but not on both: "." is among the refused
    // texts below.
    const std::pair<const char*, int> good[] = {{"1", 100}, {"0.25", 25}, {"2.5", 250}, {".5", 50}, {"4.", 400}, {"4.00", 400}};
    for (auto [text, expected] : good) {
        int hundredths = 0;
        EXPECT_TRUE(gamma_from_text(text, &hundredths)) << text;
        EXPECT_EQ(hundredths, expected) << text;
    }
    for (const char* text : {"", ".", "1.234", "-1", "1e2", "abc", "1,5", " 1", "99999999999"}) {
        int hundredths = 0;
        EXPECT_FALSE(gamma_from_text(text, &hundredths)) << text;
    }
}

TEST(Adjust, ValuesOutOfRangeAreRefusedAndTouchNothing)
{
    const RasterPtr picture = make_rgb(2, 2, [](uint32_t, uint32_t, int) { return 77; });
    // The first five lie one step outside a limit; the limits themselves, such as brightness -100
    // or gamma 25 and 400, are accepted in other tests here.
    for (const Adjustments& a : {with(101, 0, 0, 100), with(0, -101, 0, 100), with(0, 0, 101, 100),
                                 with(0, 0, 0, 24), with(0, 0, 0, 401), with(0, 0, 0, 0)}) {
        EXPECT_FALSE(adjustments_valid(a));
        EXPECT_EQ(adjust_picture(picture.get(), with(a.brightness, a.contrast, a.saturation, a.gamma)), DITHER_BAD_CHOICE);
    }
    // Byte 5 of row 1 is the last channel of the last pixel.
    EXPECT_EQ(picture->rows[1][5], 77);
    const RasterPtr grey(raster_create(2, 2, RASTER_GREY));
    // The adjustments are valid here, so the refusal can only be the raster's.
    EXPECT_EQ(adjust_picture(grey.get(), with(10, 0, 0, 100)), DITHER_BAD_SOURCE);
    EXPECT_EQ(adjust_picture(nullptr, Adjustments{}), DITHER_BAD_SOURCE);
}

// The adjustments, gamma's square roots among them, give every processor the same bytes, as
// a hash of them shows (these tests run on WebAssembly and 64-bit ARM too).
TEST(Adjust, GiveTheSameBytesOnEveryProcessor)
{
    uint64_t hash = 14695981039346656037u;  // FNV-1a over every adjusted picture's bytes
    for (int gamma : {25, 33, 70, 100, 101, 180, 250, 399, 400}) {
        Adjustments adjustments;
        adjustments.gamma = gamma;
        // Small settings that vary with gamma and take both signs: gamma 100 gives brightness -1,
        // contrast -4 and saturation 3, so even neutral gamma changes the picture.
        adjustments.brightness = gamma % 7 - 3;
        adjustments.contrast = gamma % 11 - 5;
        adjustments.saturation = gamma % 13 - 6;
        // Each row runs through all 256 values in every channel, and the channels of a pixel are
        // 85 apart, so saturation has colour to work on. The ramp is made anew each round because
        // adjusting overwrites it.
        const RasterPtr ramp = make_rgb(256, 3, [](uint32_t x, uint32_t y, int c) { return (x + 85 * (y + c)) % 256; });
        ASSERT_EQ(adjust_picture(ramp.get(), adjustments), DITHER_OK);
        for (char byte : ppm_bytes(ramp.get())) {
            // Plain char is signed on some processors and unsigned on others; without the cast,
            // bytes from 128 up would be sign-extended on some and change the hash.
            hash = (hash ^ static_cast<uint8_t>(byte)) * 1099511628211u;
        }
    }
    EXPECT_EQ(hash, 3878418671985316786u);
}

}  // namespace
