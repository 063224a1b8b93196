/*
 * Checks the reading of sixteen-colour palettes written as GIMP text, JASC text or bare
 * hexadecimal lines. The texts are mostly built from TARGET_PALETTE by hex_lines and rgb_lines,
 * then handed to the parser in memory, and what is accepted is compared byte for byte with the
 * same table. Refusals are held to a status, a line number and, for some, the exact message. The
 * loading tests go through real paths instead, to cover what only a file system can present:
 * folders, devices, oversized files and pipes.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>

#include "screen/palette.h"
#include "screen/palette_file.h"
#include "test_support.h"

namespace {

PaletteFileResult parse(const std::string& text, DisplayPalette* palette)
{
    return palette_file_parse(text.data(), text.size(), palette);
}

bool is_target(const DisplayPalette& palette)
{
    // Compares the whole colour table at once, so one wrong channel in one colour is enough to
    // fail.
    return std::memcmp(palette.rgb, TARGET_PALETTE, sizeof palette.rgb) == 0;
}

// The display's colours in each form, written out here rather than read from data/, so
// that the shipped files are checked against something independent of them.
std::string hex_lines(const char* prefix = "", const char* end = "\n")
{
    std::string text;
    for (const auto& colour : TARGET_PALETTE) {
        char line[16];
        // Green is written in lower case and the other two in upper, so a parser taking only one
        // case fails as soon as a colour has a letter digit. The longest line asked for is two
        // spaces, six digits, a space and a newline: 10 characters and the terminator, within the
        // 16.
        std::snprintf(line, sizeof line, "%s%02X%02x%02X%s", prefix, colour[0], colour[1], colour[2], end);
        text += line;
    }
    return text;
}

// text with one character changed.
std::string changed(std::string text, size_t at, char c)
{
    // The string is a copy, so the caller's text stays whole; at must lie inside it.
    text[at] = c;
    return text;
}

std::string rgb_lines(int count, const char* suffix = "")
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        // Wrapping lets count pass 16: the 17th line repeats colour 0, giving a well-formed line
        // that is one too many.
        const uint8_t* colour = TARGET_PALETTE[i % 16];
        // A space parts the first two numbers and a tab the last two, so both separators are tried
        // on every line.
        text += std::to_string(colour[0]) + " " + std::to_string(colour[1]) + "\t" + std::to_string(colour[2]) + suffix + "\n";
    }
    return text;
}

TEST(PaletteFile, TheShippedPalettesAreTheDisplays)
{
    for (const char* form : {"display.gpl", "display.hex", "display.pal"}) {
        DisplayPalette palette{};
        const PaletteFileResult result = palette_file_load((std::string(PALETTES_DIR) + "/" + form).c_str(), &palette);
        EXPECT_EQ(result.status, PALETTE_FILE_OK) << form << ": " << palette_file_message(result);
        EXPECT_TRUE(is_target(palette)) << form;
    }
    EXPECT_TRUE(is_target(target_display_palette()));
}

TEST(PaletteFile, ReadsEachFormAsPaintersWriteIt)
{
    // Some cases mix line endings, with CRLF in the header and plain newlines after it, and one
    // starts with a UTF-8 byte order mark.
    const std::string cases[] = {
        "GIMP Palette\nName: screen\nColumns: 4\n#\n" + rgb_lines(16, " a name with  spaces"),
        "GIMP Palette\r\n# comment\r\n\r\n" + rgb_lines(16) + "\n\n",
        "\xEF\xBB\xBFGIMP Palette\n" + rgb_lines(16),
        "JASC-PAL\n0100\n16\n" + rgb_lines(16),
        "JASC-PAL\r\n0100\r\n16\r\n" + rgb_lines(16) + "\r\n",
        hex_lines(),
        hex_lines("#", "\r\n"),
        hex_lines("  ", " \n") + "\n\n",
    };
    for (const std::string& text : cases) {
        DisplayPalette palette{};
        const PaletteFileResult result = parse(text, &palette);
        EXPECT_EQ(result.status, PALETTE_FILE_OK) << text << palette_file_message(result);
        EXPECT_TRUE(is_target(palette)) << text;
    }
}

TEST(PaletteFile, SaysWhichLineIsWrongAndWhatItExpected)
{
    const struct {
        std::string text;
        PaletteFileStatus status;
        int line;
        const char* message;
    } cases[] = {
        {changed(hex_lines(), 14, 'g'), PALETTE_FILE_BAD_HEX_LINE, 3,
         "line 3: expected a colour as RRGGBB (six hexadecimal digits)"},
        {"000000\n12345\n", PALETTE_FILE_BAD_HEX_LINE, 2, nullptr},
        {"1234567\n", PALETTE_FILE_BAD_HEX_LINE, 1, nullptr},
        {"GIMP Palette\n" + rgb_lines(3) + "255 256 0\n", PALETTE_FILE_BAD_RGB_LINE, 5,
         "line 5: expected a colour as red, green and blue, each 0 to 255"},
        {"GIMP Palette\n1 2\n", PALETTE_FILE_BAD_RGB_LINE, 2, nullptr},
        {"GIMP Palette\n1 2 3x\n", PALETTE_FILE_BAD_RGB_LINE, 2, nullptr},
        {"GIMP Palette\n-1 2 3\n", PALETTE_FILE_BAD_RGB_LINE, 2, nullptr},
        {"JASC-PAL\n0200\n16\n" + rgb_lines(16), PALETTE_FILE_BAD_JASC_VERSION, 2, nullptr},
        {"JASC-PAL\n", PALETTE_FILE_BAD_JASC_VERSION, 2, nullptr},
        {"JASC-PAL\n0100\nsixteen\n", PALETTE_FILE_BAD_JASC_COUNT, 3, nullptr},
        {"JASC-PAL\n0100\n16\n" + rgb_lines(15), PALETTE_FILE_JASC_SHORT, 19, nullptr},
        {"JASC-PAL\n0100\n16\n" + rgb_lines(16, " 255"), PALETTE_FILE_BAD_RGB_LINE, 4, nullptr},
        {"JASC-PAL\n0100\n16\n" + rgb_lines(17), PALETTE_FILE_JASC_EXTRA, 20, nullptr},
        {"JASC-PAL\n0100\n15\n" + rgb_lines(15), PALETTE_FILE_WRONG_COUNT, 0,
         "holds 15 colours; a display palette has exactly 16"},
        {"GIMP Palette\n" + rgb_lines(17), PALETTE_FILE_WRONG_COUNT, 0, "holds 17 colours; a display palette has exactly 16"},
        {"GIMP Palette\n", PALETTE_FILE_WRONG_COUNT, 0, "holds 0 colours; a display palette has exactly 16"},
        {"ff00ff\n", PALETTE_FILE_WRONG_COUNT, 0, "holds 1 colour; a display palette has exactly 16"},
        {" \r\n\n", PALETTE_FILE_EMPTY, 0, "is empty; expected a palette of sixteen colours"},
        {std::string(PALETTE_FILE_MAX_BYTES + 1, '\n'), PALETTE_FILE_TOO_LARGE, 0, nullptr},
    };
    for (const auto& c : cases) {
        DisplayPalette palette = target_display_palette();
        // A marker for spotting partial writes: in "000000\n12345\n" the first colour is good, so
        // a parser storing colours as it went would leave 0 here.
        palette.rgb[0][0] = 0x5A;
        const PaletteFileResult result = parse(c.text, &palette);
        EXPECT_EQ(result.status, c.status) << c.text;
        EXPECT_EQ(result.line, c.line) << c.text;
        if (c.message != nullptr) {
            EXPECT_EQ(palette_file_message(result), c.message);
        }
        EXPECT_EQ(palette.rgb[0][0], 0x5A) << "a refused palette is not handed back";
    }
}

TEST(PaletteFile, ReadsOnlyPlainFilesOfAPalettesSize)
{
    ScratchDir dir;
    DisplayPalette palette{};
    EXPECT_EQ(palette_file_load((dir / "missing.gpl").c_str(), &palette).status, PALETTE_FILE_NOT_FOUND);
    EXPECT_EQ(palette_file_load(dir.path.c_str(), &palette).status, PALETTE_FILE_IS_FOLDER);
    // This device never runs out of bytes, so it has to be refused for its type, not read to its
    // end.
    EXPECT_EQ(palette_file_load("/dev/zero", &palette).status, PALETTE_FILE_NOT_A_FILE);
    // A valid palette followed by blank lines past the limit is still too large.
    write_file(dir / "long.hex", hex_lines() + std::string(PALETTE_FILE_MAX_BYTES, '\n'));
    // Sixteen lines of 7 bytes come before the padding, so the file is 112 bytes over the limit.
    EXPECT_EQ(palette_file_load((dir / "long.hex").c_str(), &palette).status, PALETTE_FILE_TOO_LARGE);
    write_file(dir / "ok.hex", hex_lines());
    EXPECT_EQ(palette_file_load((dir / "ok.hex").c_str(), &palette).status, PALETTE_FILE_OK);
    EXPECT_TRUE(is_target(palette));
}

// A named pipe with no writer: opening it as a reader would wait for one forever, so the
// name is opened without blocking and the open file refused. Should the load hang anyway,
// a writer is brought in to free it and the test fails instead of waiting.
TEST(PaletteFile, ANamedPipeIsRefusedWithoutWaitingForAWriter)
{
    ScratchDir dir;
    const std::string fifo = dir / "palette.gpl";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The async policy forces a thread of its own; a deferred call would not start until asked for
    // its result, and the timed wait below would never see it ready.
    auto load = std::async(std::launch::async, [&] {
        DisplayPalette palette{};
        return palette_file_load(fifo.c_str(), &palette).status;
    });
    if (load.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // Opening without blocking keeps this thread from getting stuck as well: if nobody is
        // reading the pipe, the call fails at once.
        const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        ADD_FAILURE() << "opening a named pipe as a palette waited for a writer";
        load.wait();
        close(writer);
        return;
    }
    EXPECT_EQ(load.get(), PALETTE_FILE_NOT_A_FILE);
}

}  // namespace
