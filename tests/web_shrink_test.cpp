// The web page's shrink from a cropped photo to the 320 x 200 source, natively, so the
// sanitizers watch it too; the browser tests run it on pictures the browser decoded.
#include "shrink.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace {

using Pixel = std::function<std::vector<uint8_t>(uint32_t x, uint32_t y)>;  // RGBA

// Pixels are appended row after row, the layout shrink_to_screen reads; pixel must return exactly
// four bytes, or every later pixel would shift.
std::vector<uint8_t> picture(uint32_t width, uint32_t height, const Pixel& pixel)
{
    std::vector<uint8_t> rgba;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const std::vector<uint8_t> p = pixel(x, y);
            rgba.insert(rgba.end(), p.begin(), p.end());
        }
    }
    return rgba;
}

// Equal channels let one expected number stand for all three of an output pixel.
std::vector<uint8_t> grey(uint8_t v, uint8_t alpha = 255)
{
    return {v, v, v, alpha};
}

}  // namespace

TEST(WebShrink, AveragesLightNotNumbers)
{
    // Halved, each box holds two white pixels of four: light 0.5, which the sRGB curve turns into
    // 188, where averaging the numbers would give 128. At 1.5 columns a pixel, output 0 covers
    // black column 0 and half of white column 1, so 0.5 / 1.5 = 1/3 and 156; output 2 covers white
    // column 3 and half of black column 4, so 2/3 and 213. In the stretched row 160 x 3.125 = 500,
    // so no box straddles the edge.
    const struct {
        const char* name;
        uint32_t width, height;
        Pixel pixel;
        std::function<int(uint32_t x, uint32_t y)> expected;  // the grey of output pixel (x, y)
    } cases[] = {
        {"black and white checkerboard, halved", 640, 400,
         [](uint32_t x, uint32_t y) { return grey((x + y) % 2 ? 255 : 0); }, [](uint32_t, uint32_t) { return 188; }},
        {"columns 1.5 to a pixel: a third or two thirds of the light", 480, 300,
         [](uint32_t x, uint32_t) { return grey(x % 2 ? 255 : 0); },
         [](uint32_t x, uint32_t) { return x % 4 < 2 ? 156 : 213; }},
        {"the screen's own size, unchanged", 320, 200, [](uint32_t x, uint32_t y) { return grey((x * 7 + y) & 255); },
         [](uint32_t x, uint32_t y) { return (x * 7 + y) & 255; }},
        {"one pixel, enlarged", 1, 1, [](uint32_t, uint32_t) { return grey(77); }, [](uint32_t, uint32_t) { return 77; }},
        {"a single row, stretched", 1000, 1, [](uint32_t x, uint32_t) { return grey(x < 500 ? 0 : 255); },
         [](uint32_t x, uint32_t) { return x < 160 ? 0 : 255; }},
        {"transparent over black", 4, 4, [](uint32_t, uint32_t) { return grey(255, 0); },
         [](uint32_t, uint32_t) { return 0; }},
        {"half transparent white: half the light", 4, 4, [](uint32_t, uint32_t) { return grey(255, 255 / 2 + 1); },
         [](uint32_t, uint32_t) { return 188; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> rgba = picture(c.width, c.height, c.pixel);
        // Filled with 1, not 0, so a pixel left unwritten can't pass for the black some cases
        // expect.
        std::vector<uint8_t> rgb(320 * 200 * 3, 1);
        ASSERT_TRUE(shrink_to_screen(rgba.data(), c.width, c.height, rgb.data()));
        for (uint32_t y = 0; y < 200; ++y) {
            for (uint32_t x = 0; x < 320; ++x) {
                const size_t at = (y * 320 + x) * 3;
                // A mismatch ends the whole test at once, instead of reporting up to 64 000
                // pixels.
                ASSERT_EQ(rgb[at], c.expected(x, y)) << "pixel " << x << ", " << y;
                ASSERT_EQ(rgb[at + 1], rgb[at]);
                ASSERT_EQ(rgb[at + 2], rgb[at]);
            }
        }
    }
}

TEST(WebShrink, RefusesAnEmptyPicture)
{
    std::vector<uint8_t> rgb(320 * 200 * 3, 1);
    // One real pixel, so only the zero dimension, tried on each side in turn, can cause the
    // refusal.
    const uint8_t pixel[4] = {9, 9, 9, 255};
    EXPECT_FALSE(shrink_to_screen(pixel, 0, 1, rgb.data()));
    EXPECT_FALSE(shrink_to_screen(pixel, 1, 0, rgb.data()));
    EXPECT_EQ(rgb, std::vector<uint8_t>(320 * 200 * 3, 1)) << "nothing written";
}
