// screenprep run as a user runs it, on photos that libvips itself writes for each test.
#include <gtest/gtest.h>
#include <vips/vips.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "screenprep/crop_plan.h"
#include "screenprep/photo_costs.h"
#include "screenprep/photo_file.h"
#include "screenprep/photo_loaders.h"
#include "screenprep/prepare.h"
#include "screenprep/source_name.h"
#include "costly_photos.h"
#include "test_support.h"
#include "vips_start.h"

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
    static void SetUpTestSuite() { ASSERT_TRUE(start_vips_for_making_photos("screenprep_test")); }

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
        {"photo.avif", [] { return flat(700, 300, {200, 30, 90}); }, "[Q=90]", {200, 30, 90}, 4},
        {"netpbm.ppm", [] { return flat(400, 250, {200, 30, 90}); }, "", {200, 30, 90}, 0},
        {"netpbm-grey.pgm", [] { return flat(400, 250, {77}); }, "", {77, 77, 77}, 0},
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
    save(picture(640, 400, 3, false, [](int x, int y, int band) { return (x * (band + 1) + y) % 256; }),
         "whole.jpg");
    {
        const std::string whole = read_file(dir / "whole.png");
        write_file(dir / "cut.png", whole.substr(0, whole.size() / 2));
        const std::string jpeg = read_file(dir / "whole.jpg");
        write_file(dir / "cut-with-end.jpg", jpeg.substr(0, jpeg.size() / 2) + "\xFF\xD9");
    }
    fs::create_directory(dir / "folder");
    fs::copy_file(FUZZ_CORPUS_DIR "/prepare/avif-bad-obu", dir / "bad-obu.avif");
    fs::copy_file(FUZZ_CORPUS_DIR "/prepare/webp-error-races-workers", dir / "racy.webp");
    const struct {
        const char* photo;
        const char* reason;
        const char* shown = nullptr;  // the name as the line shows it, when it is not as given
    } cases[] = {
        {"missing.png", "no such file or folder"},
        // A name's control characters could break the line in two or recolour the terminal.
        {"new\nline\x1b[2J.png", "no such file or folder", "new\\x0aline\\x1b[2J.png"},
        {"notes.png", "not a JPEG, PNG, WebP, GIF, TIFF, HEIF, AVIF or Netpbm picture"},
        // libjpeg would go on past the cut with a warning and leave a grey band.
        {"cut-with-end.jpg", "the picture is damaged or cut short"},
        // The AV1 decoder printed its own line on standard error besides screenprep's.
        {"bad-obu.avif", "the picture is damaged or cut short"},
        // With several worker threads the error raced them: it passed, or libvips aborted.
        {"racy.webp", "the picture is damaged or cut short"},
        {"cut.png", "the picture is damaged or cut short"},
        {"folder", "is a folder"},
    };
    write_file(dir / "source.ppm", "old");  // a source already there stays as it was
    const std::vector<std::string> before = files_in(dir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.photo);
        const CommandResult result = screenprep({c.photo, "source"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "screenprep: " + std::string(c.shown ? c.shown : c.photo) + ": " + c.reason + "\n");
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
         std::vector<std::vector<std::string>>{{}, {"photo.png"}, {"photo.png", "source", "extra"}, {"-x"}}) {
        SCOPED_TRACE(testing::Message() << arguments.size() << " arguments");
        const CommandResult result = screenprep(arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "usage: screenprep PHOTO SOURCE\n");
        EXPECT_FALSE(fs::exists(dir / "source.ppm"));
    }
}

// Help and version go to standard output with status 0, and only as the one argument:
// beside a source, "-h" is a photo's name like any other.
TEST_F(Screenprep, AnswersHelpAndVersion)
{
    const std::string version = std::string("screenprep ") + SCREENCONV_VERSION + "\n";
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string out_starts;
        std::string err;
    } cases[] = {
        {{"--version"}, 0, version, ""},
        {{"-V"}, 0, version, ""},
        {{"--help"}, 0, "usage: screenprep PHOTO SOURCE\n\nTurns PHOTO", ""},
        {{"-h"}, 0, "usage: screenprep PHOTO SOURCE\n\nTurns PHOTO", ""},
        {{"-h", "source"}, 1, "", "screenprep: -h: no such file or folder\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " of " + std::to_string(c.arguments.size()));
        const CommandResult result = screenprep(c.arguments);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out.substr(0, c.out_starts.size()), c.out_starts);
        EXPECT_EQ(result.out.empty(), c.out_starts.empty());
        EXPECT_EQ(result.err, c.err);
        EXPECT_FALSE(fs::exists(dir / "source.ppm"));
    }
    EXPECT_EQ(screenprep({"--version"}).out, version) << "one line alone";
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

// ---------------------------------------------------------------------------------------
// Hostile photos. Each file is made here, byte by byte where libvips would not write it.

std::string big_endian(uint32_t value)
{
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}


// A PNG whose header claims width x height (one-bit grey, or interlaced 16-bit RGBA); the
// image data is a token few bytes, since the header alone must get it refused.
std::string png_claiming(uint32_t width, uint32_t height, bool interlaced_rgba16 = false)
{
    const std::string header = big_endian(width) + big_endian(height) +
                               (interlaced_rgba16 ? std::string("\x10\x06\x00\x00\x01", 5)
                                                  : std::string("\x01\x00\x00\x00\x00", 5));
    return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", header) +
           png_chunk("IDAT", std::string("\x78\x9c\x63\x00\x00\x00\x02\x00\x01", 9)) + png_chunk("IEND", "");
}

