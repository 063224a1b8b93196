// screenprep run as a user runs it, on photos that libvips itself writes for each test.
#include <gtest/gtest.h>
#include <vips/vips.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr int WIDTH = 320;
constexpr int HEIGHT = 200;
const std::string HEADER = "P6\n320 200\n255\n";

struct Rgb {
    int red;
    int green;
    int blue;
};

class Screenprep : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(VIPS_INIT("screenprep_test"), 0); }

    ScratchDir dir;

    // Runs a command in the test's directory, so names stay as short as a user types them.
    CommandResult run(const std::string& program, const std::vector<std::string>& arguments)
    {
        return run_command(dir, program, arguments, RunIn::scratch_dir);
    }
    CommandResult screenprep(const std::vector<std::string>& arguments) { return run(SCREENPREP_EXE, arguments); }

    // Saves a picture under the test's directory; the extension picks the format.
    void save(VipsImage* image, const std::string& name, const char* options = "")
    {
        const std::string path = (dir / name) + options;
        ASSERT_EQ(vips_image_write_to_file(image, path.c_str(), nullptr), 0) << vips_error_buffer();
        g_object_unref(image);
    }

    // The source a successful run wrote, checked for its exact header and size.
    std::string source_samples(const std::string& base)
    {
        const std::string bytes = read_file(dir / (base + ".ppm"));
        EXPECT_EQ(bytes.size(), HEADER.size() + size_t{WIDTH} * HEIGHT * 3);
        EXPECT_EQ(bytes.substr(0, HEADER.size()), HEADER);
        return bytes.size() > HEADER.size() ? bytes.substr(HEADER.size()) : std::string();
    }
};

Rgb pixel(const std::string& samples, int x, int y)
{
    const size_t at = (static_cast<size_t>(y) * WIDTH + x) * 3;
    return {static_cast<uint8_t>(samples[at]), static_cast<uint8_t>(samples[at + 1]),
            static_cast<uint8_t>(samples[at + 2])};
}

// A picture from a function of position, with any band count, 8 or 16 bits a sample.
VipsImage* picture(int width, int height, int bands, bool deep,
                   const std::function<int(int x, int y, int band)>& sample)
{
    std::vector<uint16_t> wide;
    std::vector<uint8_t> narrow;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int band = 0; band < bands; ++band) {
                const int value = sample(x, y, band);
                deep ? wide.push_back(static_cast<uint16_t>(value))
                     : narrow.push_back(static_cast<uint8_t>(value));
            }
    VipsImage* image = deep ? vips_image_new_from_memory_copy(wide.data(), wide.size() * 2, width,
                                                              height, bands, VIPS_FORMAT_USHORT)
                            : vips_image_new_from_memory_copy(narrow.data(), narrow.size(), width,
                                                              height, bands, VIPS_FORMAT_UCHAR);
    const bool grey = bands <= 2;
    image->Type = deep ? (grey ? VIPS_INTERPRETATION_GREY16 : VIPS_INTERPRETATION_RGB16)
                       : (grey ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB);
    return image;
}

VipsImage* flat(int width, int height, std::vector<int> samples, bool deep = false)
{
    return picture(width, height, static_cast<int>(samples.size()), deep,
                   [samples](int, int, int band) { return samples[band]; });
}

void expect_everywhere(const std::string& samples, Rgb expected, int tolerance)
{
    int wrong = 0;
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x) {
            const Rgb got = pixel(samples, x, y);
            if (std::abs(got.red - expected.red) > tolerance ||
                std::abs(got.green - expected.green) > tolerance ||
                std::abs(got.blue - expected.blue) > tolerance) {
                if (wrong++ == 0) {
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << got.red << " "
                                  << got.green << " " << got.blue << ", not " << expected.red
                                  << " " << expected.green << " " << expected.blue;
                }
            }
        }
    EXPECT_EQ(wrong, 0);
}

