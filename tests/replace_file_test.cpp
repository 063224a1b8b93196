// Replacing a file: it appears complete or not at all, and a failure keeps what was there.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "raster/raster.h"
#include "raster/replace_file.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

const std::string samples = std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08", 9) + "\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12";

class ReplaceFile : public testing::Test {
protected:
    void SetUp() override
    {
        raster.reset(raster_create(3, 2, RASTER_RGB));
        ASSERT_NE(raster, nullptr);
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t i = 0; i < 9; ++i)
                raster->rows[y][i] = static_cast<uint8_t>(10 * y + i);
    }
    ScratchDir dir;
    RasterPtr raster;
};

TEST_F(ReplaceFile, WritesTheRasterUnderThePathAsItStands)
{
    write_file(dir / "picture.ppm", "an older picture");
    ASSERT_EQ(raster_write_replacing(raster.get(), (dir / "picture.ppm").c_str()), RASTER_OK);
    EXPECT_EQ(read_file(dir / "picture.ppm"), "P6\n3 2\n255\n" + samples);
    EXPECT_EQ(files_in(dir), std::vector<std::string>{"picture.ppm"}) << "no temporary is left";

    // A name without a folder lands in the current one.
    const fs::path here = fs::current_path();
    fs::current_path(dir.path);
    EXPECT_EQ(replace_file("plain.txt", [](std::FILE* f) { return std::fputs("text", f) >= 0; }), RASTER_OK);
    fs::current_path(here);
    EXPECT_EQ(read_file(dir / "plain.txt"), "text");
}

TEST_F(ReplaceFile, FailuresKeepTheEarlierFileAndLeaveNothingBehind)
{
    fs::create_directory(dir / "folder");
    write_file(dir / "kept.ppm", "the earlier picture");
    const auto failing_writer = [](std::FILE* f) {
        std::fputs("half a picture", f);
        return false;
    };
    const auto writer = [](std::FILE* f) { return std::fputs("new", f) >= 0; };
    const struct {
        const char* what;
        RasterStatus status;
        RasterStatus expected;
    } cases[] = {
        {"writer fails", replace_file((dir / "kept.ppm").c_str(), failing_writer), RASTER_CANNOT_WRITE},
        {"no such folder", replace_file((dir / "no/such/folder/x").c_str(), writer), RASTER_NO_SUCH_FOLDER},
        {"a file where a folder should be", replace_file((dir / "kept.ppm/x").c_str(), writer), RASTER_NO_SUCH_FOLDER},
        {"target is a folder", replace_file((dir / "folder").c_str(), writer), RASTER_CANNOT_REPLACE},
        {"empty name", replace_file("", writer), RASTER_CANNOT_CREATE},
        {"no raster", raster_write_replacing(nullptr, (dir / "kept.ppm").c_str()), RASTER_BAD_KIND},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.status, c.expected) << c.what;
        EXPECT_STRNE(raster_strerror(c.status), raster_strerror(RASTER_OK)) << c.what;
    }
    raster->kind = 5;
    EXPECT_EQ(raster_write_replacing(raster.get(), (dir / "kept.ppm").c_str()), RASTER_BAD_KIND);
    raster->kind = RASTER_RGB;

    EXPECT_EQ(read_file(dir / "kept.ppm"), "the earlier picture");
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
    EXPECT_EQ(files_in(dir), (std::vector<std::string>{"folder", "kept.ppm"}));
}

TEST_F(ReplaceFile, ALinkAtTheTargetIsReplacedNotWrittenThrough)
{
    write_file(dir / "elsewhere", "not to be touched");
    fs::create_symlink(dir / "elsewhere", dir / "picture.ppm");
    ASSERT_EQ(raster_write_replacing(raster.get(), (dir / "picture.ppm").c_str()), RASTER_OK);
    EXPECT_FALSE(fs::is_symlink(dir / "picture.ppm"));
    EXPECT_EQ(read_file(dir / "picture.ppm"), "P6\n3 2\n255\n" + samples);
    EXPECT_EQ(read_file(dir / "elsewhere"), "not to be touched");
}

}  // namespace
