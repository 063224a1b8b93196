// Runs the real converter as a user would and checks everything it leaves behind: exit
// status, standard output and error, the preview and the screen file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "screen/palette.h"
#include "screen/screen_file.h"
#include "test_support.h"

namespace {

CommandResult run_converter(const ScratchDir& dir, const std::vector<std::string>& args)
{
    return run_command(dir, SCREENCONV_EXE, args);
}

// Leaves the scene in dir as scene.ppm.
void write_scene(const ScratchDir& dir)
{
    write_file(dir / "scene.ppm", ppm_bytes(make_scene().get()));
}

TEST(Converter, WrongArgumentCountsFailSilently)
{
    ScratchDir dir;
    write_scene(dir);
    const std::vector<std::vector<std::string>> cases = {
        {},
        {dir / "scene", dir / "preview"},
        {dir / "scene", dir / "preview", dir / "screen.scr", "extra"},
    };
    for (const auto& args : cases) {
        const CommandResult run = run_converter(dir, args);
        EXPECT_EQ(run.status, 1) << args.size() << " arguments";
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
        // Only the source is left, so not even an empty preview was created before the arguments
        // were counted.
        EXPECT_EQ(files_in(dir), std::vector<std::string>{"scene.ppm"});
    }
}

TEST(Converter, RefusesSourcesThatAreNotA320By200RgbPicture)
{
    const RasterPtr tall = make_rgb(320, 201, [](uint32_t, uint32_t, int) { return 100; });
    const RasterPtr narrow = make_rgb(319, 200, [](uint32_t, uint32_t, int) { return 100; });
    const std::string whole = ppm_bytes(make_scene().get());
    // One byte for each of the 320 x 200 pixels; the four-byte case has 256000, four times as
    // many. Both bodies are complete, so these files are refused for their kind and not for their
    // length.
    const std::string grey = "P5\n320 200\n255\n" + std::string(64000, 'g');
    // The sources differ from a good one in a single respect each. whole.substr(3) drops "P6" and
    // its newline, so that case only gains a carriage return, and the last case is a good picture
    // under a name that is not asked for.
    const struct {
        const char* name;
        const char* file;
        std::string bytes;
    } cases[] = {
        {"320 x 201", "source.ppm", ppm_bytes(tall.get())},
        {"319 x 200", "source.ppm", ppm_bytes(narrow.get())},
        {"grey", "source.pgm", grey},
        {"four-byte samples", "source.pfm", "P7\n320 200\n255\n" + std::string(256000, 's')},
        {"one byte short", "source.ppm", whole.substr(0, whole.size() - 1)},
        {"carriage return after the magic", "source.ppm", "P6\r\n" + whole.substr(3)},
        {"missing", "elsewhere.ppm", whole},
    };
    for (const auto& c : cases) {
        // A fresh directory for each case keeps one case's file from serving as the source of the
        // next.
        ScratchDir dir;
        write_file(dir / c.file, c.bytes);
        const CommandResult run = run_converter(dir, {dir / "source", dir / "preview", dir / "screen.scr"});
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_EQ(run.err, "") << c.name;
        EXPECT_EQ(files_in(dir), std::vector<std::string>{c.file}) << c.name;
    }

    // A grey picture beside a good RGB one is the one loaded, and refused.
    ScratchDir dir;
    write_file(dir / "source.pgm", grey);
    write_file(dir / "source.ppm", whole);
    EXPECT_EQ(run_converter(dir, {dir / "source", dir / "preview", dir / "screen.scr"}).status, 1);
    EXPECT_FALSE(exists(dir / "screen.scr"));
}

// A picture made only of the first set's colours has distance 0. No later total can be strictly
// below that, so exactly one progress line is expected.
TEST(Converter, PictureInTheFirstFourColoursKeepsTheFirstSet)
{
    ScratchDir dir;
    Lcg lcg{99};
    // One palette index per pixel, kept because both the picture and the expected screen file are
    // derived from it.
    std::vector<uint8_t> colour(64000);
    for (uint8_t& c : colour) c = lcg.next_byte() % 4;
    const RasterPtr picture =
        make_rgb(320, 200, [&](uint32_t x, uint32_t y, int c) { return TARGET_PALETTE[colour[y * 320 + x]][c]; });
    write_file(dir / "four.ppm", ppm_bytes(picture.get()));

    const CommandResult run = run_converter(dir, {dir / "four", dir / "preview", dir / "screen.scr"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "bck=2, fore=1, brd=0, aux=3, dist=0.000000\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(read_file(dir / "preview.ppm"), ppm_bytes(picture.get())) << "the preview is the picture itself";

    // Colours 0, 1, 2, 3 are brd, fore, bck, aux: slots 1, 2, 0, 3.
    const uint8_t slot_of_colour[4] = {SLOT_BRD, SLOT_FORE, SLOT_BCK, SLOT_AUX};
    const RasterPtr index(raster_create(320, 200, RASTER_GREY));
    for (uint32_t y = 0; y < 200; ++y)
        for (uint32_t x = 0; x < 320; ++x) index->rows[y][x] = slot_of_colour[colour[y * 320 + x]];
    // The expected bytes come from pack_screen itself, so this checks the slots and the set the
    // converter chose, not the packing.
    std::string expected(SCREEN_FILE_SIZE, '\0');
    pack_screen(index.get(), {.bck = 2, .fore = 1, .brd = 0, .aux = 3}, reinterpret_cast<uint8_t*>(expected.data()));
    EXPECT_EQ(read_file(dir / "screen.scr"), expected);
}

TEST(Converter, ImprovesStrictlyAndRepeatsItselfExactly)
{
    ScratchDir dir;
    write_scene(dir);

    // The same scene under two sets of output names: anything that varied from run to run would
    // show as a difference in the text or the files.
    const CommandResult first = run_converter(dir, {dir / "scene", dir / "first", dir / "first.scr"});
    const CommandResult second = run_converter(dir, {dir / "scene", dir / "second", dir / "second.scr"});
    ASSERT_EQ(first.status, 0);
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(second.out, first.out);
    EXPECT_EQ(read_file(dir / "second.ppm"), read_file(dir / "first.ppm"));
    EXPECT_EQ(read_file(dir / "second.scr"), read_file(dir / "first.scr"));

    const std::string preview = read_file(dir / "first.ppm");
    // The header takes 3 + 8 + 4 = 15 bytes, and the pixels 320 * 200 * 3 = 192000.
    EXPECT_EQ(preview.size(), 15u + 192000u);
    EXPECT_EQ(preview.substr(0, 15), "P6\n320 200\n255\n");
    const std::string screen = read_file(dir / "first.scr");
    // Two colour bytes, then 64000 pixels at two bits each, which is 16000 bytes. This is an
    // ASSERT because the colour bytes are indexed further down.
    ASSERT_EQ(screen.size(), 16002u);

    std::istringstream lines(first.out);
    std::string text;
    int count = 0;
    double previous = 0;
    // Declared outside the loop so that the last line's set is still there to compare with the
    // screen file.
    int bck = -1, fore = -1, brd = -1, aux = -1;
    while (std::getline(lines, text)) {
        double dist = 0;
        // sscanf returns 5 only when every number was read, but it ignores whatever follows the
        // last one; hence the printing back below.
        ASSERT_EQ(std::sscanf(text.c_str(), "bck=%d, fore=%d, brd=%d, aux=%d, dist=%lf", &bck, &fore, &brd, &aux, &dist), 5)
            << text;
        // Printed back, the numbers give the line again: nothing else is on it.
        char again[128];
        std::snprintf(again, sizeof again, "bck=%d, fore=%d, brd=%d, aux=%d, dist=%f", bck, fore, brd, aux, dist);
        EXPECT_EQ(text, again);
        // The first line has nothing to improve on. Its 32 characters cover the four roles and
        // stop before the distance, which is left open.
        if (count++ == 0) {
            EXPECT_EQ(text.substr(0, 32), "bck=2, fore=1, brd=0, aux=3, dis");
        } else {
            EXPECT_LT(dist, previous) << text;
        }
        previous = dist;
    }
    // With a single line the strict comparison above would never have run.
    EXPECT_GT(count, 1);
    // The screen file holds the last set printed.
    EXPECT_EQ(static_cast<uint8_t>(screen[0]), 16 * aux + 8 + fore);
    // The first set would give 16 * 2 + 8 + 0 = 40. The cast matters where char is signed: a bck
    // of 8 or more would otherwise read as a negative number.
    EXPECT_EQ(static_cast<uint8_t>(screen[1]), 16 * bck + 8 + brd);
}

TEST(Converter, ScreenFileThatCannotBeWrittenFailsTheRun)
{
    ScratchDir dir;
    write_scene(dir);

    // The parent directories do not exist, so the file cannot even be created.
    const CommandResult missing = run_converter(dir, {dir / "scene", dir / "preview", dir / "no/such/dir/screen.scr"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out, "") << "the search ran and reported as usual";
    EXPECT_EQ(missing.err, "");
    EXPECT_EQ(read_file(dir / "preview.ppm").size(), 192015u) << "the preview is written first";

    // On Linux /dev/full can be opened, but writing to it fails for lack of space. With buffered
    // output that may surface only at the flush or close, so success has to be judged after that
    // point.
    const CommandResult full = run_converter(dir, {dir / "scene", dir / "full", "/dev/full"});
    EXPECT_EQ(full.status, 1) << "a full device is a failure";
}

TEST(Converter, PreviewThatCannotBeWrittenDoesNotStopTheRun)
{
    ScratchDir dir;
    write_scene(dir);
    // The preview is the dispensable output: losing it leaves status 0 and a screen file of full
    // length, where losing the screen file fails the run.
    const CommandResult run = run_converter(dir, {dir / "scene", dir / "no/such/dir/preview", dir / "screen.scr"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(dir / "screen.scr").size(), 16002u);
}

}  // namespace
