// raster_write must say whether the whole file reached the disk, not only whether it opened.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "raster/raster.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

class RasterWrite : public testing::Test {
protected:
    void SetUp() override
    {
        raster = raster_create(3, 2, RASTER_RGB);
        ASSERT_NE(raster, nullptr);
        // Each sample is 10 * y + i, so row 0 holds 0 to 8 and row 1 holds 10 to 18; no two are
        // alike, and a misplaced byte shows.
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t i = 0; i < 9; ++i)
                raster->rows[y][i] = static_cast<uint8_t>(10 * y + i);
    }
    // Runs even when the assertion in SetUp has failed, and then passes null.
    void TearDown() override { raster_destroy(raster); }

    std::string base(const char* name) const { return dir / name; }

    ScratchDir dir;
    Raster* raster = nullptr;
};

TEST_F(RasterWrite, WritesTheHeaderAndEverySample)
{
    ASSERT_TRUE(raster_write(raster, base("picture").c_str()));
    // The first row starts with a zero byte, so its string needs the explicit length of 9.
    EXPECT_EQ(read_file(dir / "picture.ppm"), std::string("P6\n3 2\n255\n") +
                                                  std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08", 9) +
                                                  "\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12");
}

TEST_F(RasterWrite, ReportsEveryWayTheFileFailsToArrive)
{
    EXPECT_FALSE(raster_write(raster, base("no-such-folder/picture").c_str()));
    EXPECT_FALSE(raster_write(nullptr, base("picture").c_str()));
    EXPECT_FALSE(raster_write(raster, nullptr));
    // A full disk: the file opens, but its bytes never fit.
    if (fs::exists("/dev/full")) {
        // raster_write appends .ppm to the base name and so opens the link; /dev/full accepts the
        // open and refuses the bytes.
        fs::create_symlink("/dev/full", dir / "full.ppm");
        EXPECT_FALSE(raster_write(raster, base("full").c_str()));
    }
    const int32_t kind = raster->kind;
    raster->kind = 5;
    EXPECT_FALSE(raster_write(raster, base("odd").c_str()));
    raster->kind = kind;
    // The kind must be refused before a file is created.
    EXPECT_FALSE(fs::exists(dir / "odd.ppm"));
}

}  // namespace
