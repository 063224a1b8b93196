// The screen file both ways: packing, unpacking, and the file itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "screen/palette.h"
#include "screen/screen_file.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The four values all differ, so swapping two roles changes the colour bytes. This set packs to
// 0x39, 0x28, which the tests below spell out by hand.
constexpr PaletteSet FIRST_SET{.bck = 2, .fore = 1, .brd = 0, .aux = 3};

// A 320 x 200 index raster with every pixel set to value.
RasterPtr index_raster(uint8_t value)
{
    // RASTER_GREY gives one byte per pixel, so a row can be filled with SCREEN_WIDTH copies of
    // value. Value need not be a slot: the tests also pass 0xEE as a marker.
    RasterPtr index(raster_create(SCREEN_WIDTH, SCREEN_HEIGHT, RASTER_GREY));
    for (uint32_t y = 0; y < SCREEN_HEIGHT; ++y) std::fill_n(index->rows[y], SCREEN_WIDTH, value);
    return index;
}

Bytes packed(const Raster* index, const PaletteSet& set)
{
    // pack_screen gets a bare pointer and no length, so the buffer must have its full size before
    // the call.
    Bytes bytes(SCREEN_FILE_SIZE);
    pack_screen(index, set, bytes.data());
    return bytes;
}

// Both rasters must be at least 320 x 200 with one byte per pixel, because neither size nor format
// is checked here.
bool same_pixels(const Raster* a, const Raster* b)
{
    for (uint32_t y = 0; y < SCREEN_HEIGHT; ++y) {
        if (!std::equal(a->rows[y], a->rows[y] + SCREEN_WIDTH, b->rows[y])) return false;
    }
    return true;
}

// Byte 0 holds aux in the high four bits and fore in the low three; byte 1 holds bck and brd the
// same way. Bit 3 is set in both. For FIRST_SET that is 3 << 4 | 8 | 1 = 0x39 and 2 << 4 | 8 | 0 =
// 0x28.
TEST(ScreenFile, ColourBytesCarryTheFourRoles)
{
    const RasterPtr index = index_raster(SLOT_BCK);
    const Bytes first = packed(index.get(), FIRST_SET);
    EXPECT_EQ(first[0], 0x39);
    EXPECT_EQ(first[1], 0x28);
    const Bytes last = packed(index.get(), {.bck = 14, .fore = 7, .brd = 6, .aux = 15});
    EXPECT_EQ(last[0], 0xFF);
    EXPECT_EQ(last[1], 0xEE);
}

TEST(ScreenFile, UniformPicturesFillThePixelData)
{
    // A pixel takes two bits, so a uniform picture repeats its slot code four times in each byte:
    // code 2 (binary 10) gives 10101010, or 0xAA.
    const struct {
        uint8_t slot;
        uint8_t byte;
    } cases[] = {{SLOT_BCK, 0x00}, {SLOT_BRD, 0x55}, {SLOT_FORE, 0xAA}, {SLOT_AUX, 0xFF}};
    for (const auto& c : cases) {
        const Bytes bytes = packed(index_raster(c.slot).get(), FIRST_SET);
        // The first two bytes are the colours. The other 16000 are 320 * 200 pixels at four to a
        // byte.
        EXPECT_EQ(Bytes(bytes.begin() + 2, bytes.end()), Bytes(16000, c.byte)) << "slot " << int{c.slot};
    }
}

