#include <gtest/gtest.h>

#include <string>

#include "converter/screen_file.h"
#include "test_support.h"

namespace {

constexpr PaletteSet FIRST_SET{.bck = 2, .fore = 1, .brd = 0, .aux = 3};

struct IndexRaster {
    Raster* raster = raster_create(SCREEN_WIDTH, SCREEN_HEIGHT, RASTER_GREY);
    explicit IndexRaster(uint8_t slot)
    {
        for (uint32_t y = 0; y < SCREEN_HEIGHT; ++y) std::fill(raster->rows[y], raster->rows[y] + SCREEN_WIDTH, slot);
    }
    ~IndexRaster() { raster_destroy(raster); }
};

std::string packed(const Raster* index, const PaletteSet& set)
{
    std::string bytes(SCREEN_FILE_SIZE, '\0');
    pack_screen(index, set, reinterpret_cast<uint8_t*>(bytes.data()));
    return bytes;
}

TEST(ScreenFile, ColourBytesCarryTheFourRoles)
{
    IndexRaster index(SLOT_BCK);
    const std::string first = packed(index.raster, FIRST_SET);
    EXPECT_EQ(static_cast<uint8_t>(first[0]), 0x39);
    EXPECT_EQ(static_cast<uint8_t>(first[1]), 0x28);
    const std::string last = packed(index.raster, {.bck = 14, .fore = 7, .brd = 6, .aux = 15});
    EXPECT_EQ(static_cast<uint8_t>(last[0]), 0xFF);
    EXPECT_EQ(static_cast<uint8_t>(last[1]), 0xEE);
}

TEST(ScreenFile, UniformPicturesFillThePixelData)
{
    const struct {
        uint8_t slot;
        char byte;
    } cases[] = {{SLOT_BCK, '\x00'}, {SLOT_BRD, '\x55'}, {SLOT_FORE, '\xAA'}, {SLOT_AUX, '\xFF'}};
    for (const auto& c : cases) {
        IndexRaster index(c.slot);
        EXPECT_EQ(packed(index.raster, FIRST_SET).substr(2), std::string(16000, c.byte)) << "slot " << int{c.slot};
    }
}

TEST(ScreenFile, PixelsGoColumnGroupByColumnGroupLeftmostHigh)
{
    const struct {
        uint32_t x, y;
        uint8_t slot;
        size_t offset;
        uint8_t byte;
    } cases[] = {
        {5, 7, SLOT_FORE, 209, 32},                // group 1, second pixel of four
        {0, 0, SLOT_AUX, 2, 0xC0},                 // first pixel, high bits
        {3, 0, SLOT_BRD, 2, 0x01},                 // fourth pixel, low bits
        {0, 199, SLOT_BRD, 201, 0x40},             // bottom of the first group
        {4, 0, SLOT_BRD, 202, 0x40},               // top of the second group
        {319, 199, SLOT_FORE, 16001, 0x02},        // last byte of the file
    };
    for (const auto& c : cases) {
        IndexRaster index(SLOT_BCK);
        index.raster->rows[c.y][c.x] = c.slot;
        std::string expected(SCREEN_FILE_SIZE, '\0');
        expected[0] = '\x39';
        expected[1] = '\x28';
        expected[c.offset] = static_cast<char>(c.byte);
        EXPECT_EQ(packed(index.raster, FIRST_SET), expected) << "pixel " << c.x << "," << c.y;
    }
}

TEST(ScreenFile, WritesExactlyTheFileSizeAndReportsFailure)
{
    ScratchDir dir;
    IndexRaster index(SLOT_AUX);
    const std::string name = dir / "picture.scr";
    ASSERT_TRUE(write_packed_screen(name.c_str(), index.raster, FIRST_SET));
    EXPECT_EQ(read_file(name), packed(index.raster, FIRST_SET));
    EXPECT_EQ(read_file(name).size(), 16002u);

    EXPECT_FALSE(write_packed_screen((dir / "missing/picture.scr").c_str(), index.raster, FIRST_SET));
    EXPECT_FALSE(write_packed_screen("/dev/full", index.raster, FIRST_SET)) << "a full device must not pass";
}

}  // namespace
