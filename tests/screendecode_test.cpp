/*
 * Exercises the screen decoder from two sides: decode_screen called in-process on byte buffers,
 * and the built programs run as separate processes with their exit status, output and files
 * compared. The in-process tests fill both rasters with a marker first, so a stray write shows.
 * The process tests share a fixture that gives each test its own scratch directory. The last suite
 * closes the loop: the converter turns a picture into a preview and a screen file, the decoder
 * turns the screen file back into a picture, and the two pictures must match byte for byte.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "raster/raster.h"
#include "screen/palette.h"
#include "screen/screen_file.h"
#include "screendecode/screen_decode.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The decoder's two rasters, filled with a value no screen gives them.
struct Rasters {
    RasterPtr index{raster_create(SCREEN_WIDTH, SCREEN_HEIGHT, RASTER_GREY)};
    RasterPtr picture{raster_create(SCREEN_WIDTH, SCREEN_HEIGHT, RASTER_RGB)};
    // The index raster has one byte a pixel and the picture three, hence the longer second fill.
    // Filling goes through the row pointers, so it does not rely on rows lying next to each other
    // in memory.
    Rasters()
    {
        for (uint32_t y = 0; y < SCREEN_HEIGHT; ++y) {
            std::fill_n(index->rows[y], SCREEN_WIDTH, 0xEE);
            std::fill_n(picture->rows[y], 3 * SCREEN_WIDTH, 0xEE);
        }
    }
};

TEST(DecodeScreen, RefusedBytesLeaveBothRastersAlone)
{
    // Each case is wrong in one way only. The short buffer is all 0xFF, so bit 3 of its colour
    // bytes is set and just the length can be refused; 0x20 is 0010 0000, where bit 3, worth 8, is
    // clear.
    const struct {
        const char* name;
        Bytes bytes;
        ScreenStatus status;
    } cases[] = {
        {"one byte short", Bytes(SCREEN_FILE_SIZE - 1, 0xFF), SCREEN_TOO_SHORT},
        {"byte 1 lacks bit 3", blank_screen(0x39, 0x20), SCREEN_COLOUR_B_LACKS_BIT_3},
    };
    for (const auto& c : cases) {
        // Fresh rasters for each case, so that a write made by one cannot be blamed on the next.
        Rasters rasters;
        EXPECT_EQ(decode_screen(c.bytes.data(), c.bytes.size(), rasters.index.get(), rasters.picture.get()), c.status)
            << c.name;
        EXPECT_EQ(rasters.index->rows[0][0], 0xEE) << c.name << ": the index raster is left alone";
        // The last byte of the picture: row 199, byte 3 * 320 - 1 = 959. With the first index byte
        // above, it covers both ends of the output.
        EXPECT_EQ(rasters.picture->rows[199][959], 0xEE) << c.name << ": the picture is left alone";
    }
}

TEST(DecodeScreen, PaintsEachSlotInTheColourOfItsRole)
{
    // aux 12, fore 5, bck 9, brd 3; row 0 starts with one pixel of each slot, 0 to 3.
    Bytes bytes = blank_screen(16 * 12 + 8 + 5, 16 * 9 + 8 + 3);
    // Byte 2 is the first after the two colour bytes. 0x1B is 00 01 10 11 in binary: four pixels
    // of two bits each, the leftmost in the highest bits.
    bytes[2] = 0x1B;  // slots 0, 1, 2, 3
    Rasters rasters;
    ASSERT_EQ(decode_screen(bytes.data(), bytes.size(), rasters.index.get(), rasters.picture.get()), SCREEN_OK);
    // Slots do not follow the order of the palette indices. Slots 0 and 1 take the high and low
    // parts of the second colour byte, 155 = 16 * 9 + 8 + 3; slots 3 and 2 take those of the
    // first, 205 = 16 * 12 + 8 + 5.
    const int role_of_slot[4] = {9, 3, 5, 12};  // bck, brd, fore, aux
    for (int x = 0; x < 4; ++x) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(rasters.picture->rows[0][3 * x + c], TARGET_PALETTE[role_of_slot[x]][c]) << "slot " << x;
        }
    }
    // Everything else is slot 0, the background.
    for (int c = 0; c < 3; ++c) {
        // Pixel 319 is the last of its row, at bytes 957 to 959.
        EXPECT_EQ(rasters.picture->rows[199][3 * 319 + c], TARGET_PALETTE[9][c]);
        EXPECT_EQ(rasters.picture->rows[1][c], TARGET_PALETTE[9][c]);
    }
}

// The tools as a user runs them, each test in a directory of its own.

class Tools : public ::testing::Test {
protected:
    // GoogleTest builds the fixture anew for each test, so no test sees files another one left.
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
    const Bytes blank = blank_screen();
    std::string screen(blank.begin(), blank.end());
    std::string no_bit_3 = screen;
    // 0xF7 is 1111 0111: every bit set but bit 3, so no other bit can be the cause of the refusal.
    no_bit_3[1] = static_cast<char>(0xF7);
    write("short.scr", screen.substr(0, SCREEN_FILE_SIZE - 1));
    write("long.scr", screen + "x");
    write("empty.scr", "");
    write("no-bit-3.scr", no_bit_3);
    fs::create_directory(path("folder.scr"));

    const struct {
        std::string screen;
        std::string reason;  // a piece of the message that says what is wrong
        // Empty for names shown as given; the expected prefix then falls back to the name itself.
        std::string shown = {};  // the name as the line shows it, when it is not as given
    } cases[] = {
        {path("missing.scr"), screen_strerror(SCREEN_NO_SUCH_FILE)},
        // A name's control characters could break the line in two or recolour the terminal.
        {path("new\nline\x1b[2J.scr"), screen_strerror(SCREEN_NO_SUCH_FILE), path("new\\x0aline\\x1b[2J.scr")},
        {path("folder.scr"), screen_strerror(SCREEN_CANNOT_READ)},
        {path("empty.scr"), screen_strerror(SCREEN_TOO_SHORT)},
        {path("short.scr"), screen_strerror(SCREEN_TOO_SHORT)},
        {path("long.scr"), screen_strerror(SCREEN_TOO_LONG)},
        {path("no-bit-3.scr"), screen_strerror(SCREEN_COLOUR_B_LACKS_BIT_3)},
    };
    for (const auto& c : cases) {
        const CommandResult result = run(SCREENDECODE_EXE, {c.screen, path("preview")});
        EXPECT_EQ(result.status, 1) << c.screen;
        EXPECT_EQ(result.out, "") << c.screen;
        const std::string prefix = "screendecode: " + (c.shown.empty() ? c.screen : c.shown) + ": ";
        EXPECT_EQ(result.err, prefix + c.reason + "\n") << "one line saying why";
        // The preview is passed without an ending and the program adds .ppm. All cases share the
        // name, so a file written by one would also fail those after it.
        EXPECT_FALSE(fs::exists(path("preview.ppm"))) << c.screen << ": nothing is written for bad input";
    }
}

TEST_F(Tools, DecoderReportsArgumentsAndPreviewsItCannotWrite)
{
    const Bytes blank = blank_screen();
    std::string screen(blank.begin(), blank.end());
    write("ok.scr", screen);
    const std::string usage = "usage: screendecode SCREEN PREVIEW\n";
    // None, one and three arguments: the counts around the two that are right.
    for (const auto& arguments : std::vector<std::vector<std::string>>{{}, {path("ok.scr")},
                                                                         {path("ok.scr"), path("a"), path("b")}}) {
        const CommandResult result = run(SCREENDECODE_EXE, arguments);
        EXPECT_EQ(result.status, 1) << arguments.size() << " arguments";
        EXPECT_EQ(result.err, usage);
    }
    // Help and version on standard output, only as the one argument.
    const std::string version = std::string("screendecode ") + SCREENCONV_VERSION + "\n";
    for (const auto& [argument, out] : std::vector<std::pair<std::string, std::string>>{
             {"--version", version}, {"-V", version}, {"--help", usage + "\nReads"}, {"-h", usage + "\nReads"}}) {
        SCOPED_TRACE(argument);
        const CommandResult result = run(SCREENDECODE_EXE, {argument});
        EXPECT_EQ(result.status, 0);
        // Compares just the start, so the help text can grow after its first words without
        // breaking this test.
        EXPECT_EQ(result.out.substr(0, out.size()), out);
        EXPECT_EQ(result.err, "");
    }
    EXPECT_EQ(run(SCREENDECODE_EXE, {"--version"}).out, version);
    // With a second argument -h is no longer an option but the name of a screen file, which does
    // not exist.
    const CommandResult named = run(SCREENDECODE_EXE, {"-h", path("preview")});
    EXPECT_EQ(named.status, 1);
    EXPECT_EQ(named.err, "screendecode: -h: no such file\n");

    const CommandResult no_folder = run(SCREENDECODE_EXE, {path("ok.scr"), path("no/such/folder/preview")});
    EXPECT_EQ(no_folder.status, 1);
    EXPECT_EQ(no_folder.err, "screendecode: " + path("ok.scr") + ": cannot write " +
                                 path("no/such/folder/preview.ppm") + ": no such folder\n");

    const CommandResult ok = run(SCREENDECODE_EXE, {path("ok.scr"), path("preview")});
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.out + ok.err, "") << "silent on success";
    // The header is 15 bytes, "P6\n" 3, "320 200\n" 8 and "255\n" 4, followed by 192 000 bytes of
    // pixels.
    EXPECT_EQ(read_file(path("preview.ppm")).size(), 15 + 3 * 320 * 200);
}

TEST_F(Tools, DecoderThatCannotFinishItsPreviewKeepsTheEarlierOne)
{
    const Bytes blank = blank_screen();
    std::string screen(blank.begin(), blank.end());
    write("ok.scr", screen);
    write("preview.ppm", "an earlier good preview");
    // A file size limit well below the preview's 192 015 bytes makes its writes fail.
    const CommandResult limited = run("sh", {"-c", "ulimit -f 100; exec \"$0\" \"$@\"", SCREENDECODE_EXE,
                                             path("ok.scr"), path("preview")});
    EXPECT_EQ(limited.status, 1);
    EXPECT_EQ(limited.err, "screendecode: " + path("ok.scr") + ": cannot write " + path("preview.ppm") +
                               ": " + raster_strerror(RASTER_CANNOT_WRITE) + "\n");
    EXPECT_EQ(read_file(path("preview.ppm")), "an earlier good preview");
    // The listing also shows that no half-written file stays behind under another name.
    EXPECT_EQ(files_in(dir), (std::vector<std::string>{"ok.scr", "preview.ppm"}));
}

// 320 x 200 pictures of quite different character, made from a seed so that every run
// sees the same ones.
std::string generated_picture(int kind)
{
    // The C++ standard fixes the sequence of mt19937 for a given seed, so the pictures are the
    // same on every platform.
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
                // The divisors are the largest values of x, y and x + y: 319, 199 and 319 + 199 =
                // 518. Each channel so runs from 0 to exactly 255.
                rgb[0] = static_cast<uint8_t>(x * 255 / 319);
                rgb[1] = static_cast<uint8_t>(y * 255 / 199);
                rgb[2] = static_cast<uint8_t>((x + y) * 255 / 518);
                break;
            default:  // flat blocks of saturated colour with a little grain
                // The sums stay within a byte: at most 230 + 15 = 245 here, and 200 + 15 = 215 for
                // green and blue. At x = 40 the block number is 1, which is odd, so red starts
                // from 230.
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
        // Passed without its ending, as the bundled picture is; the converter finds the .ppm file.
        source = path("picture");
    }
    const CommandResult convert = run(SCREENCONV_EXE, {source, path("preview"), path("screen.scr")});
    ASSERT_EQ(convert.status, 0) << source;
    const CommandResult decode = run(SCREENDECODE_EXE, {path("screen.scr"), path("decoded")});
    ASSERT_EQ(decode.status, 0) << decode.err;
    const std::string preview = read_file(path("preview.ppm"));
    // Checked before the comparison, so that two empty or missing files cannot pass as equal.
    ASSERT_EQ(preview.size(), 15u + 3 * 320 * 200);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both files, some 192 000 bytes
    // each, on failure.
    EXPECT_TRUE(read_file(path("decoded.ppm")) == preview) << source << ": the decoded picture differs from the preview";
}

// The parameter indexes the array, so a new generated kind needs a name here too. GoogleTest wants
// the names unique and made of letters, digits and underscores.
std::string picture_name(const ::testing::TestParamInfo<int>& info)
{
    const char* const names[] = {"noise", "gradients", "blocks"};
    return info.param < 0 ? "astronaut" : names[info.param];
}

// Three generated pictures and the bundled photograph (-1).
INSTANTIATE_TEST_SUITE_P(Pictures, ConvertThenDecode, ::testing::Values(0, 1, 2, -1), picture_name);

}  // namespace