TEST_F(Screenprep, EveryKindOfPictureBecomesTheSameFlatSource)
{
    const struct {
        const char* name;
        std::function<VipsImage*()> make;
        const char* options;
        Rgb expected;
        int tolerance;  // lossy formats may shift a flat colour a little
    } cases[] = {
        {"same-shape.png", [] { return flat(640, 400, {200, 30, 90}); }, "", {200, 30, 90}, 0},
        {"wide.jpg", [] { return flat(1000, 300, {200, 30, 90}); }, "[Q=95]", {200, 30, 90}, 2},
        {"tall-and-small.png", [] { return flat(123, 457, {200, 30, 90}); }, "", {200, 30, 90}, 0},
        {"grey.png", [] { return flat(500, 500, {77}); }, "", {77, 77, 77}, 0},
        {"sixteen-bit.png", [] { return flat(400, 250, {200 * 257, 30 * 257, 90 * 257}, true); },
         "", {200, 30, 90}, 0},
        {"sixteen-bit-grey.tif", [] { return flat(400, 250, {77 * 257}, true); }, "",
         {77, 77, 77}, 0},
        {"palette.gif", [] { return flat(330, 210, {200, 30, 90}); }, "", {200, 30, 90}, 0},
        {"palette.png", [] { return flat(330, 210, {200, 30, 90}); }, "[palette]",
         {200, 30, 90}, 0},
        {"lossless.webp", [] { return flat(700, 300, {200, 30, 90}); }, "[lossless]",
         {200, 30, 90}, 0},
        {"opaque-alpha.png", [] { return flat(640, 400, {200, 30, 90, 255}); }, "",
         {200, 30, 90}, 0},
        // Alpha lies over black as a viewer shows it: half-covered white is sRGB 128.
        {"half-alpha.png", [] { return flat(640, 400, {255, 255, 255, 128}); }, "",
         {128, 128, 128}, 1},
        {"clear-alpha.png", [] { return flat(640, 400, {200, 30, 90, 0}); }, "", {0, 0, 0}, 0},
        {"grey-alpha.png", [] { return flat(640, 400, {77, 255}); }, "", {77, 77, 77}, 0},
        {"sixteen-bit-alpha.png",
         [] { return flat(640, 400, {65535, 65535, 65535, 32896}, true); }, "", {128, 128, 128}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        save(c.make(), c.name, c.options);
        const CommandResult result = screenprep({c.name, "source"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "") << "success is silent";
        expect_everywhere(source_samples("source"), c.expected, c.tolerance);
    }
}

// One-pixel black and white squares shrunk four times: the mean of the light is half of
// white's, sRGB 188, where averaging the sRGB numbers would give 128.
TEST_F(Screenprep, ShrinksInLinearLight)
{
    const auto checker = [](int x, int y, int) { return (x + y) % 2 == 0 ? 0 : 1; };
    const struct {
        const char* name;
        int bands;
        bool deep;
    } cases[] = {
        {"checker.png", 3, false},
        {"checker-grey.png", 1, false},
        {"checker-16.png", 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int white = c.deep ? 65535 : 255;
        save(picture(WIDTH * 4, HEIGHT * 4, c.bands, c.deep,
                     [&](int x, int y, int band) { return checker(x, y, band) * white; }),
             c.name);
        ASSERT_EQ(screenprep({c.name, "source"}).status, 0);
        expect_everywhere(source_samples("source"), {188, 188, 188}, 1);
    }
}

// A square marker in the middle of a black picture of another shape, and one at the end
// that the centre crop must cut away.
TEST_F(Screenprep, CropsTheCentreOfWiderAndTallerPictures)
{
    const struct {
        const char* name;
        int width;
        int height;
        int edge_x;  // centre of the marker near the edge that is cut away
        int edge_y;
    } cases[] = {
        {"wide.png", 960, 200, 40, 100},        // same height: 320 columns out of the middle
        {"wider-and-large.png", 1920, 400, 60, 200},  // halved, then cropped
        {"tall.png", 320, 600, 160, 40},
        {"tall-and-small.png", 160, 400, 80, 20},  // doubled, then cropped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int half = c.width / 32;  // marker size scales with the picture
        const auto near = [half](int x, int y, int cx, int cy) {
            return std::abs(x - cx) <= half && std::abs(y - cy) <= half;
        };
        save(picture(c.width, c.height, 3, false,
                     [&](int x, int y, int band) {
                         const bool centre = near(x, y, c.width / 2, c.height / 2);
                         const bool edge = near(x, y, c.edge_x, c.edge_y);
                         return band == 0 && (centre || edge) ? 255 : 0;
                     }),
             c.name);
        ASSERT_EQ(screenprep({c.name, "source"}).status, 0);
        const std::string samples = source_samples("source");
        EXPECT_GT(pixel(samples, WIDTH / 2, HEIGHT / 2).red, 200) << "the middle survives";
        // The centre marker comes out at most 30 pixels from the middle each way.
        int red_far_from_centre = 0;
        for (int y = 0; y < HEIGHT; ++y)
            for (int x = 0; x < WIDTH; ++x)
                if (pixel(samples, x, y).red > 8 &&
                    (std::abs(x - WIDTH / 2) > 40 || std::abs(y - HEIGHT / 2) > 40))
                    ++red_far_from_centre;
        EXPECT_EQ(red_far_from_centre, 0) << "the marker at the edge is cut away";
    }
}

// A camera's sideways picture: stored 200 x 640, darker towards the top, tagged to be
// turned a quarter clockwise. Upright it is 640 x 200 with the dark end on the right.
TEST_F(Screenprep, TurnsAPictureUprightByItsOrientationTag)
{
    VipsImage* stored =
        picture(200, 640, 3, false, [](int, int y, int) { return y * 255 / 639; });
    vips_image_set_int(stored, "orientation", 6);
    save(stored, "sideways.jpg");
    ASSERT_EQ(screenprep({"sideways.jpg", "source"}).status, 0);
    const std::string samples = source_samples("source");
    EXPECT_GT(pixel(samples, 0, HEIGHT / 2).red, pixel(samples, WIDTH - 1, HEIGHT / 2).red + 100);
    EXPECT_NEAR(pixel(samples, WIDTH / 2, 0).red, pixel(samples, WIDTH / 2, HEIGHT - 1).red, 4);
}

// The same sRGB colour, stored as Display P3 numbers with the P3 profile attached, comes
// back as the sRGB colour; read without its profile it would be 184 50 90. A profile that
// is no profile at all is passed over and the numbers taken as they stand.
TEST_F(Screenprep, HonoursAnEmbeddedColourProfile)
{
    const struct {
        const char* name;
        std::function<VipsImage*(VipsImage*)> attach;
    } cases[] = {
        {"p3.png",
         [](VipsImage* srgb) {
             VipsImage* p3 = nullptr;
             EXPECT_EQ(vips_icc_transform(srgb, &p3, "p3", nullptr), 0) << vips_error_buffer();
             return p3;
         }},
        {"broken-profile.tif",
         [](VipsImage* srgb) {
             VipsImage* copy = nullptr;
             EXPECT_EQ(vips_copy(srgb, &copy, nullptr), 0);
             const char junk[200] = "not a colour profile";
             vips_image_set_blob_copy(copy, VIPS_META_ICC_NAME, junk, sizeof junk);
             return copy;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VipsImage* srgb = flat(640, 400, {200, 30, 90});
        VipsImage* tagged = c.attach(srgb);
        g_object_unref(srgb);
        ASSERT_NE(tagged, nullptr);
        save(tagged, c.name);
        ASSERT_EQ(screenprep({c.name, "source"}).status, 0);
        expect_everywhere(source_samples("source"), {200, 30, 90}, 1);
    }
}

TEST_F(Screenprep, RefusesWhatItCannotReadAndWritesNothing)
{
    write_file(dir / "notes.png", "not a picture at all\n");
    save(flat(640, 400, {200, 30, 90}), "whole.png");
    {
        const std::string whole = read_file(dir / "whole.png");
        write_file(dir / "cut.png", whole.substr(0, whole.size() / 2));
    }
    fs::create_directory(dir / "folder");
    const struct {
        const char* photo;
        const char* reason;
    } cases[] = {
        {"missing.png", "no such file or directory"},
        {"notes.png", "not a picture libvips can read"},
        {"cut.png", "the picture is damaged or cut short"},
        {"folder", "is a directory"},
    };
    write_file(dir / "source.ppm", "old");  // a source already there stays as it was
    const std::vector<std::string> before = files_in(dir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.photo);
        const CommandResult result = screenprep({c.photo, "source"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "screenprep: " + std::string(c.photo) + ": " + c.reason + "\n");
        EXPECT_EQ(files_in(dir), before);
        EXPECT_EQ(read_file(dir / "source.ppm"), "old");
    }
}

TEST_F(Screenprep, NamesTheSourceThatCannotBeWritten)
{
    save(flat(640, 400, {200, 30, 90}), "photo.png");
    const CommandResult result = screenprep({"photo.png", "missing/source"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "screenprep: missing/source.ppm: no such folder\n");
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST_F(Screenprep, WrongArgumentsGiveTheUsage)
{
    save(flat(640, 400, {200, 30, 90}), "photo.png");
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{}, {"photo.png"}, {"photo.png", "source", "extra"}}) {
        SCOPED_TRACE(testing::Message() << arguments.size() << " arguments");
        const CommandResult result = screenprep(arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "usage: screenprep PHOTO SOURCE\n");
        EXPECT_FALSE(fs::exists(dir / "source.ppm"));
    }
}

TEST_F(Screenprep, TakesTheFileNameAsItStands)
{
    // A name ending in brackets is still just a name, not a file plus options for the loader.
    save(flat(640, 400, {200, 30, 90}), "plain.png");
    fs::rename(dir / "plain.png", dir / "holiday[2]");
    const CommandResult result = screenprep({"holiday[2]", "source"});
    EXPECT_EQ(result.status, 0) << result.err;
    expect_everywhere(source_samples("source"), {200, 30, 90}, 0);
    EXPECT_EQ(screenprep({"plain.png[shrink=2]", "other"}).status, 1) << "no such file";
}

TEST_F(Screenprep, ItsSourceIsWhatTheConverterTakes)
{
    const auto gradients = [](int x, int y, int band) { return (x * (band + 1) + y) % 256; };
    save(picture(800, 600, 3, false, gradients), "photo.jpg");
    ASSERT_EQ(screenprep({"photo.jpg", "source"}).status, 0);
    const CommandResult converted = run(SCREENCONV_EXE, {"source", "preview", "screen.scr"});
    EXPECT_EQ(converted.status, 0);
    EXPECT_EQ(read_file(dir / "screen.scr").size(), 16002u);
    EXPECT_EQ(read_file(dir / "preview.ppm").size(), HEADER.size() + size_t{WIDTH} * HEIGHT * 3);
}

}  // namespace