std::string little_endian16(uint32_t value)
{
    return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

// A GIF whose screen and only frame are width x height.
std::string gif_claiming(uint32_t width, uint32_t height)
{
    return "GIF89a" + little_endian16(width) + little_endian16(height) + std::string("\x80\x00\x00", 3) +
           std::string("\x00\x00\x00\xFF\xFF\xFF", 6) + "," + std::string(4, '\0') + little_endian16(width) +
           little_endian16(height) + std::string("\x00\x02\x02\x44\x01\x00;", 8);
}

// A small JPEG with the size in its frame header rewritten.
std::string jpeg_claiming(uint32_t width, uint32_t height)
{
    VipsImage* image = flat(16, 16, {200, 30, 90});
    void* buffer = nullptr;
    size_t size = 0;
    EXPECT_EQ(vips_image_write_to_buffer(image, ".jpg", &buffer, &size, nullptr), 0);
    g_object_unref(image);
    std::string bytes(static_cast<const char*>(buffer), size);
    g_free(buffer);
    for (size_t at = 2; at + 9 < bytes.size();) {
        const auto marker = static_cast<uint8_t>(bytes[at + 1]);
        const size_t length = static_cast<uint8_t>(bytes[at + 2]) * 256u + static_cast<uint8_t>(bytes[at + 3]);
        if (marker == 0xC0) {
            bytes[at + 5] = static_cast<char>(height >> 8);
            bytes[at + 6] = static_cast<char>(height);
            bytes[at + 7] = static_cast<char>(width >> 8);
            bytes[at + 8] = static_cast<char>(width);
            return bytes;
        }
        at += 2 + length;
    }
    ADD_FAILURE() << "no frame header";
    return bytes;
}

// Every one of these once took minutes and gigabytes, ended in a signal, or both; now the
// header alone refuses them, with the size it claims.
TEST_F(Screenprep, RefusesPicturesPastTheCeilingFromTheirHeader)
{
    const struct {
        const char* name;
        std::string bytes;
        const char* size;
    } cases[] = {
        {"tall.png", png_claiming(1, 20000), "1 x 20000"},
        {"row-past-int.png", png_claiming(1, 6710887), "1 x 6710887"},  // 320 x height overflowed
        {"vast.png", png_claiming(100000, 100000), "100000 x 100000"},
        {"one-too-wide.png", png_claiming(16385, 1), "16385 x 1"},
        {"too-many-pixels.png", png_claiming(10000, 5001), "10000 x 5001"},
        {"vast.jpg", jpeg_claiming(65500, 65500), "65500 x 65500"},
        {"vast.gif", gif_claiming(65535, 65535), "65535 x 65535"},  // asked GLib for 17 GB
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / c.name, c.bytes);
        const CommandResult result = screenprep({c.name, "source"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "screenprep: " + std::string(c.name) + ": " + c.size +
                                  " pixels, more than a photo may have (at most 16384 a side and 50 megapixels)\n");
        EXPECT_FALSE(exists(dir / "source.ppm"));
    }
    // Within the ceiling, but interlaced: decoded in one piece, 8 bytes a pixel, 320 MB.
    write_file(dir / "interlaced.png", png_claiming(8000, 5000, true));
    const CommandResult result = screenprep({"interlaced.png", "source"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "screenprep: interlaced.png: an interlaced 8000 x 5000 picture, which is decoded in one "
                          "piece and would take more than 256 MiB; save it without interlacing\n");
}

// libpng allocates a chunk's claimed length before reading it: 44 bytes cost 2 GB.
TEST_F(Screenprep, RefusesAChunkLongerThanTheFile)
{
    const std::string header = big_endian(1) + big_endian(1) + std::string("\x08\x00\x00\x00\x00", 5);
    write_file(dir / "claims.png", std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", header) +
                                       big_endian(0x7FFFFFFF) + "tEXtabc");
    const CommandResult result = screenprep({"claims.png", "source"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "screenprep: claims.png: the picture is damaged or cut short\n");
}

// Right up to the ceiling a picture is taken, however thin: it is cropped to the screen's
// shape before scaling, so no intermediate grows past the picture itself.
TEST_F(Screenprep, TakesPicturesAtTheCeilingAndOfAnyShape)
{
    const struct {
        const char* name;
        int width;
        int height;
    } cases[] = {
        {"widest.png", 16384, 2},
        {"tallest.png", 1, 16384},
        {"one-pixel.png", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        save(flat(c.width, c.height, {200, 30, 90}), c.name);
        const CommandResult result = screenprep({c.name, "source"});
        EXPECT_EQ(result.status, 0) << result.err;
        expect_everywhere(source_samples("source"), {200, 30, 90}, 1);
    }
}

// A 4 x 4 CMYK TIFF from libvips, ink everywhere.
std::string cmyk_tiff()
{
    VipsImage* image = flat(4, 4, {40, 80, 120, 160});
    image->Type = VIPS_INTERPRETATION_CMYK;
    void* buffer = nullptr;
    size_t size = 0;
    const bool saved = vips_image_write_to_buffer(image, ".tif", &buffer, &size, nullptr) == 0;
    g_object_unref(image);
    std::string bytes = saved ? std::string(static_cast<const char*>(buffer), size) : std::string();
    g_free(buffer);
    return bytes;
}

// Small files that cost far more than their pixels: each once took seconds or gigabytes
// to prepare, and is now refused from its structure or header with one line. The picture
// just within each ceiling still converts.
TEST_F(Screenprep, RefusesWhatCostsMoreThanAPhotoBeforeDecoding)
{
    const uint32_t metadata = uint32_t{PREPARE_MAX_METADATA_BYTES};
    const std::string too_much_metadata =
        "more than 8 MiB of metadata (EXIF, XMP, colour profile, text), which no photo has";
    const struct {
        const char* name;
        std::string bytes;
        const char* reason;  // null: within the ceiling, converted
    } cases[] = {
        {"samples-9.tif", tiff_with_samples(16, 16, 9, 1), "9 samples a pixel, more than a photo has (at most 8)"},
        {"samples-1000.tif", tiff_with_samples(4, 4, 1000, 1), "1000 samples a pixel, more than a photo has (at most 8)"},
        {"samples-8.tif", tiff_with_samples(16, 16, 8, 1), nullptr},
        {"float-8-7000.tif", tiff_claiming(tiff_with_samples(1, 1, 8, 4), 7000, 7000),
         "7000 x 7000 pixels of 8 samples of 4 bytes, more than a photo has (at most 400 MB of samples, "
         "those of 50 megapixels of 16-bit RGBA)"},
        {"scans-past.jpg", jpeg_with_scans(16, 16, 1, PREPARE_MAX_SCANS + 1),
         "a JPEG of more than 64 scans, which no photo has"},
        {"scans-2647.jpg", jpeg_with_scans(64, 64, 3, 2647), "a JPEG of more than 64 scans, which no photo has"},
        {"scans-most.jpg", jpeg_with_scans(16, 16, 1, PREPARE_MAX_SCANS), nullptr},
        {"cmyk-7000.jpg", jpeg_with_scans(7000, 7000, 4, 1),
         "a progressive 7000 x 7000 JPEG of 4 colour components, which is decoded in one piece and would take more "
         "than 320 MiB; save it without progressive scans"},
        {"frames-past.webp", webp_with_frames(1, 1, PREPARE_MAX_FRAMES + 1),
         "an animation of more than 5000 frames, whose every header would be read for the first frame"},
        {"frames-most.webp", webp_with_frames(1, 1, PREPARE_MAX_FRAMES), nullptr},
        {"exif-past.png", png_with_chunk("eXIf", metadata + 1), too_much_metadata.c_str()},
        {"exif-most.png", png_with_chunk("eXIf", metadata - 64), nullptr},
        {"app1-past.jpg", jpeg_with_metadata(metadata / 65533 + 1, 65533), too_much_metadata.c_str()},
        {"xmp-past.tif", tiff_with_xmp(metadata + 1), too_much_metadata.c_str()},
        {"xmp-most.tif", tiff_with_xmp(metadata - 64), nullptr},
        {"cmyk-past.tif", tiff_claiming(cmyk_tiff(), 4000, 4001),
         "4000 x 4001 pixels of CMYK, more than 16 megapixels, whose colour conversion would take too long; save it "
         "as RGB"},
        {"cmyk.tif", cmyk_tiff(), nullptr},
        // By the raster files' rules, not libvips's: no minus sign, nothing past 32 bits, no
        // maximum value past 16 bits.
        {"negative-width.ppm", netpbm("P6\n-2 2\n255\n", 12), "the picture is damaged or cut short"},
        {"width-past-32-bits.ppm", netpbm("P6\n4294967298 1\n255\n", 6), "the picture is damaged or cut short"},
        {"maximum-70000.ppm", netpbm("P6\n2 2\n70000\n", 48), "the picture is damaged or cut short"},
        {"maximum-0.pgm", netpbm("P5\n2 2\n0\n", 4), "the picture is damaged or cut short"},
        {"maximum-65535.pgm", netpbm("P5\n#comment\n+2 2 65535\n", 8), nullptr},
        // The header's own size, before libvips, which takes a side past its reach for one
        // pixel and "12 ,4" for 12 by 0: within the ceiling, and the samples all there.
        {"sides-past-libvips.ppm", netpbm("P6\n20000000 20000000\n255\n", 3),
         "20000000 x 20000000 pixels, more than a photo may have (at most 16384 a side and 50 megapixels)"},
        {"tall-past-libvips.ppm", netpbm("P6\n1 12000000\n255\n", 3),
         "1 x 12000000 pixels, more than a photo may have (at most 16384 a side and 50 megapixels)"},
        {"tall-cut-short.ppm", netpbm("P6\n1 12000\n255\n", 3), "the picture is damaged or cut short"},
        {"comma-in-size.pgm", netpbm("P5\n12 ,4\n255\n", 48), "the picture is damaged or cut short"},
        {"bitmap-cut-short.pbm", netpbm("P4\n9 2\n", 3), "the picture is damaged or cut short"},
        {"bitmap-whole.pbm", netpbm("P4\n9 2\n", 4), nullptr},
        {"plain-cut-short.ppm", "P3\n2 1\n255\n1 2 3 4 5\n", "the picture is damaged or cut short"},
        {"plain-whole.ppm", "P3\n2 1\n255\n1 2 3 4 5 6", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        write_file(dir / c.name, c.bytes);
        fs::remove(dir / "source.ppm");
        const CommandResult result = screenprep({c.name, "source"});
        if (c.reason == nullptr) {
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.err, "");
            EXPECT_TRUE(exists(dir / "source.ppm"));
        } else {
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.err, "screenprep: " + std::string(c.name) + ": " + c.reason + "\n");
            EXPECT_FALSE(exists(dir / "source.ppm"));
        }
    }
}

// The photo is never replaced by its own source, whatever name, link or descriptor it
// comes by; screenpick refuses the same.
TEST_F(Screenprep, NeverReplacesItsOwnPhoto)
{
    save(flat(640, 400, {200, 30, 90}), "photo.png");
    fs::copy_file(dir / "photo.png", dir / "pj.ppm");
    fs::create_symlink("pj.ppm", dir / "link.png");
    const std::string photo = read_file(dir / "pj.ppm");
    const struct {
        std::string script;
        const char* err;
    } cases[] = {
        {"exec \"$0\" pj.ppm pj", "screenprep: pj.ppm: its source pj.ppm would replace the photo\n"},
        {"exec \"$0\" pj.ppm pj.ppm", "screenprep: pj.ppm: its source pj.ppm would replace the photo\n"},
        {"exec \"$0\" link.png pj", "screenprep: link.png: its source pj.ppm would replace the photo\n"},
        {"exec \"$0\" - pj <pj.ppm", "screenprep: standard input: its source pj.ppm would replace the photo\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const CommandResult result = run("/bin/sh", {"-c", c.script, SCREENPREP_EXE});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(read_file(dir / "pj.ppm"), photo);
    }
}

// A minimal 2 x 2 BMP: libvips would hand it to ImageMagick.
std::string bmp_file()
{
    std::string pixels(16, '\x80');
    std::string header = "BM" + std::string("\x46\x00\x00\x00", 4) + std::string(4, '\0') +
                         std::string("\x36\x00\x00\x00", 4) + std::string("\x28\x00\x00\x00", 4) +
                         std::string("\x02\x00\x00\x00\x02\x00\x00\x00", 8) + std::string("\x01\x00\x18\x00", 4) +
                         std::string(24, '\0');
    return header + pixels;
}

// Only photo formats are read, each by its own loader; a drawing or document, whatever its
// name, is refused and named, and nothing it links to is read.
TEST_F(Screenprep, RefusesFormatsThatAreNotPhotos)
{
    save(flat(320, 200, {255, 255, 255}), "secret.png");
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                            "width=\"320\" height=\"200\"><image width=\"320\" height=\"200\" xlink:href=\"" +
                            (dir / "secret.png") + "\"/></svg>\n";
    const struct {
        const char* name;
        std::string bytes;
        const char* found;
    } cases[] = {
        // Past the SVG loader's own look at the start, ImageMagick took it and read the link.
        {"holiday.jpg", "<?xml version=\"1.0\"?>\n<!-- " + std::string(3000, 'x') + " -->\n" + svg, "an SVG drawing"},
        {"drawing.svg", svg, "an SVG drawing"},
        // A comment longer than the first look at the bytes once hid the tag, and a
        // byte-order mark the opening bracket.
        {"long-comment.svg", "<!-- " + std::string(70000, 'x') + " -->\n" + svg, "an SVG drawing"},
        {"marked.svg", "\xEF\xBB\xBF" + svg, "an SVG drawing"},
        {"letter.png", "%PDF-1.4\n1 0 obj << >> endobj\ntrailer << >>\n%%EOF\n", "a PDF document"},
        {"old.bmp", bmp_file(), "a BMP picture"},
        // ImageMagick's own words once came through as the reason.
        {"notes.xml", "<?xml version=\"1.0\"?>\n<notes>\n", "an XML or HTML document"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / c.name, c.bytes);
        const CommandResult result = screenprep({c.name, "source"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "screenprep: " + std::string(c.name) + ": " + c.found +
                                  ", not a JPEG, PNG, WebP, GIF, TIFF, HEIF, AVIF or Netpbm picture\n");
        EXPECT_FALSE(exists(dir / "source.ppm"));
    }
}

// Devices and named pipes are refused at once, never opened: /dev/zero once spun forever in
// a loader's sniffer, and a pipe hung waiting for a writer. A pipe may come as standard input.
TEST_F(Screenprep, ReadsOnlyRegularFilesAndStandardInput)
{
    save(flat(640, 400, {200, 30, 90}), "photo.png");
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    const std::string exe = SCREENPREP_EXE;
    const struct {
        const char* how;
        std::string script;  // run by sh in the test's directory, $0 being screenprep
        const char* err;     // empty for success
    } cases[] = {
        {"a device", "exec timeout 20 \"$0\" /dev/zero source",
         "screenprep: /dev/zero: not a regular file (a device, pipe or socket); give a pipe as standard input, -\n"},
        {"a named pipe", "exec timeout 20 \"$0\" pipe source",
         "screenprep: pipe: not a regular file (a device, pipe or socket); give a pipe as standard input, -\n"},
        {"a device as standard input", "exec timeout 20 \"$0\" - source </dev/zero",
         "screenprep: standard input: not a regular file (a device, pipe or socket); give a pipe as standard input, -\n"},
        {"a file as standard input", "exec \"$0\" - source <photo.png", ""},
        {"a pipe as standard input", "cat photo.png | \"$0\" - source", ""},
        {"an empty pipe", "\"$0\" - source </dev/null 2>/dev/null; : | \"$0\" - source",
         "screenprep: standard input: the file is empty\n"},
        {"an empty file", ": >empty.png; exec \"$0\" empty.png source", "screenprep: empty.png: the file is empty\n"},
        // A pipe is copied up to its ceiling, and refused one byte past it.
        {"a pipe past its ceiling", "head -c 134217729 /dev/zero | \"$0\" - source",
         "screenprep: standard input: standard input holds more than 128 MiB\n"},
        {"a pipe at its ceiling", "head -c 134217728 /dev/zero | \"$0\" - source",
         "screenprep: standard input: not a JPEG, PNG, WebP, GIF, TIFF, HEIF, AVIF or Netpbm picture\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        std::filesystem::remove(dir / "source.ppm");
        const CommandResult result = run("/bin/sh", {"-c", c.script, exe});
        EXPECT_EQ(result.err, c.err);
        if (std::string(c.err).empty()) {
            EXPECT_EQ(result.status, 0);
            expect_everywhere(source_samples("source"), {200, 30, 90}, 0);
        } else {
            EXPECT_EQ(result.status, 1);
            EXPECT_FALSE(exists(dir / "source.ppm"));
        }
    }
}

// The source's name: a folder is refused before the photo is read, and a name already
// ending in .ppm is the file's own.
TEST_F(Screenprep, WritesTheSourceUnderTheNameMeant)
{
    save(flat(640, 400, {200, 30, 90}), "photo.png");
    fs::create_directory(dir / "out");
    const struct {
        const char* source;
        const char* written;  // null when refused
    } cases[] = {
        {"plain", "plain.ppm"},
        {"named.ppm", "named.ppm"},
        {"out/inside", "out/inside.ppm"},
        {"out/", nullptr},
        {"out", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const std::vector<std::string> before = files_in(dir);
        const CommandResult result = screenprep({"photo.png", c.source});
        if (c.written != nullptr) {
            EXPECT_EQ(result.status, 0) << result.err;
            expect_everywhere(source_samples(std::string(c.written).substr(0, std::string(c.written).size() - 4)),
                              {200, 30, 90}, 0);
            EXPECT_FALSE(exists(dir / (std::string(c.written) + ".ppm")));
        } else {
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.err, "screenprep: " + std::string(c.source) + ": is a folder\n");
            EXPECT_EQ(files_in(dir), before);
            EXPECT_TRUE(fs::is_empty(dir / "out") || !exists(dir / "out/.ppm"));
        }
    }
    EXPECT_FALSE(exists(dir / "out/.ppm"));
}

// The temporary is made exclusively: a link planted under the name a run would once have
// picked (its process number) is never written through, and the source ends up an
// ordinary file that anyone the user lets read files may read.
TEST_F(Screenprep, NeverWritesThroughAPlantedLink)
{
    save(flat(640, 400, {200, 30, 90}), "photo.png");
    write_file(dir / "victim", "precious");
    const CommandResult result =
        run("/bin/sh", {"-c", "ln -s victim source.partial-$$.ppm && umask 022 && exec \"$0\" photo.png source",
                        SCREENPREP_EXE});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(dir / "victim"), "precious");
    expect_everywhere(source_samples("source"), {200, 30, 90}, 0);
    struct stat info {};
    ASSERT_EQ(lstat((dir / "source.ppm").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

// Success is silent even for files whose decoders or GLib complain along the way.
TEST_F(Screenprep, SuccessIsSilentWhateverTheLibrariesSay)
{
    VipsImage* srgb = flat(640, 400, {200, 30, 90});
    VipsImage* copy = nullptr;
    ASSERT_EQ(vips_copy(srgb, &copy, nullptr), 0);
    g_object_unref(srgb);
    const char junk[200] = "not a colour profile";
    vips_image_set_blob_copy(copy, VIPS_META_ICC_NAME, junk, sizeof junk);
    save(copy, "broken-profile.jpg");
    // A size line libvips reads leniently drew GObject warnings when scaled; it is refused
    // now, from its header (RefusesWhatCostsMoreThanAPhotoBeforeDecoding).
    for (const char* name : {"broken-profile.jpg"}) {
        SCOPED_TRACE(name);
        const CommandResult result = screenprep({name, "source"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
    }
}

// ---------------------------------------------------------------------------------------
// The library as screenpick uses it: fit, gravity and background.

class Prepare : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(prepare_start("screenprep_test")); }

    // The picture prepared from the image saved in the given format. libvips saves AVIF
    // through its HEIF module, which prepare_start leaves to the first photo that needs it.
    static Prepared prepare(VipsImage* image, const char* format, const PrepareOptions& options)
    {
        if (std::string_view(format).substr(0, 5) == ".avif") {
            EXPECT_TRUE(load_heif_loader());
        }
        void* buffer = nullptr;
        size_t size = 0;
        EXPECT_EQ(vips_image_write_to_buffer(image, format, &buffer, &size, nullptr), 0) << vips_error_buffer();
        g_object_unref(image);
        Prepared prepared = prepare_memory(buffer, size, options);
        g_free(buffer);
        return prepared;
    }
};

Rgb raster_pixel(const Raster* raster, int x, int y)
{
    const uint8_t* p = raster->rows[y] + 3 * x;
    return {p[0], p[1], p[2]};
}

bool near(Rgb a, Rgb b, int tolerance)
{
    return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
           std::abs(a.blue - b.blue) <= tolerance;
}

constexpr Rgb RED{255, 0, 0};
constexpr Rgb GREEN{0, 255, 0};
constexpr Rgb BLUE{0, 0, 255};

// Three bands, red, green and blue, across (or down) a picture three screens long: the
// gravity picks which one fills the screen, also when the picture is stored on its side
// and tagged to be turned.
TEST_F(Prepare, GravityPicksThePartThatCoversTheScreen)
{
    const auto bands = [](int along, int length) { return along * 3 / length; };
    const struct {
        const char* what;
        int width;
        int height;
        int orientation;  // 0: no tag
        PrepareGravity gravity;
        Rgb expected;
    } cases[] = {
        {"wide, west", 960, 200, 0, PREPARE_WEST, RED},
        {"wide, centre", 960, 200, 0, PREPARE_CENTRE, GREEN},
        {"wide, east", 960, 200, 0, PREPARE_EAST, BLUE},
        {"wide, south-east", 960, 200, 0, PREPARE_SOUTH_EAST, BLUE},
        {"tall, north", 320, 600, 0, PREPARE_NORTH, RED},
        {"tall, south-west", 320, 600, 0, PREPARE_SOUTH_WEST, BLUE},
        // Stored 200 x 960 with its bands down the picture. Turned a quarter clockwise
        // (6) the top band lies on the right; anticlockwise (8) on the left.
        {"turned clockwise, east", 200, 960, 6, PREPARE_EAST, RED},
        {"turned clockwise, west", 200, 960, 6, PREPARE_WEST, BLUE},
        {"turned anticlockwise, west", 200, 960, 8, PREPARE_WEST, RED},
        // Stored as the wide one, mirrored (2) or turned half way (3): red on the right.
        {"mirrored, east", 960, 200, 2, PREPARE_EAST, RED},
        {"turned half way, east", 960, 200, 3, PREPARE_EAST, RED},
        // Rows and columns swapped (5): the stored left band on top.
        {"transposed, north", 960, 200, 5, PREPARE_NORTH, RED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool down = c.height > c.width;
        VipsImage* image = picture(c.width, c.height, 3, false, [&](int x, int y, int band) {
            const int which = down ? bands(y, c.height) : bands(x, c.width);
            return which == band ? 255 : 0;
        });
        if (c.orientation != 0) {
            vips_image_set_int(image, "orientation", c.orientation);
        }
        PrepareOptions options;
        options.gravity = c.gravity;
        // The tag travels in a JPEG's Exif block; PNG is lossless for the rest.
        const bool tagged = c.orientation != 0;
        const Prepared prepared = prepare(image, tagged ? ".jpg[Q=95]" : ".png", options);
        ASSERT_NE(prepared.picture, nullptr) << prepare_reason(prepared);
        for (const auto& [x, y] : {std::pair{0, 0}, {WIDTH / 2, HEIGHT / 2}, {WIDTH - 1, HEIGHT - 1}}) {
            EXPECT_TRUE(near(raster_pixel(prepared.picture, x, y), c.expected, tagged ? 8 : 2))
                << "pixel " << x << "," << y;
        }
        raster_destroy(prepared.picture);
    }
}

// A picture many screens tall, cropped at its foot, is read down to the crop by every
// loader, and the crop is what fills the screen: red on top, green in the middle, blue at
// the foot.
TEST_F(Prepare, EveryLoaderReadsATallPictureDownToItsFoot)
{
    const struct {
        const char* format;
        int tolerance;
    } formats[] = {
        {".png", 1}, {".jpg[Q=95]", 8}, {".webp[lossless]", 1}, {".gif", 1}, {".tif", 1}, {".avif[Q=90]", 8},
    };
    const struct {
        PrepareGravity gravity;
        Rgb expected;
    } anchors[] = {
        {PREPARE_NORTH, RED},
        {PREPARE_CENTRE, GREEN},
        {PREPARE_SOUTH, BLUE},
        {PREPARE_SOUTH_EAST, BLUE},
    };
    for (const auto& f : formats) {
        for (const auto& a : anchors) {
            SCOPED_TRACE(std::string(f.format) + ", gravity " + std::to_string(a.gravity));
            constexpr int width = 48;
            constexpr int height = 2400;  // 80 screens' worth of rows at this width
            VipsImage* image = picture(width, height, 3, false,
                                       [](int, int y, int band) { return y * 3 / height == band ? 255 : 0; });
            PrepareOptions options;
            options.gravity = a.gravity;
            const Prepared prepared = prepare(image, f.format, options);
            ASSERT_NE(prepared.picture, nullptr) << prepare_reason(prepared);
            for (const auto& [x, y] : {std::pair{0, 0}, {WIDTH / 2, HEIGHT / 2}, {WIDTH - 1, HEIGHT - 1}}) {
                EXPECT_TRUE(near(raster_pixel(prepared.picture, x, y), a.expected, f.tolerance))
                    << "pixel " << x << "," << y;
            }
            raster_destroy(prepared.picture);
        }
    }
}

void count_warning(const char*, GLogLevelFlags, const char*, void* count)
{
    ++*static_cast<int*>(count);
}

// Damaged AVIFs some 15 000 rows tall, found by fuzzing: the AV1 data is cut, or decodes to
// another size than the header's. Cropped at the foot, libvips once skipped the decoder
// down to the crop in one request, every row a strip of its own, and warned once for each
// row the failed decoder could not give: seconds of work before the refusal. Read strip
// by strip from the top, the first strip's failure ends it, wherever the crop lies.
TEST_F(Prepare, ADamagedTallPictureIsRefusedAtItsFirstStrip)
{
    for (const char* seed : {"avif-tall-bad-obu", "avif-tall-wrong-size"}) {
        const std::string bytes = read_file(FUZZ_CORPUS_DIR "/prepare/" + std::string(seed));
        ASSERT_FALSE(bytes.empty()) << seed;
        for (const PrepareGravity gravity : {PREPARE_NORTH, PREPARE_CENTRE, PREPARE_SOUTH, PREPARE_SOUTH_EAST}) {
            SCOPED_TRACE(std::string(seed) + ", gravity " + std::to_string(gravity));
            PrepareOptions options;
            options.gravity = gravity;
            int warnings = 0;
            const guint handler = g_log_set_handler("VIPS", G_LOG_LEVEL_WARNING, count_warning, &warnings);
            const Prepared prepared = prepare_memory(bytes.data(), bytes.size(), options);
            g_log_remove_handler("VIPS", handler);
            EXPECT_EQ(prepared.status, PREPARE_DAMAGED);
            EXPECT_EQ(prepared.picture, nullptr);
            EXPECT_LT(warnings, 100);
        }
    }
}

// Letterboxed: the whole picture, scaled to fit, sits where the gravity says, and the
// rest of the screen is the background.
TEST_F(Prepare, ContainPadsWithTheBackground)
{
    const struct {
        const char* what;
        int width;
        int height;
        PrepareGravity gravity;
        int first_red_row;  // the picture covers these rows (wide) or columns (tall)
        int last_red_row;
    } cases[] = {
        {"wide, centre", 640, 200, PREPARE_CENTRE, 50, 149},
        {"wide, north", 640, 200, PREPARE_NORTH, 0, 99},
        {"wide, south", 640, 200, PREPARE_SOUTH, 100, 199},
        {"tall, west", 200, 400, PREPARE_WEST, 0, 99},
        {"tall, east", 200, 400, PREPARE_EAST, 220, 319},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PrepareOptions options;
        options.fit = PREPARE_CONTAIN;
        options.gravity = c.gravity;
        options.background[2] = 255;
        const Prepared prepared = prepare(flat(c.width, c.height, {255, 0, 0}), ".png", options);
        ASSERT_NE(prepared.picture, nullptr) << prepare_reason(prepared);
        const bool wide = c.width > c.height;
        const int across = wide ? HEIGHT : WIDTH;
        for (int at = 0; at < across; ++at) {
            const Rgb got = wide ? raster_pixel(prepared.picture, WIDTH / 2, at)
                                 : raster_pixel(prepared.picture, at, HEIGHT / 2);
            const bool inside = at >= c.first_red_row && at <= c.last_red_row;
            EXPECT_TRUE(near(got, inside ? RED : BLUE, 1)) << "at " << at;
        }
        raster_destroy(prepared.picture);
    }
}

// Transparent parts show the background: half-covered white over green.
TEST_F(Prepare, AlphaLiesOverTheBackground)
{
    PrepareOptions options;
    options.background[1] = 255;
    const Prepared prepared = prepare(flat(640, 400, {255, 255, 255, 128}), ".png", options);
    ASSERT_NE(prepared.picture, nullptr) << prepare_reason(prepared);
    EXPECT_TRUE(near(raster_pixel(prepared.picture, 10, 10), {128, 255, 128}, 1));
    raster_destroy(prepared.picture);
}

// Every libvips loader but the photos' stays blocked, even called by name: a matrix of
// numbers, which libvips would read as a picture, is refused.
TEST_F(Prepare, EveryOtherLoaderIsBlocked)
{
    const std::string matrix = "2 2\n1 2\n3 4\n";
    VipsSource* source = vips_source_new_from_memory(matrix.data(), matrix.size());
    ASSERT_NE(source, nullptr);
    VipsImage* image = nullptr;
    EXPECT_NE(vips_matrixload_source(source, &image, nullptr), 0);
    if (image != nullptr) {
        g_object_unref(image);
    }
    g_object_unref(source);
    vips_error_clear();
}

TEST_F(Prepare, MemoryAndDescriptorsGiveTheSameStatuses)
{
    const std::string text = "not a picture";
    const Prepared from_memory = prepare_memory(text.data(), text.size(), PrepareOptions{});
    EXPECT_EQ(from_memory.status, PREPARE_UNKNOWN_FORMAT);
    EXPECT_EQ(from_memory.picture, nullptr);
    const Prepared empty = prepare_memory(nullptr, 0, PrepareOptions{});
    EXPECT_EQ(empty.status, PREPARE_EMPTY);
    const Prepared folder = prepare_file("/", PrepareOptions{});
    EXPECT_EQ(folder.status, PREPARE_IS_FOLDER);
    const Prepared device = prepare_file("/dev/null", PrepareOptions{});
    EXPECT_EQ(device.status, PREPARE_NOT_A_FILE);
    EXPECT_STREQ(prepare_strerror(PREPARE_DAMAGED), "the picture is damaged or cut short");
    EXPECT_STREQ(prepare_strerror(PREPARE_OK), "no error");
}

// A small Netpbm file whose samples run over every level from 0 past the maximum value
// (P2/P3 spelled in digits, P5/P6 in bytes, two of them a sample past 255).
std::string netpbm_ramp(const char* magic, int maximum, const std::function<int(int)>& level)
{
    constexpr int PIXELS = 12 * 8;
    const bool grey = magic[1] == '2' || magic[1] == '5';
    const bool text = magic[1] == '2' || magic[1] == '3';
    std::string file = std::string(magic) + "\n12 8\n" + std::to_string(maximum) + "\n";
    for (int i = 0; i < PIXELS * (grey ? 1 : 3); ++i) {
        const int value = level(i);
        if (text) {
            file += std::to_string(value) + " ";
        } else if (maximum > 255) {
            file += {static_cast<char>(value >> 8), static_cast<char>(value & 255)};
        } else {
            file += static_cast<char>(value);
        }
    }
    return file;
}

uint64_t fingerprint(const Raster* raster)
{
    uint64_t hash = 14695981039346656037u;
    for (uint32_t y = 0; y < raster->height; ++y)
        for (uint32_t x = 0; x < raster->width * 3; ++x) {
            hash = (hash ^ raster->rows[y][x]) * 1099511628211u;
        }
    return hash;
}

// A file's samples count as shares of its maximum value: each is first stretched to the
// full range, v * full / maximum rounded to the nearest, halves up, so it gives exactly
// the picture of the same file written with 255 (or 65535) and the stretched samples.
// The full-range files themselves keep the bytes they always had.
TEST_F(Prepare, NetpbmSamplesAreSharesOfTheMaximumValue)
{
    const auto prepared = [](const std::string& file) {
        return prepare_memory(file.data(), file.size(), PrepareOptions{});
    };
    const struct {
        const char* magic;
        int maximum;
        bool past_maximum;  // samples past the maximum, which count as the maximum
    } cases[] = {
        {"P6", 100, true}, {"P6", 1000, true}, {"P6", 1, false}, {"P6", 256, false},
        {"P6", 65534, false}, {"P5", 100, true}, {"P5", 4095, false}, {"P3", 100, false},
        {"P2", 1000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.magic) + " of maximum " + std::to_string(c.maximum));
        const int full = c.maximum > 255 ? 65535 : 255;
        const int top = c.past_maximum ? std::min(c.maximum + 20, full) : c.maximum;
        const auto level = [&](int i) { return (i * 7919) % (top + 1); };
        const auto stretched = [&](int i) {
            return static_cast<int>(std::lround(std::min(level(i), c.maximum) * double(full) / c.maximum));
        };
        const Prepared got = prepared(netpbm_ramp(c.magic, c.maximum, level));
        const Prepared want = prepared(netpbm_ramp(c.magic, full, stretched));
        ASSERT_EQ(got.status, PREPARE_OK);
        ASSERT_EQ(want.status, PREPARE_OK);
        EXPECT_EQ(fingerprint(got.picture), fingerprint(want.picture));
        raster_destroy(got.picture);
        raster_destroy(want.picture);
    }
    const struct {
        const char* magic;
        int maximum;
        uint64_t bytes;
    } unchanged[] = {
        {"P6", 255, 9336545880258146764u},
        {"P6", 65535, 9543956247615611858u},
        {"P5", 65535, 3713398337805913089u},
    };
    for (const auto& c : unchanged) {
        SCOPED_TRACE(std::string(c.magic) + " of maximum " + std::to_string(c.maximum));
        const Prepared got = prepared(netpbm_ramp(c.magic, c.maximum, [&](int i) { return (i * 7919) % (c.maximum + 1); }));
        ASSERT_EQ(got.status, PREPARE_OK);
        EXPECT_EQ(fingerprint(got.picture), c.bytes);
        raster_destroy(got.picture);
    }
}

// ---------------------------------------------------------------------------------------
// The crop plan, to the pixel.

// Left, top, width and height, compared and printed as one.
std::array<int, 4> rect(const CropRect& r)
{
    return {r.left, r.top, r.width, r.height};
}

constexpr PrepareGravity GRAVITIES[] = {PREPARE_CENTRE,     PREPARE_NORTH,      PREPARE_SOUTH,
                                        PREPARE_EAST,       PREPARE_WEST,       PREPARE_NORTH_EAST,
                                        PREPARE_NORTH_WEST, PREPARE_SOUTH_EAST, PREPARE_SOUTH_WEST};

// The stored rectangle a cover crop keeps, for a wide and a tall stored picture under
// every orientation tag, one column a gravity (centre, north, south, east, west, north-
// east, north-west, south-east, south-west). Tags 5 to 8 swap rows and columns, so the
// wide picture stands upright 16 x 40 and keeps 16 x 10 of it; 2 and 3 mirror east and
// west, 3 and 4 north and south. Worked out from what each tag does to the pixels.
TEST(CropPlan, CoverKeepsTheRectangleTheTagAndGravityPick)
{
    const struct {
        uint32_t width;
        uint32_t height;
        int orientation;
        CropRect crops[9];
    } cases[] = {
        {40, 16, 1, {{7, 0, 26, 16}, {7, 0, 26, 16}, {7, 0, 26, 16}, {14, 0, 26, 16}, {0, 0, 26, 16}, {14, 0, 26, 16}, {0, 0, 26, 16}, {14, 0, 26, 16}, {0, 0, 26, 16}}},
        {40, 16, 2, {{7, 0, 26, 16}, {7, 0, 26, 16}, {7, 0, 26, 16}, {0, 0, 26, 16}, {14, 0, 26, 16}, {0, 0, 26, 16}, {14, 0, 26, 16}, {0, 0, 26, 16}, {14, 0, 26, 16}}},
        {40, 16, 3, {{7, 0, 26, 16}, {7, 0, 26, 16}, {7, 0, 26, 16}, {0, 0, 26, 16}, {14, 0, 26, 16}, {0, 0, 26, 16}, {14, 0, 26, 16}, {0, 0, 26, 16}, {14, 0, 26, 16}}},
        {40, 16, 4, {{7, 0, 26, 16}, {7, 0, 26, 16}, {7, 0, 26, 16}, {14, 0, 26, 16}, {0, 0, 26, 16}, {14, 0, 26, 16}, {0, 0, 26, 16}, {14, 0, 26, 16}, {0, 0, 26, 16}}},
        {40, 16, 5, {{15, 0, 10, 16}, {0, 0, 10, 16}, {30, 0, 10, 16}, {15, 0, 10, 16}, {15, 0, 10, 16}, {0, 0, 10, 16}, {0, 0, 10, 16}, {30, 0, 10, 16}, {30, 0, 10, 16}}},
        {40, 16, 6, {{15, 0, 10, 16}, {0, 0, 10, 16}, {30, 0, 10, 16}, {15, 0, 10, 16}, {15, 0, 10, 16}, {0, 0, 10, 16}, {0, 0, 10, 16}, {30, 0, 10, 16}, {30, 0, 10, 16}}},
        {40, 16, 7, {{15, 0, 10, 16}, {30, 0, 10, 16}, {0, 0, 10, 16}, {15, 0, 10, 16}, {15, 0, 10, 16}, {30, 0, 10, 16}, {30, 0, 10, 16}, {0, 0, 10, 16}, {0, 0, 10, 16}}},
        {40, 16, 8, {{15, 0, 10, 16}, {30, 0, 10, 16}, {0, 0, 10, 16}, {15, 0, 10, 16}, {15, 0, 10, 16}, {30, 0, 10, 16}, {30, 0, 10, 16}, {0, 0, 10, 16}, {0, 0, 10, 16}}},
        {16, 40, 1, {{0, 15, 16, 10}, {0, 0, 16, 10}, {0, 30, 16, 10}, {0, 15, 16, 10}, {0, 15, 16, 10}, {0, 0, 16, 10}, {0, 0, 16, 10}, {0, 30, 16, 10}, {0, 30, 16, 10}}},
        {16, 40, 2, {{0, 15, 16, 10}, {0, 0, 16, 10}, {0, 30, 16, 10}, {0, 15, 16, 10}, {0, 15, 16, 10}, {0, 0, 16, 10}, {0, 0, 16, 10}, {0, 30, 16, 10}, {0, 30, 16, 10}}},
        {16, 40, 3, {{0, 15, 16, 10}, {0, 30, 16, 10}, {0, 0, 16, 10}, {0, 15, 16, 10}, {0, 15, 16, 10}, {0, 30, 16, 10}, {0, 30, 16, 10}, {0, 0, 16, 10}, {0, 0, 16, 10}}},
        {16, 40, 4, {{0, 15, 16, 10}, {0, 30, 16, 10}, {0, 0, 16, 10}, {0, 15, 16, 10}, {0, 15, 16, 10}, {0, 30, 16, 10}, {0, 30, 16, 10}, {0, 0, 16, 10}, {0, 0, 16, 10}}},
        {16, 40, 5, {{0, 7, 16, 26}, {0, 7, 16, 26}, {0, 7, 16, 26}, {0, 14, 16, 26}, {0, 0, 16, 26}, {0, 14, 16, 26}, {0, 0, 16, 26}, {0, 14, 16, 26}, {0, 0, 16, 26}}},
        {16, 40, 6, {{0, 7, 16, 26}, {0, 7, 16, 26}, {0, 7, 16, 26}, {0, 0, 16, 26}, {0, 14, 16, 26}, {0, 0, 16, 26}, {0, 14, 16, 26}, {0, 0, 16, 26}, {0, 14, 16, 26}}},
        {16, 40, 7, {{0, 7, 16, 26}, {0, 7, 16, 26}, {0, 7, 16, 26}, {0, 0, 16, 26}, {0, 14, 16, 26}, {0, 0, 16, 26}, {0, 14, 16, 26}, {0, 0, 16, 26}, {0, 14, 16, 26}}},
        {16, 40, 8, {{0, 7, 16, 26}, {0, 7, 16, 26}, {0, 7, 16, 26}, {0, 14, 16, 26}, {0, 0, 16, 26}, {0, 14, 16, 26}, {0, 0, 16, 26}, {0, 14, 16, 26}, {0, 0, 16, 26}}},
    };
    for (const auto& c : cases) {
        for (size_t g = 0; g < std::size(GRAVITIES); ++g) {
            SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", tag " << c.orientation
                                            << ", gravity " << GRAVITIES[g]);
            const CropPlan plan = plan_crop(c.width, c.height, c.orientation, PREPARE_COVER, GRAVITIES[g]);
            EXPECT_EQ(rect(plan.crop), rect(c.crops[g]));
            const bool turned = c.orientation >= 5;
            EXPECT_EQ(plan.scaled_width, turned ? HEIGHT : WIDTH);
            EXPECT_EQ(plan.scaled_height, turned ? WIDTH : HEIGHT);
            EXPECT_EQ(plan.pad_left, 0);
            EXPECT_EQ(plan.pad_top, 0);
        }
    }
}

// Letterboxed, the whole picture is scaled to fit and placed by the gravity; thin
// pictures keep at least a pixel, cover crops at least one, and a tag out of range is
// taken as no turn at all.
TEST(CropPlan, ContainPlacesTheWholePictureAndThinOnesKeepAPixel)
{
    const struct {
        const char* what;
        uint32_t width;
        uint32_t height;
        int orientation;
        PrepareFit fit;
        PrepareGravity gravity;
        CropRect crop;
        int scaled_width;
        int scaled_height;
        int pad_left;
        int pad_top;
    } cases[] = {
        {"wide, centre", 640, 200, 1, PREPARE_CONTAIN, PREPARE_CENTRE, {0, 0, 640, 200}, 320, 100, 0, 50},
        {"wide, north", 640, 200, 1, PREPARE_CONTAIN, PREPARE_NORTH, {0, 0, 640, 200}, 320, 100, 0, 0},
        {"wide, south-west", 640, 200, 1, PREPARE_CONTAIN, PREPARE_SOUTH_WEST, {0, 0, 640, 200}, 320, 100, 0, 100},
        {"tall, west", 200, 400, 1, PREPARE_CONTAIN, PREPARE_WEST, {0, 0, 200, 400}, 100, 200, 0, 0},
        {"tall, centre", 200, 400, 1, PREPARE_CONTAIN, PREPARE_CENTRE, {0, 0, 200, 400}, 100, 200, 110, 0},
        {"tall, north-east", 200, 400, 1, PREPARE_CONTAIN, PREPARE_NORTH_EAST, {0, 0, 200, 400}, 100, 200, 220, 0},
        // Stored on its side: scaled to 100 x 320 as stored, then turned to 320 x 100.
        {"turned, south", 200, 640, 6, PREPARE_CONTAIN, PREPARE_SOUTH, {0, 0, 200, 640}, 100, 320, 0, 100},
        {"thin, contain", 16384, 2, 1, PREPARE_CONTAIN, PREPARE_CENTRE, {0, 0, 16384, 2}, 320, 1, 0, 99},
        {"thin, cover", 16384, 2, 1, PREPARE_COVER, PREPARE_CENTRE, {8190, 0, 3, 2}, 320, 200, 0, 0},
        {"tallest, cover", 1, 16384, 1, PREPARE_COVER, PREPARE_SOUTH, {0, 16383, 1, 1}, 320, 200, 0, 0},
        {"one pixel", 1, 1, 1, PREPARE_COVER, PREPARE_CENTRE, {0, 0, 1, 1}, 320, 200, 0, 0},
        {"odd size, rounded", 123, 457, 1, PREPARE_COVER, PREPARE_CENTRE, {0, 190, 123, 77}, 320, 200, 0, 0},
        {"tag 0 as 1", 40, 16, 0, PREPARE_COVER, PREPARE_WEST, {0, 0, 26, 16}, 320, 200, 0, 0},
        {"tag 9 as 1", 40, 16, 9, PREPARE_COVER, PREPARE_WEST, {0, 0, 26, 16}, 320, 200, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CropPlan plan = plan_crop(c.width, c.height, c.orientation, c.fit, c.gravity);
        EXPECT_EQ(rect(plan.crop), rect(c.crop));
        EXPECT_EQ(plan.scaled_width, c.scaled_width);
        EXPECT_EQ(plan.scaled_height, c.scaled_height);
        EXPECT_EQ(plan.pad_left, c.pad_left);
        EXPECT_EQ(plan.pad_top, c.pad_top);
    }
}

// The ceilings on what a loader's header says, whatever the format: the TIFF walk sees
// most of these first, so the header's own check is tested here directly.
TEST(HeaderCosts, RefuseWhatNoPhotoHas)
{
    const struct {
        const char* what;
        PhotoHeader header;
        PrepareStatus status;
    } cases[] = {
        {"RGB at the pixel ceiling", {8000, 6250, 3, 1, false}, PREPARE_OK},
        {"16-bit RGBA at the pixel ceiling", {8000, 6250, 4, 2, false}, PREPARE_OK},
        {"eight samples", {100, 100, 8, 1, false}, PREPARE_OK},
        {"nine samples", {100, 100, 9, 1, false}, PREPARE_TOO_MANY_SAMPLES},
        {"eight float samples", {7000, 7000, 8, 4, false}, PREPARE_TOO_MANY_SAMPLE_BYTES},
        {"float RGB past the samples' ceiling", {6000, 6000, 3, 4, false}, PREPARE_TOO_MANY_SAMPLE_BYTES},
        {"interlaced 16-bit RGBA", {8000, 5000, 4, 2, true}, PREPARE_TOO_LARGE_WHOLE},
        {"interlaced RGBA", {7000, 7000, 4, 1, true}, PREPARE_OK},
        {"a side too long", {16385, 1, 3, 1, false}, PREPARE_TOO_LARGE},
        {"no width", {0, 5, 3, 1, false}, PREPARE_TOO_LARGE},
        {"CMYK at its ceiling", {4000, 4000, 4, 1, false, true}, PREPARE_OK},
        {"CMYK a row past it", {4000, 4001, 4, 1, false, true}, PREPARE_CMYK_TOO_LARGE},
        {"16-bit CMYK and alpha past it", {5000, 5000, 5, 2, false, true}, PREPARE_CMYK_TOO_LARGE},
        {"progressive CMYK at its ceiling", {4000, 2000, 4, 1, true, true}, PREPARE_OK},
        {"progressive CMYK a row past it", {4000, 2001, 4, 1, true, true}, PREPARE_PROGRESSIVE_CMYK_TOO_LARGE},
        {"four samples that are not CMYK", {8000, 6250, 4, 1, true, false}, PREPARE_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Prepared checked = check_header_costs(c.header);
        EXPECT_EQ(checked.status, c.status);
        EXPECT_EQ(checked.picture, nullptr);
    }
}

// A progressive CMYK JPEG is refused from its frame, before the walk reads its scans:
// the header's check would refuse it too, but only after reading the whole file.
TEST(FileCosts, RefuseALargeProgressiveCmykJpegFromItsFrame)
{
    const struct {
        const char* what;
        std::string jpeg;
        PrepareStatus status;
    } cases[] = {
        {"CMYK past the ceiling", jpeg_with_scans(3000, 3000, 4, 1), PREPARE_PROGRESSIVE_CMYK_TOO_LARGE},
        {"CMYK at the ceiling", jpeg_with_scans(2000, 4000, 4, 1), PREPARE_OK},
        {"colour of the same size", jpeg_with_scans(3000, 3000, 3, 1), PREPARE_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PhotoBytes bytes;
        bytes.data = reinterpret_cast<const uint8_t*>(c.jpeg.data());
        bytes.size = c.jpeg.size();
        const Prepared checked = check_file_costs(PHOTO_JPEG, bytes);
        EXPECT_EQ(checked.status, c.status);
        if (c.status != PREPARE_OK) {
            EXPECT_EQ(prepare_reason(checked),
                      "a progressive JPEG of 3000 x 3000 pixels of CMYK, more than 8 megapixels, whose decoding and "
                      "colour conversion would take too long; save it as RGB, or without progressive scans");
        }
    }
}

// ---------------------------------------------------------------------------------------
// Opening a photo by name, the check screenprep and screenpick share.

TEST(OpenPhotoFile, OpensRegularFilesAndRefusesEverythingElse)
{
    ScratchDir dir;
    write_file(dir / "photo.png", "twelve bytes");
    fs::create_directory(dir / "folder");
    fs::create_symlink("photo.png", dir / "link-to-photo");
    fs::create_symlink("/dev/null", dir / "link-to-device");
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    const int socket_fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socket_fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_name = dir / "socket";
    ASSERT_LT(socket_name.size(), sizeof address.sun_path);
    socket_name.copy(address.sun_path, socket_name.size());
    ASSERT_EQ(bind(socket_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const struct {
        std::string name;
        PrepareStatus status;
    } cases[] = {
        {dir / "photo.png", PREPARE_OK},
        {dir / "link-to-photo", PREPARE_OK},
        {dir / "missing.png", PREPARE_NOT_FOUND},
        {dir / "photo.png/inside", PREPARE_NOT_FOUND},
        {dir / "folder", PREPARE_IS_FOLDER},
        {"/dev/null", PREPARE_NOT_A_FILE},
        {dir / "link-to-device", PREPARE_NOT_A_FILE},
        {dir / "pipe", PREPARE_NOT_A_FILE},
        {socket_name, PREPARE_NOT_A_FILE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int descriptor = 1234;
        struct stat opened {};
        EXPECT_EQ(open_photo_file(c.name.c_str(), &descriptor, &opened), c.status);
        if (c.status == PREPARE_OK) {
            ASSERT_GE(descriptor, 0);
            EXPECT_EQ(opened.st_size, 12);
            EXPECT_NE(fcntl(descriptor, F_GETFD) & FD_CLOEXEC, 0);
            char bytes[12];
            EXPECT_EQ(read(descriptor, bytes, sizeof bytes), 12);
            close(descriptor);
        } else {
            EXPECT_EQ(descriptor, -1);
        }
    }
    close(socket_fd);
}

// A named pipe is refused without being opened: a writer waiting for a reader stays
// waiting. Had the check opened it, even for a moment, the writer's open would return.
TEST(OpenPhotoFile, NeverOpensANamedPipe)
{
    ScratchDir dir;
    const std::string pipe = dir / "pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::atomic<bool> writer_opened{false};
    std::thread writer([&] {
        const int fd = open(pipe.c_str(), O_WRONLY | O_CLOEXEC);
        writer_opened = true;
        if (fd >= 0) {
            close(fd);
        }
    });
    // The writer must be waiting in open before the check runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int descriptor = -1;
    EXPECT_EQ(open_photo_file(pipe.c_str(), &descriptor), PREPARE_NOT_A_FILE);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(writer_opened) << "the check opened the pipe";
    // Let the writer go.
    const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writer.join();
    if (reader >= 0) {
        close(reader);
    }
}

}  // namespace
