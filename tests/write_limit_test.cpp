// Every tool under a file-size limit (ulimit -f) too small for its output: the write fails
// with status 1 and its message, where the limit's signal would otherwise kill the tool,
// and nothing of the failed file is left behind, temporary or not.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "raster/raster.h"
#include "screen/palette.h"
#include "screen/screen_file.h"
#include "test_support.h"

namespace {

// 4 KiB in the shell's 512-byte blocks: less than any output, whose headers still fit.
const std::string LIMITED = "ulimit -f 8 && exec \"$0\" \"$@\"";

const std::string FULL = "cannot write the whole file: the disk is full, or a size limit was met";

class WriteLimit : public testing::Test {
protected:
    void SetUp() override
    {
        const RasterPtr picture = make_rgb(SCREEN_WIDTH, SCREEN_HEIGHT, [](uint32_t x, uint32_t y, int c) {
            return (x * 7 + y * 3 + c * 85) & 255;
        });
        write_file(dir / "photo.ppm", ppm_bytes(picture.get()));
        const RasterPtr index(raster_create(SCREEN_WIDTH, SCREEN_HEIGHT, RASTER_GREY));
        for (uint32_t y = 0; y < SCREEN_HEIGHT; ++y) {
            for (uint32_t x = 0; x < SCREEN_WIDTH; ++x) {
                index->rows[y][x] = static_cast<uint8_t>((x + y) & 3);
            }
        }
        std::string screen(SCREEN_FILE_SIZE, '\0');
        pack_screen(index.get(), palette_sets()[0], reinterpret_cast<uint8_t*>(screen.data()));
        write_file(dir / "screen.scr", screen);
    }

    CommandResult limited(const std::string& tool, std::vector<std::string> args)
    {
        args.insert(args.begin(), {"-c", LIMITED, tool});
        return run_command(dir, "/bin/sh", args, RunIn::scratch_dir);
    }

    // The names in the folder beyond the two inputs.
    std::vector<std::string> left_behind()
    {
        std::vector<std::string> names;
        for (const std::string& name : files_in(dir)) {
            if (name != "photo.ppm" && name != "screen.scr") {
                names.push_back(name);
            }
        }
        return names;
    }

    ScratchDir dir;
};

TEST_F(WriteLimit, ScreendecodeSaysSoAndLeavesNothing)
{
    const CommandResult run = limited(SCREENDECODE_EXE, {"screen.scr", "preview"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "screendecode: screen.scr: cannot write preview.ppm: " + FULL + "\n");
    EXPECT_EQ(left_behind(), std::vector<std::string>{});
}

// The converter says nothing, ever, and writes in place: its screen file cannot be written
// whole, which is a failure, whatever happens to the preview before it.
TEST_F(WriteLimit, ScreenconvEndsWithStatusOne)
{
    const CommandResult run = limited(SCREENCONV_EXE, {"photo", "preview", "out.scr"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "");
}

#ifdef SCREENPREP_EXE
TEST_F(WriteLimit, ScreenprepSaysSoAndLeavesNothing)
{
    const CommandResult run = limited(SCREENPREP_EXE, {"photo.ppm", "source"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "screenprep: source.ppm: " + FULL + "\n");
    EXPECT_EQ(left_behind(), std::vector<std::string>{});
}
#endif

// Standard output on a full disk (/dev/full): a tool whose job includes what it prints
// there fails with one line, its help and version text too. The converter's progress lines
// are no part of its result, and its status stays that of its files.
TEST_F(WriteLimit, AFullStandardOutputFailsWithOneLine)
{
    const std::string line = "standard output: " + FULL + "\n";
    struct Case {
        std::string tool;
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    std::vector<Case> cases = {
        {SCREENDECODE_EXE, {"--help"}, 1, "screendecode: " + line},
        {SCREENDECODE_EXE, {"--version"}, 1, "screendecode: " + line},
        {SCREENCONV_EXE, {"photo", "preview", "out.scr"}, 0, ""},
    };
#ifdef SCREENPREP_EXE
    cases.push_back({SCREENPREP_EXE, {"--help"}, 1, "screenprep: " + line});
    cases.push_back({SCREENPREP_EXE, {"-V"}, 1, "screenprep: " + line});
#endif
#ifdef SCREENPICK_EXE
    cases.push_back({SCREENPICK_EXE, {"--json", "-n", "photo.ppm"}, 1, "screenpick: " + line});
    cases.push_back({SCREENPICK_EXE, {"-n", "photo.ppm"}, 1, "screenpick: " + line});
    cases.push_back({SCREENPICK_EXE, {"--help"}, 1, "screenpick: " + line});
    cases.push_back({SCREENPICK_EXE, {"--version"}, 1, "screenpick: " + line});
    // Nothing printed, nothing lost.
    cases.push_back({SCREENPICK_EXE, {"-q", "-n", "photo.ppm"}, 0, ""});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool + " " + c.args[0]);
        std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" >/dev/full", c.tool};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CommandResult run = run_command(dir, "/bin/sh", args, RunIn::scratch_dir);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
    }
}

#ifdef SCREENPICK_EXE
TEST_F(WriteLimit, ScreenpickSaysSoAndLeavesNothing)
{
    std::filesystem::create_directory(dir / "out");
    const CommandResult run = limited(SCREENPICK_EXE, {"-q", "-o", "out", "photo.ppm"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "screenpick: photo.ppm: cannot write out/photo.scr: " + FULL + "\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir / "out"));
}
#endif

}  // namespace
