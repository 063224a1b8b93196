#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "converter/palette.h"
#include "converter/screen_file.h"
#include "raster/raster.h"
#include "screendecode/screen_decode.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

struct Rasters {
    Raster* index = raster_create(SCREEN_WIDTH, SCREEN_HEIGHT, RASTER_GREY);
    Raster* picture = raster_create(SCREEN_WIDTH, SCREEN_HEIGHT, RASTER_RGB);
    Rasters() { fill(0xEE); }
    ~Rasters()
    {
        raster_destroy(index);
        raster_destroy(picture);
    }
    void fill(uint8_t value)
    {
        for (uint32_t y = 0; y < SCREEN_HEIGHT; ++y) {
            std::fill_n(index->rows[y], SCREEN_WIDTH, value);
            std::fill_n(picture->rows[y], 3 * SCREEN_WIDTH, value);
        }
    }
};

Bytes blank_screen(uint8_t a = 0x39, uint8_t b = 0x28)
{
    Bytes bytes(SCREEN_FILE_SIZE, 0);
    bytes[0] = a;
    bytes[1] = b;
    return bytes;
}

TEST(UnpackScreen, ReadsBackWhatPackScreenWrote)
{
    std::mt19937 random(5);
    // Sets the converter chooses, and ones it never would (roles out of order, repeated,
    // every bit of the colour bytes set): the file can hold them all.
    const PaletteSet sets[] = {
        {.bck = 2, .fore = 1, .brd = 0, .aux = 3},
        {.bck = 14, .fore = 7, .brd = 6, .aux = 15},
        {.bck = 0, .fore = 5, .brd = 7, .aux = 1},
        {.bck = 15, .fore = 7, .brd = 7, .aux = 15},
        {.bck = 0, .fore = 0, .brd = 0, .aux = 0},
    };
    Rasters packed;
    for (const PaletteSet& set : sets) {
        for (uint32_t y = 0; y < SCREEN_HEIGHT; ++y) {
            for (uint32_t x = 0; x < SCREEN_WIDTH; ++x) {
                packed.index->rows[y][x] = static_cast<uint8_t>(random() & 3);
            }
        }
        Bytes bytes(SCREEN_FILE_SIZE);
        pack_screen(packed.index, set, bytes.data());

        Rasters unpacked;
        PaletteSet read{};
        ASSERT_EQ(unpack_screen(bytes.data(), bytes.size(), &read, unpacked.index), SCREEN_OK);
        EXPECT_EQ(read.bck, set.bck);
        EXPECT_EQ(read.fore, set.fore);
        EXPECT_EQ(read.brd, set.brd);
        EXPECT_EQ(read.aux, set.aux);
        for (uint32_t y = 0; y < SCREEN_HEIGHT; ++y) {
            ASSERT_TRUE(std::equal(unpacked.index->rows[y], unpacked.index->rows[y] + SCREEN_WIDTH,
                                   packed.index->rows[y]))
                << "row " << y;
        }
    }
}

TEST(UnpackScreen, FindsEachPixelWhereTheLayoutPutsIt)
{
    // Hand-made bytes, so that a layout mistake shared by both directions still shows.
    struct Pixel {
        uint32_t x, y;
        size_t offset;
        uint8_t byte;
        uint8_t slot;
    };
    const Pixel pixels[] = {
        {0, 0, 2, 0xC0, SLOT_AUX},          // leftmost of its byte: the two high bits
        {5, 7, 209, 0x20, SLOT_FORE},       // second column group, row 7
        {319, 199, 16001, 0x01, SLOT_BRD},  // last byte, lowest two bits
        {2, 199, 201, 0x0C, SLOT_AUX},      // bottom of the first column group
    };
    for (const Pixel& pixel : pixels) {
        Bytes bytes = blank_screen();
        bytes[pixel.offset] = pixel.byte;
        Rasters rasters;
        PaletteSet set{};
        ASSERT_EQ(unpack_screen(bytes.data(), bytes.size(), &set, rasters.index), SCREEN_OK);
        for (uint32_t y = 0; y < SCREEN_HEIGHT; ++y) {
            for (uint32_t x = 0; x < SCREEN_WIDTH; ++x) {
                const uint8_t expected = x == pixel.x && y == pixel.y ? pixel.slot : uint8_t{SLOT_BCK};
                ASSERT_EQ(rasters.index->rows[y][x], expected) << "(" << x << ", " << y << ") for byte " << pixel.offset;
            }
        }
    }
}