// Hand-made bytes, checked in both directions, so that a layout mistake shared by packing
// and unpacking still shows.
TEST(ScreenFile, EachPixelLivesWhereTheLayoutPutsIt)
{
    // Four neighbouring pixels share a byte, and a group of 200 such bytes runs down the screen
    // before the next group starts. The offset is 2 + x / 4 * 200 + y, and the slot is shifted
    // left by 6 - 2 * (x % 4). Pixel 5,7 gives 2 + 200 + 7 = 209 and 2 << 4 = 0x20.
    const struct {
        uint32_t x, y;
        uint8_t slot;
        size_t offset;
        uint8_t byte;
    } cases[] = {
        {5, 7, SLOT_FORE, 209, 0x20},        // group 1, second pixel of four
        {0, 0, SLOT_AUX, 2, 0xC0},           // first pixel, high bits
        {3, 0, SLOT_BRD, 2, 0x01},           // fourth pixel, low bits
        {0, 199, SLOT_BRD, 201, 0x40},       // bottom of the first group
        {2, 199, SLOT_AUX, 201, 0x0C},       // third pixel, bottom of the first group
        {4, 0, SLOT_BRD, 202, 0x40},         // top of the second group
        {319, 199, SLOT_FORE, 16001, 0x02},  // last byte of the file
    };
    for (const auto& c : cases) {
        const RasterPtr index = index_raster(SLOT_BCK);
        index->rows[c.y][c.x] = c.slot;
        // Comparing whole files also catches stray bits outside the one expected byte. It relies
        // on blank_screen() carrying the colour bytes of FIRST_SET, with all pixel data zero.
        Bytes expected = blank_screen();
        expected[c.offset] = c.byte;
        EXPECT_EQ(packed(index.get(), FIRST_SET), expected) << "packing pixel " << c.x << "," << c.y;

        // 0xEE is no slot code (they run from 0 to 3), so a pixel that unpacking fails to write
        // shows up in the comparison.
        const RasterPtr unpacked = index_raster(0xEE);
        PaletteSet set{};
        ASSERT_EQ(unpack_screen(expected.data(), expected.size(), &set, unpacked.get()), SCREEN_OK);
        EXPECT_TRUE(same_pixels(unpacked.get(), index.get())) << "unpacking pixel " << c.x << "," << c.y;
    }
}

TEST(ScreenFile, UnpacksWhatWasPackedWhateverTheSet)
{
    // The fixed seed makes each run use the same pictures. The generator is not reset between
    // sets, so each set gets a new stretch of the sequence.
    std::mt19937 random(5);
    // Sets the converter chooses, and ones it never would (roles out of order, repeated,
    // every bit of the colour bytes set): the file can hold them all.
    const PaletteSet sets[] = {
        FIRST_SET,
        {.bck = 14, .fore = 7, .brd = 6, .aux = 15},
        {.bck = 0, .fore = 5, .brd = 7, .aux = 1},
        {.bck = 15, .fore = 7, .brd = 7, .aux = 15},
        {.bck = 0, .fore = 0, .brd = 0, .aux = 0},
    };
    for (const PaletteSet& set : sets) {
        const RasterPtr index = index_raster(0);
        for (uint32_t y = 0; y < SCREEN_HEIGHT; ++y)
            for (uint32_t x = 0; x < SCREEN_WIDTH; ++x) index->rows[y][x] = static_cast<uint8_t>(random() & 3);
        const Bytes bytes = packed(index.get(), set);

        const RasterPtr unpacked = index_raster(0xEE);
        PaletteSet read{};
        ASSERT_EQ(unpack_screen(bytes.data(), bytes.size(), &read, unpacked.get()), SCREEN_OK);
        EXPECT_EQ(std::tie(read.bck, read.fore, read.brd, read.aux), std::tie(set.bck, set.fore, set.brd, set.aux));
        EXPECT_TRUE(same_pixels(unpacked.get(), index.get()));
    }
}

TEST(ScreenFile, RefusesWrongSizesAndColourBytesWithoutBit3)
{
    const RasterPtr rgb(raster_create(SCREEN_WIDTH, SCREEN_HEIGHT, RASTER_RGB));
    const RasterPtr small(raster_create(SCREEN_WIDTH, SCREEN_HEIGHT - 1, RASTER_GREY));
    // The index pointers do not own their rasters; rgb and small above must outlive the table.
    const struct {
        const char* name;
        Bytes bytes;
        ScreenStatus status;
        Raster* index = nullptr;  // a fresh 320 x 200 grey raster when null
    } cases[] = {
        {"empty", {}, SCREEN_TOO_SHORT},
        {"colour bytes only", {0x39, 0x28}, SCREEN_TOO_SHORT},
        {"one byte short", Bytes(SCREEN_FILE_SIZE - 1, 0xFF), SCREEN_TOO_SHORT},
        {"one byte long", Bytes(SCREEN_FILE_SIZE + 1, 0xFF), SCREEN_TOO_LONG},
        {"byte 0 lacks bit 3", blank_screen(0xF7, 0x28), SCREEN_COLOUR_A_LACKS_BIT_3},
        {"byte 1 lacks bit 3", blank_screen(0x39, 0x20), SCREEN_COLOUR_B_LACKS_BIT_3},
        {"both lack it: byte 0 is named", blank_screen(0x00, 0x00), SCREEN_COLOUR_A_LACKS_BIT_3},
        {"an RGB index raster", blank_screen(), SCREEN_BAD_RASTER, rgb.get()},
        {"an index raster a row short", blank_screen(), SCREEN_BAD_RASTER, small.get()},
        {"bit 3 alone", blank_screen(0x08, 0x08), SCREEN_OK},
        {"every bit", blank_screen(0xFF, 0xFF), SCREEN_OK},
    };
    for (const auto& c : cases) {
        const RasterPtr fresh = index_raster(0xEE);
        Raster* index = c.index != nullptr ? c.index : fresh.get();
        // Zero is a valid colour, so -1 is used to reveal a write to the set.
        PaletteSet set{.bck = -1, .fore = -1, .brd = -1, .aux = -1};
        // In the empty case data() may be null, so the size has to be judged before any byte is
        // read.
        const ScreenStatus status = unpack_screen(c.bytes.data(), c.bytes.size(), &set, index);
        EXPECT_EQ(status, c.status) << c.name << ": " << screen_strerror(status);
        if (c.status != SCREEN_OK) {
            EXPECT_EQ(set.bck, -1) << c.name << ": the set is left alone";
            EXPECT_EQ(fresh->rows[199][319], 0xEE) << c.name << ": the index raster is left alone";
        }
    }
}