TEST(UnpackScreen, RefusesWrongSizesAndColourBytesWithoutBit3)
{
    const struct {
        const char* name;
        Bytes bytes;
        ScreenFault fault;
    } cases[] = {
        {"empty", {}, SCREEN_WRONG_SIZE},
        {"colour bytes only", {0x39, 0x28}, SCREEN_WRONG_SIZE},
        {"one byte short", Bytes(SCREEN_FILE_SIZE - 1, 0xFF), SCREEN_WRONG_SIZE},
        {"one byte long", Bytes(SCREEN_FILE_SIZE + 1, 0xFF), SCREEN_WRONG_SIZE},
        {"byte 0 lacks bit 3", blank_screen(0xF7, 0x28), SCREEN_COLOUR_A_LACKS_BIT_3},
        {"byte 1 lacks bit 3", blank_screen(0x39, 0x20), SCREEN_COLOUR_B_LACKS_BIT_3},
        {"both lack it: byte 0 is named", blank_screen(0x00, 0x00), SCREEN_COLOUR_A_LACKS_BIT_3},
        {"bit 3 alone", blank_screen(0x08, 0x08), SCREEN_OK},
        {"every bit", blank_screen(0xFF, 0xFF), SCREEN_OK},
    };
    for (const auto& c : cases) {
        Rasters rasters;
        PaletteSet set{.bck = -1, .fore = -1, .brd = -1, .aux = -1};
        EXPECT_EQ(decode_screen(c.bytes.data(), c.bytes.size(), rasters.index, rasters.picture), c.fault) << c.name;
        if (c.fault != SCREEN_OK) {
            EXPECT_EQ(unpack_screen(c.bytes.data(), c.bytes.size(), &set, rasters.index), c.fault) << c.name;
            EXPECT_EQ(set.bck, -1) << c.name << ": the set is left alone";
            EXPECT_EQ(rasters.index->rows[0][0], 0xEE) << c.name << ": the index raster is left alone";
            EXPECT_EQ(rasters.picture->rows[199][959], 0xEE) << c.name << ": the picture is left alone";
        }
    }
}

TEST(DecodeScreen, PaintsEachSlotInTheColourOfItsRole)
{
    // aux 12, fore 5, bck 9, brd 3; row 0 starts with one pixel of each slot, 0 to 3.
    Bytes bytes = blank_screen(16 * 12 + 8 + 5, 16 * 9 + 8 + 3);
    bytes[2] = 0x1B;  // slots 0, 1, 2, 3
    Rasters rasters;
    ASSERT_EQ(decode_screen(bytes.data(), bytes.size(), rasters.index, rasters.picture), SCREEN_OK);
    const int role_of_slot[4] = {9, 3, 5, 12};  // bck, brd, fore, aux
    for (int x = 0; x < 4; ++x) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(rasters.picture->rows[0][3 * x + c], TARGET_PALETTE[role_of_slot[x]][c]) << "slot " << x;
        }
    }
    // Everything else is slot 0, the background.
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(rasters.picture->rows[199][3 * 319 + c], TARGET_PALETTE[9][c]);
        EXPECT_EQ(rasters.picture->rows[1][c], TARGET_PALETTE[9][c]);
    }
}

// The tools as a user runs them, each test in a directory of its own.

class Tools : public ::testing::Test {
protected:
    ScratchDir dir;

    std::string path(const std::string& name) const { return dir / name; }

    CommandResult run(const std::string& exe, const std::vector<std::string>& arguments) const
    {
        return run_command(dir, exe, arguments);
    }

    void write(const std::string& name, const std::string& bytes) const { write_file(path(name), bytes); }
};

TEST_F(Tools, DecoderRefusesBadInputWithOneLineAndStatus1)
{
    std::string screen(SCREEN_FILE_SIZE, '\0');
    screen[0] = 0x39;
    screen[1] = 0x28;
    std::string no_bit_3 = screen;
    no_bit_3[1] = static_cast<char>(0xF7);
    write("short.scr", screen.substr(0, SCREEN_FILE_SIZE - 1));
    write("long.scr", screen + "x");
    write("empty.scr", "");
    write("no-bit-3.scr", no_bit_3);
    fs::create_directory(path("folder.scr"));

    const struct {
        std::string screen;
        std::string reason;  // a piece of the message that says what is wrong
    } cases[] = {
        {path("missing.scr"), "cannot open: No such file or directory"},
        {path("folder.scr"), "cannot read: Is a directory"},
        {path("empty.scr"), "0 bytes long, not 16002"},
        {path("short.scr"), "16001 bytes long, not 16002"},
        {path("long.scr"), "longer than 16002 bytes"},
        {path("no-bit-3.scr"), "colour byte 1 is 0xF7, which lacks bit 3"},
    };
    for (const auto& c : cases) {
        const CommandResult result = run(SCREENDECODE_EXE, {c.screen, path("preview")});
        EXPECT_EQ(result.status, 1) << c.screen;
        EXPECT_EQ(result.out, "") << c.screen;
        const std::string prefix = "screendecode: " + c.screen + ": ";
        EXPECT_EQ(result.err.rfind(prefix, 0), 0u) << result.err;
        EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line: " << result.err;
        EXPECT_FALSE(fs::exists(path("preview.ppm"))) << c.screen << ": nothing is written for bad input";
    }
}

TEST_F(Tools, DecoderReportsArgumentsAndPreviewsItCannotWrite)
{
    std::string screen(SCREEN_FILE_SIZE, '\0');
    screen[0] = 0x39;
    screen[1] = 0x28;
    write("ok.scr", screen);
    const std::string usage = "usage: screendecode SCREEN PREVIEW\n";
    for (const auto& arguments : std::vector<std::vector<std::string>>{{}, {path("ok.scr")},
                                                                         {path("ok.scr"), path("a"), path("b")}}) {
        const CommandResult result = run(SCREENDECODE_EXE, arguments);
        EXPECT_EQ(result.status, 1) << arguments.size() << " arguments";
        EXPECT_EQ(result.err, usage);
    }

    const CommandResult no_folder = run(SCREENDECODE_EXE, {path("ok.scr"), path("no/such/folder/preview")});
    EXPECT_EQ(no_folder.status, 1);
    EXPECT_EQ(no_folder.err, "screendecode: " + path("ok.scr") + ": cannot write " +
                                 path("no/such/folder/preview.ppm") + ": no such folder\n");

    const CommandResult ok = run(SCREENDECODE_EXE, {path("ok.scr"), path("preview")});
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.out + ok.err, "") << "silent on success";
    EXPECT_EQ(read_file(path("preview.ppm")).size(), 15 + 3 * 320 * 200);
}

TEST_F(Tools, DecoderThatCannotFinishItsPreviewKeepsTheEarlierOne)
{
    std::string screen(SCREEN_FILE_SIZE, '\0');
    screen[0] = 0x39;
    screen[1] = 0x28;
    write("ok.scr", screen);
    write("preview.ppm", "an earlier good preview");
    // A file size limit well below the preview's 192 015 bytes makes its writes fail.
    const CommandResult limited = run("sh", {"-c", "trap '' XFSZ; ulimit -f 100; exec \"$0\" \"$@\"", SCREENDECODE_EXE,
                                             path("ok.scr"), path("preview")});
    EXPECT_EQ(limited.status, 1);
    EXPECT_EQ(limited.err, "screendecode: " + path("ok.scr") + ": cannot write " + path("preview.ppm") +
                               ": " + raster_strerror(RASTER_CANNOT_WRITE) + "\n");
    EXPECT_EQ(read_file(path("preview.ppm")), "an earlier good preview");
    EXPECT_EQ(files_in(dir), (std::vector<std::string>{"ok.scr", "preview.ppm"}));
}

// 320 x 200 pictures of quite different character, made from a seed so that every run
// sees the same ones.
std::string generated_picture(int kind)
{
    std::mt19937 random(static_cast<unsigned>(kind));
    std::string ppm = "P6\n320 200\n255\n";
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            const uint32_t noise = random();
            uint8_t rgb[3];
            switch (kind) {
            case 0:  // noise: every set scores differently
                rgb[0] = noise & 0xFF, rgb[1] = (noise >> 8) & 0xFF, rgb[2] = (noise >> 16) & 0xFF;
                break;
            case 1:  // smooth gradients, where error diffusion carries far
                rgb[0] = static_cast<uint8_t>(x * 255 / 319);
                rgb[1] = static_cast<uint8_t>(y * 255 / 199);
                rgb[2] = static_cast<uint8_t>((x + y) * 255 / 518);
                break;
            default:  // flat blocks of saturated colour with a little grain
                rgb[0] = static_cast<uint8_t>((x / 40 % 2 ? 230 : 30) + (noise & 15));
                rgb[1] = static_cast<uint8_t>((y / 25 % 2 ? 200 : 20) + ((noise >> 4) & 15));
                rgb[2] = static_cast<uint8_t>(((x / 40 + y / 25) % 3 * 100) + ((noise >> 8) & 15));
                break;
            }
            ppm.append(reinterpret_cast<const char*>(rgb), 3);
        }
    }
    return ppm;
}

// One picture a case, so that ctest -j can run the conversions side by side.
class ConvertThenDecode : public Tools, public ::testing::WithParamInterface<int> {};

TEST_P(ConvertThenDecode, DecodedScreenIsTheConvertersOwnPreview)
{
    const int kind = GetParam();
    std::string source = std::string(EXAMPLES_DIR) + "/astronaut";
    if (kind >= 0) {
        write("picture.ppm", generated_picture(kind));
        source = path("picture");
    }
    const CommandResult convert = run(SCREENCONV_EXE, {source, path("preview"), path("screen.scr")});
    ASSERT_EQ(convert.status, 0) << source;
    const CommandResult decode = run(SCREENDECODE_EXE, {path("screen.scr"), path("decoded")});
    ASSERT_EQ(decode.status, 0) << decode.err;
    const std::string preview = read_file(path("preview.ppm"));
    ASSERT_EQ(preview.size(), 15u + 3 * 320 * 200);
    EXPECT_TRUE(read_file(path("decoded.ppm")) == preview) << source << ": the decoded picture differs from the preview";
}

std::string picture_name(const ::testing::TestParamInfo<int>& info)
{
    const char* const names[] = {"noise", "gradients", "blocks"};
    return info.param < 0 ? "astronaut" : names[info.param];
}

// Three generated pictures and the bundled photograph (-1).
INSTANTIATE_TEST_SUITE_P(Pictures, ConvertThenDecode, ::testing::Values(0, 1, 2, -1), picture_name);

}  // namespace