TEST(ScreenFile, WritesAndReadsExactlyTheFileSizeAndSaysWhatFailed)
{
    ScratchDir dir;
    const RasterPtr index = index_raster(SLOT_AUX);
    const std::string name = dir / "picture.scr";
    // The rest of the test reads, copies and measures this file, so a failure here ends the test.
    ASSERT_EQ(write_packed_screen(name.c_str(), index.get(), FIRST_SET), SCREEN_OK);
    const Bytes expected = packed(index.get(), FIRST_SET);
    EXPECT_EQ(read_file(name), std::string(expected.begin(), expected.end()));

    const RasterPtr read = index_raster(0xEE);
    PaletteSet set{};
    ASSERT_EQ(read_packed_screen(name.c_str(), &set, read.get()), SCREEN_OK);
    EXPECT_EQ(std::tie(set.bck, set.fore, set.brd, set.aux), std::tie(FIRST_SET.bck, FIRST_SET.fore, FIRST_SET.brd, FIRST_SET.aux));
    EXPECT_TRUE(same_pixels(read.get(), index.get()));

    fs::create_directory(dir / "folder");
    // One extra byte makes 16003, the smallest file that is too long.
    write_file(dir / "long.scr", read_file(name) + "x");
    const RasterPtr rgb(raster_create(SCREEN_WIDTH, SCREEN_HEIGHT, RASTER_RGB));
    // The calls run in order while the table is being built; the loop afterwards only compares the
    // results. /dev/full can be opened but fails writes for lack of space, so it tests the write
    // error rather than the open error.
    const struct {
        const char* what;
        ScreenStatus status;
        ScreenStatus expected;
    } cases[] = {
        {"write, no such folder", write_packed_screen((dir / "missing/picture.scr").c_str(), index.get(), FIRST_SET),
         SCREEN_NO_SUCH_FOLDER},
        {"write, a full device", write_packed_screen("/dev/full", index.get(), FIRST_SET), SCREEN_CANNOT_WRITE},
        {"write, an RGB index raster", write_packed_screen(name.c_str(), rgb.get(), FIRST_SET), SCREEN_BAD_RASTER},
        {"read, no such file", read_packed_screen((dir / "missing.scr").c_str(), &set, read.get()), SCREEN_NO_SUCH_FILE},
        {"read, a folder", read_packed_screen((dir / "folder").c_str(), &set, read.get()), SCREEN_CANNOT_READ},
        {"read, one byte long", read_packed_screen((dir / "long.scr").c_str(), &set, read.get()), SCREEN_TOO_LONG},
        // An endless file is read no further than one byte past a screen file.
        {"read, endless", read_packed_screen("/dev/zero", &set, read.get()), SCREEN_TOO_LONG},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.status, c.expected) << c.what << ": " << screen_strerror(c.status);
    }
    // The RGB case above aimed at this existing file. Its size stays at 16002 only if the raster
    // is rejected before the file is opened for writing, which would cut it to nothing.
    EXPECT_EQ(fs::file_size(name), SCREEN_FILE_SIZE) << "a refused write leaves the file alone";
}

}  // namespace
