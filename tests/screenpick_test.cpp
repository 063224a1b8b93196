// screenpick run as a user runs it, on pictures the tests make: its choice and files held
// to the converter's and to the plain ditherer, its filters, its outputs and its failures.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "screen/palette.h"
#include "screen/palette_file.h"
#include "screen/screen_file.h"
#include "dither/adjust.h"
#include "dither/dither.h"
#include "dither/eye_judge.h"
#include "dither/render.h"
#include "search/render_set.h"
#include "search/screen_renderers.h"
#include "search/screen_sets.h"
#include "screenpick/own_files.h"
#include "screenpick/preview_mark.h"
#include "screenpick/sheet.h"
#include "screenpick/sheet_font.h"
#include "test_support.h"
#include "vips_start.h"

namespace {

const std::string HEADER = "P6\n320 200\n255\n";

// One set of a --json answer.
struct Listed {
    int rank;
    PaletteSet set;
    double dist;
    double eye = -1;     // -1 when the record has none
    std::string dither;  // the set's renderer under --dither best, else empty
};

bool operator==(const PaletteSet& a, const PaletteSet& b)
{
    return a.bck == b.bck && a.fore == b.fore && a.brd == b.brd && a.aux == b.aux;
}

// The sets of the first JSON object in text, in the order listed.
std::vector<Listed> listed_sets(const std::string& json)
{
    std::vector<Listed> sets;
    for (size_t at = json.find("{\"rank\":"); at != std::string::npos; at = json.find("{\"rank\":", at + 1)) {
        Listed listed{};
        PaletteSet& s = listed.set;
        const char* text = json.c_str() + at;
        int used = 0;
        EXPECT_EQ(std::sscanf(text, "{\"rank\":%d,%n", &listed.rank, &used), 1) << json.substr(at, 80);
        text += used;
        char dither[32] = "";
        if (std::sscanf(text, "\"dither\":\"%31[^\"]\",%n", dither, &used) == 1) {
            listed.dither = dither;
            text += used;
        }
        EXPECT_EQ(std::sscanf(text, "\"bck\":%d,\"fore\":%d,\"brd\":%d,\"aux\":%d,%n", &s.bck, &s.fore, &s.brd, &s.aux,
                              &used),
                  4)
            << json.substr(at, 80);
        text += used;
        if (std::sscanf(text, "\"eye\":%lf,%n", &listed.eye, &used) == 1) {
            text += used;
        }
        EXPECT_EQ(std::sscanf(text, "\"dist\":%lf", &listed.dist), 1) << json.substr(at, 120);
        sets.push_back(listed);
    }
    return sets;
}

// The set a screen file's colour bytes hold, from a file of the right size.
PaletteSet set_of_screen(const std::string& screen)
{
    EXPECT_EQ(screen.size(), SCREEN_FILE_SIZE);
    return screen_set(screen);
}

// The screen file and preview samples the converter's own code makes with this set.
std::string rendered_screen(const Raster* source, const PaletteSet& set)
{
    RasterPtr palette(raster_create(4, 1, RASTER_RGB));
    RasterPtr index(raster_create(320, 200, RASTER_GREY));
    RasterPtr preview(raster_create(320, 200, RASTER_RGB));
    load_palette_raster(palette.get(), set);
    dither_to_palette(source, palette.get(), index.get(), preview.get());
    std::string bytes(SCREEN_FILE_SIZE, '\0');
    pack_screen(index.get(), set, reinterpret_cast<uint8_t*>(bytes.data()));
    return bytes;
}

class Screenpick : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(start_vips_for_making_photos("screenpick_test")); }

    ScratchDir dir;

    // Runs in the test's directory, so that names and messages stay as short as typed.
    CommandResult screenpick(const std::vector<std::string>& args)
    {
        return run_command(dir, SCREENPICK_EXE, args, RunIn::scratch_dir);
    }

    void save_ppm(const std::string& name, const Raster* picture) { write_file(dir / name, ppm_bytes(picture)); }

    // Saves a picture through libvips; the extension picks the format.
    void save_photo(const std::string& name, const Raster* picture)
    {
        const std::string bytes = ppm_bytes(picture);
        const size_t size = size_t{picture->width} * picture->height * 3;
        VipsImage* image = vips_image_new_from_memory_copy(bytes.data() + bytes.size() - size, size,
                                                           static_cast<int>(picture->width),
                                                           static_cast<int>(picture->height), 3, VIPS_FORMAT_UCHAR);
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(vips_image_write_to_file(image, (dir / name).c_str(), nullptr), 0) << vips_error_buffer();
        g_object_unref(image);
    }

    // A PNG's pixels as RGB samples, with its width and height.
    std::string png_samples(const std::string& name, int* width, int* height)
    {
        // From the bytes, not the name: libvips would hand back a cached earlier file.
        const std::string png = read_file(dir / name);
        VipsImage* image = vips_image_new_from_buffer(png.data(), png.size(), "", nullptr);
        if (image == nullptr) {
            ADD_FAILURE() << name << ": " << vips_error_buffer();
            vips_error_clear();
            return {};
        }
        *width = image->Xsize;
        *height = image->Ysize;
        EXPECT_EQ(image->Bands, 3);
        size_t size = 0;
        void* pixels = vips_image_write_to_memory(image, &size);
        std::string samples(static_cast<const char*>(pixels), size);
        g_free(pixels);
        g_object_unref(image);
        return samples;
    }
};

// The picture screenpick takes as it stands, under the dither judge: its choice, its screen
// file and its preview's pixels are the converter's, at every scale.
TEST_F(Screenpick, AScreenSizedPictureComesOutAsTheConvertersOwn)
{
    RasterPtr scene = make_scene();
    Lcg lcg{7};
    const RasterPtr noise = make_rgb(320, 200, [&](uint32_t, uint32_t, int) { return lcg.next_byte(); });
    // Only palette colours 0 to 3: the very first set scores 0 and no other can beat it.
    const RasterPtr exact = make_rgb(320, 200, [](uint32_t x, uint32_t y, int c) {
        return TARGET_PALETTE[(x / 7 + y / 5) % 4][c];
    });
    const struct {
        const char* name;
        const Raster* picture;
        int scale;
    } cases[] = {{"scene", scene.get(), 1}, {"noise", noise.get(), 3}, {"exact", exact.get(), 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        save_ppm(name + ".ppm", c.picture);
        const CommandResult converter =
            run_command(dir, SCREENCONV_EXE, {name, name + "-converter", name + "-converter.scr"}, RunIn::scratch_dir);
        ASSERT_EQ(converter.status, 0);
        const CommandResult picked =
            screenpick({"--judge", "dither", "--scale", std::to_string(c.scale), name + ".ppm"});
        ASSERT_EQ(picked.status, 0) << picked.err;
        EXPECT_EQ(picked.err, "");

        const std::string screen = read_file(dir / (name + ".scr"));
        EXPECT_EQ(screen, read_file(dir / (name + "-converter.scr")));
        // The line names the converter's last, best set and its total.
        const std::string last = converter.out.substr(converter.out.rfind("bck="));
        PaletteSet set{};
        double dist = 0;
        ASSERT_EQ(std::sscanf(last.c_str(), "bck=%d, fore=%d, brd=%d, aux=%d, dist=%lf", &set.bck, &set.fore, &set.brd,
                              &set.aux, &dist),
                  5);
        char expected[256];
        std::snprintf(expected, sizeof expected,
                      "%s.ppm -> %s.scr  bck=%d #%02X%02X%02X  fore=%d #%02X%02X%02X  brd=%d #%02X%02X%02X  "
                      "aux=%d #%02X%02X%02X  dist=%.0f\n",
                      c.name, c.name, set.bck, TARGET_PALETTE[set.bck][0], TARGET_PALETTE[set.bck][1],
                      TARGET_PALETTE[set.bck][2], set.fore, TARGET_PALETTE[set.fore][0], TARGET_PALETTE[set.fore][1],
                      TARGET_PALETTE[set.fore][2], set.brd, TARGET_PALETTE[set.brd][0], TARGET_PALETTE[set.brd][1],
                      TARGET_PALETTE[set.brd][2], set.aux, TARGET_PALETTE[set.aux][0], TARGET_PALETTE[set.aux][1],
                      TARGET_PALETTE[set.aux][2], dist);
        EXPECT_EQ(picked.out, expected);

        int width = 0;
        int height = 0;
        const std::string png = png_samples(name + ".screen.png", &width, &height);
        ASSERT_EQ(width, 320 * c.scale);
        ASSERT_EQ(height, 200 * c.scale);
        const std::string preview = read_file(dir / (name + "-converter.ppm")).substr(HEADER.size());
        // Every scale x scale block is one pixel of the preview.
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const size_t at = (static_cast<size_t>(y) * width + x) * 3;
                const size_t from = ((static_cast<size_t>(y / c.scale) * 320) + x / c.scale) * 3;
                if (png.compare(at, 3, preview, from, 3) != 0) {
                    FAIL() << "pixel " << x << ", " << y << " differs from the converter's preview";
                }
            }
        }
    }
}

// Under the dither judge --top lists exactly the best sets the plain ditherer finds,
// scoring every set in full, earliest first on equal totals; --pick writes the one asked
// for. The record is as it was before there were two judges: no "judge", no "eye".
TEST_F(Screenpick, TopTenAreThePlainDitherersBestAndPickWritesTheOneAskedFor)
{
    RasterPtr scene = make_scene(99);
    save_ppm("scene.ppm", scene.get());

    const auto& sets = palette_sets();
    RasterPtr palette(raster_create(4, 1, RASTER_RGB));
    RasterPtr index(raster_create(320, 200, RASTER_GREY));
    RasterPtr preview(raster_create(320, 200, RASTER_RGB));
    std::vector<double> totals;
    for (const PaletteSet& set : sets) {
        load_palette_raster(palette.get(), set);
        totals.push_back(dither_to_palette(scene.get(), palette.get(), index.get(), preview.get()));
    }
    std::vector<int> order(sets.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return totals[a] < totals[b]; });

    const CommandResult run = screenpick({"--judge", "dither", "--top", "10", "--pick", "4", "--json", "scene.ppm"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("{\"file\":\"scene.ppm\",\"screen\":\"scene.scr\",\"preview\":\"scene.screen.png\",\"picked\":4,"
                           "\"sets\":[{\"rank\":1,\"bck\":"),
              0u)
        << run.out;
    EXPECT_EQ(run.out.find("eye"), std::string::npos) << run.out;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1);
    const std::vector<Listed> listed = listed_sets(run.out);
    ASSERT_EQ(listed.size(), 10u);
    for (int rank = 1; rank <= 10; ++rank) {
        SCOPED_TRACE(rank);
        EXPECT_EQ(listed[rank - 1].rank, rank);
        EXPECT_TRUE(listed[rank - 1].set == sets[order[rank - 1]]);
        EXPECT_EQ(listed[rank - 1].dist, totals[order[rank - 1]]);
    }
    EXPECT_EQ(read_file(dir / "scene.scr"), rendered_screen(scene.get(), sets[order[3]]));

    // Without --top the answer holds the set written, and the line shows it.
    const CommandResult single = screenpick({"--judge", "dither", "--pick", "2", "--json", "--force", "scene.ppm"});
    ASSERT_EQ(single.status, 0) << single.err;
    const std::vector<Listed> chosen = listed_sets(single.out);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].rank, 2);
    EXPECT_TRUE(chosen[0].set == sets[order[1]]);
    EXPECT_TRUE(set_of_screen(read_file(dir / "scene.scr")) == sets[order[1]]);
}

// The eye judge, the default: --top lists the sets whose Floyd-Steinberg screens the plain
// eye_total finds nearest the picture, earliest first on equal totals, each with its eye
// total and its renderer's own beside it; --pick writes the one asked for, and the line
// shows the eye total under its name.
TEST_F(Screenpick, TheEyeJudgeRanksAsThePlainJudgeOfEveryScreen)
{
    RasterPtr scene = make_scene(99);
    save_ppm("scene.ppm", scene.get());
    SetFilter filter;
    filter.with = 1u << 9 | 1u << 12;  // a hundred-odd sets: every one judged in full here
    const std::vector<int> positions = admitted_sets(filter);
    RasterPtr palette(raster_create(4, 1, RASTER_RGB));
    RasterPtr index(raster_create(320, 200, RASTER_GREY));
    RasterPtr preview(raster_create(320, 200, RASTER_RGB));
    struct Judged {
        int position;
        double eye;
        double dist;
    };
    std::vector<Judged> judged;
    for (int position : positions) {
        load_palette_raster(palette.get(), palette_sets()[position]);
        const double dist = dither_to_palette(scene.get(), palette.get(), index.get(), preview.get());
        judged.push_back({position, eye_total(scene.get(), preview.get()), dist});
    }
    std::stable_sort(judged.begin(), judged.end(), [](const Judged& a, const Judged& b) { return a.eye < b.eye; });

    const CommandResult run = screenpick({"--with", "9,12", "--top", "6", "--pick", "3", "--json", "scene.ppm"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("{\"file\":\"scene.ppm\",\"screen\":\"scene.scr\",\"preview\":\"scene.screen.png\",\"picked\":3,"
                           "\"judge\":\"eye\",\"sets\":[{\"rank\":1,\"bck\":"),
              0u)
        << run.out;
    const std::vector<Listed> listed = listed_sets(run.out);
    ASSERT_EQ(listed.size(), 6u);
    for (size_t i = 0; i < listed.size(); ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_TRUE(listed[i].set == palette_sets()[judged[i].position]);
        EXPECT_EQ(listed[i].eye, judged[i].eye);
        EXPECT_EQ(listed[i].dist, judged[i].dist);
        EXPECT_EQ(listed[i].dither, "");
    }
    EXPECT_EQ(read_file(dir / "scene.scr"), rendered_screen(scene.get(), palette_sets()[judged[2].position]));

    const CommandResult line = screenpick({"-n", "--with", "9,12", "scene.ppm"});
    ASSERT_EQ(line.status, 0) << line.err;
    char figure[64];
    std::snprintf(figure, sizeof figure, "  eye=%.0f\n", judged[0].eye);
    EXPECT_NE(line.out.find(figure), std::string::npos) << line.out;
    EXPECT_EQ(line.out.find("dist="), std::string::npos) << line.out;
}

// Each filter leaves exactly the sets it admits, ranked as they rank among all sets: the
// restricted search neither loses nor reorders one.
TEST_F(Screenpick, FiltersKeepExactlyTheSetsTheyAdmitInTheirRankOrder)
{
    RasterPtr scene = make_scene(5);
    save_ppm("scene.ppm", scene.get());
    // Under the dither judge, whose search cuts most sets short: the filters are the same
    // positions for either judge.
    const CommandResult everything = screenpick({"--judge", "dither", "--top", "1302", "--json", "-o", ".", "scene.ppm"});
    ASSERT_EQ(everything.status, 0) << everything.err;
    const std::vector<Listed> all = listed_sets(everything.out);
    ASSERT_EQ(all.size(), size_t{PALETTE_SET_COUNT});

    auto holds = [](const PaletteSet& s, int i) { return s.bck == i || s.fore == i || s.brd == i || s.aux == i; };
    const struct {
        std::vector<std::string> args;
        std::function<bool(const PaletteSet&)> admits;
    } cases[] = {
        {{"--with", "1"}, [&](const PaletteSet& s) { return holds(s, 1); }},
        {{"--with", "0,9", "--with", "12"}, [&](const PaletteSet& s) { return holds(s, 0) && holds(s, 9) && holds(s, 12); }},
        {{"--without", "0,1"}, [&](const PaletteSet& s) { return !holds(s, 0) && !holds(s, 1); }},
        {{"--bck", "10"}, [](const PaletteSet& s) { return s.bck == 10; }},
        {{"--fore=7", "--aux=15"}, [](const PaletteSet& s) { return s.fore == 7 && s.aux == 15; }},
        {{"--brd", "0", "--without", "10"}, [&](const PaletteSet& s) { return s.brd == 0 && !holds(s, 10); }},
        {{"--bck", "3", "--with", "3,8"}, [&](const PaletteSet& s) { return s.bck == 3 && holds(s, 8); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        std::vector<Listed> expected;
        for (const Listed& listed : all) {
            if (c.admits(listed.set)) {
                expected.push_back(listed);
                expected.back().rank = static_cast<int>(expected.size());
            }
        }
        ASSERT_FALSE(expected.empty());
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--judge", "dither", "--top", "1302", "--json", "--force", "scene.ppm"});
        const CommandResult run = screenpick(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<Listed> listed = listed_sets(run.out);
        ASSERT_EQ(listed.size(), expected.size());
        for (size_t i = 0; i < listed.size(); ++i) {
            EXPECT_EQ(listed[i].rank, expected[i].rank);
            EXPECT_TRUE(listed[i].set == expected[i].set) << "rank " << i + 1;
            EXPECT_EQ(listed[i].dist, expected[i].dist) << "rank " << i + 1;
        }
        EXPECT_TRUE(set_of_screen(read_file(dir / "scene.scr")) == expected[0].set);
    }
}

// A command line that cannot work is refused before any photo is read: the line says
// why, the hint follows, nothing is written and the status is 1. The wording of each
// refusal is held in-process by the options' own test; here the program's frame of it.
TEST_F(Screenpick, RefusesCommandLinesThatCannotWorkAndWritesNothing)
{
    RasterPtr scene = make_scene();
    save_ppm("scene.ppm", scene.get());
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{}, "no photo given"},
        {{"--scale", "9", "scene.ppm"}, "--scale takes a whole number from 1 to 8, not '9'"},
        {{"--colour", "scene.ppm"}, "unknown option '--colour'"},
        {{"scene.ppm", "--top"}, "'--top' needs a value"},
        {{"-o", "nowhere/", "scene.ppm"}, "-o nowhere/: no such folder"},
        {{"-o", "nowhere", "scene.ppm", "scene.ppm"}, "-o nowhere: no such folder (a name for the outputs takes one photo)"},
        {{"-"}, "-: standard input needs -o NAME or -o DIR to name its outputs"},
        // A sheet is one photo's, and replaces nothing that is not its own.
        {{"--sheet", "s.png", "scene.ppm", "other.ppm"}, "--sheet s.png: a sheet holds the sets of one photo, not of 2"},
        {{"--sheet", "scene.ppm", "-n", "scene.ppm"}, "--sheet scene.ppm would replace a photo"},
        {{"--sheet", "scene.screen.png", "-f", "scene.ppm"}, "--sheet scene.screen.png is also an output of scene.ppm"},
        {{"--sheet", "s.png", "--top", "64", "--scale", "3", "scene.ppm"},
         "--sheet s.png: 64 sets would make a sheet of 3920 x 11344, more than 16 megapixels (fewer with --top, or a "
         "smaller --scale)"},
        {{"--bck", "1", "scene.ppm"},
         "--bck takes a palette index from 2 to 14, not '1': roles go up with the indices (brd 0 to 6, fore 1 to 7, "
         "bck 2 to 14, aux 3 to 15); --with 1 holds it in whichever role it can take"},
        {{"--pick", "36", "--bck", "10", "--brd", "0", "scene.ppm"}, "--pick 36: only 35 colour sets fit --bck 10 --brd 0"},
        // A name that escapes the terminal is shown, not obeyed.
        {{"--fit", "\x1b[2J", "scene.ppm"}, "--fit takes cover or contain, not '\\x1b[2J'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const CommandResult run = screenpick(c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "screenpick: " + std::string(c.message) + "\nTry 'screenpick --help' for more.\n");
        EXPECT_EQ(files_in(dir), std::vector<std::string>{"scene.ppm"});
    }
    const CommandResult help = screenpick({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.find("usage: screenpick [OPTIONS] PHOTO...\n"), 0u);
    const CommandResult version = screenpick({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "screenpick " SCREENCONV_VERSION "\n");
}

// Outputs go beside the photo or into -o DIR; a photo is never replaced, by its own
// preview or another's, and an existing output only with --force. A run over the same
// photos again knows its own previews and leaves them alone.
TEST_F(Screenpick, NeverReplacesAPhotoAndAnOutputOnlyWithForce)
{
    RasterPtr scene = make_scene();
    std::filesystem::create_directories(dir.path / "photos");
    std::filesystem::create_directories(dir.path / "out");
    save_photo("photos/holiday.png", scene.get());
    save_photo("photos/beach.jpg", scene.get());
    save_photo("photos/beach.png", scene.get());
    const std::string holiday = read_file(dir / "photos/holiday.png");

    // Beside the photo, a PNG keeps its name and gets a preview of its own.
    CommandResult run = screenpick({"photos/holiday.png"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("photos/holiday.png -> photos/holiday.scr  bck="), 0u) << run.out;
    EXPECT_EQ(read_file(dir / "photos/holiday.png"), holiday);
    const std::string preview = read_file(dir / "photos/holiday.screen.png");

    // The same photos again, the preview now among them: it is named and left alone.
    run = screenpick({"photos/holiday.png", "photos/holiday.screen.png"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "screenpick: photos/holiday.png: photos/holiday.scr already exists (--force replaces it)\n"
              "screenpick: photos/holiday.screen.png: a preview screenpick made, left alone\n");
    run = screenpick({"--force", "--json", "photos/holiday.png", "photos/holiday.screen.png"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.substr(run.out.find('\n') + 1),
              "{\"file\":\"photos/holiday.screen.png\",\"skipped\":\"a preview screenpick made, left alone\"}\n");
    EXPECT_EQ(read_file(dir / "photos/holiday.screen.png"), preview);
    EXPECT_FALSE(exists(dir / "photos/holiday.screen.scr"));

    // Into a folder, an existing output is left alone without --force, even a link that
    // leads nowhere.
    run = screenpick({"-o", "out", "photos/holiday.png"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string screen = read_file(dir / "out/holiday.scr");
    write_file(dir / "out/holiday.screen.png", "not this one");
    run = screenpick({"-o", "out", "photos/holiday.png"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "screenpick: photos/holiday.png: out/holiday.scr already exists (--force replaces it)\n");
    std::filesystem::create_symlink("nowhere", dir.path / "out/beach.scr");
    run = screenpick({"-o", "out", "photos/beach.jpg"});
    EXPECT_EQ(run.err, "screenpick: photos/beach.jpg: out/beach.scr already exists (--force replaces it)\n");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path / "out/beach.scr"));
    std::filesystem::remove(dir.path / "out/beach.scr");
    run = screenpick({"-o", "out", "--force", "photos/holiday.png"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_file(dir / "out/holiday.scr"), screen);
    EXPECT_NE(read_file(dir / "out/holiday.screen.png"), "not this one");

    // --force never extends to photos: a photo that happens to bear a preview's name.
    save_photo("photos/beach.screen.png", scene.get());
    run = screenpick({"--force", "photos/beach.png", "photos/beach.screen.png"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1),
              "screenpick: photos/beach.png: its output photos/beach.screen.png would replace a photo (-o DIR "
              "writes elsewhere)\n");
    std::filesystem::remove(dir.path / "photos/beach.screen.png");
    std::filesystem::remove(dir.path / "photos/beach.screen.scr");
    std::filesystem::remove(dir.path / "photos/beach.screen.screen.png");
    // Nor to a photo that carries the preview's mark, as any PNG can: without its screen
    // file beside it, it is no preview but a photo like any other.
    save_photo("photos/beach.screen.png", scene.get());
    const std::string unmarked = read_file(dir / "photos/beach.screen.png");
    std::vector<uint8_t> marked(unmarked.begin(), unmarked.end());
    ASSERT_TRUE(add_preview_mark(&marked));
    write_file(dir / "photos/beach.screen.png", std::string(marked.begin(), marked.end()));
    std::filesystem::remove(dir.path / "photos/beach.scr");
    run = screenpick({"--force", "photos/beach.png", "photos/beach.screen.png"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1),
              "screenpick: photos/beach.png: its output photos/beach.screen.png would replace a photo (-o DIR "
              "writes elsewhere)\n");
    EXPECT_TRUE(read_file(dir / "photos/beach.screen.png") == std::string(marked.begin(), marked.end()))
        << "the marked photo was replaced";
    std::filesystem::remove(dir.path / "photos/beach.screen.png");
    std::filesystem::remove(dir.path / "photos/beach.screen.scr");
    std::filesystem::remove(dir.path / "photos/beach.screen.screen.png");
    // Into one folder, the two would write the same files: the first given is done.
    run = screenpick({"-o", "out", "photos/beach.jpg", "photos/beach.png"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out.find("photos/beach.jpg -> out/beach.scr  bck="), 0u) << run.out;
    EXPECT_EQ(run.err, "screenpick: photos/beach.png: its output out/beach.scr is also that of photos/beach.jpg\n");
    EXPECT_EQ(files_in(dir), (std::vector<std::string>{"out", "photos"}));
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path / "out")) {
        out.push_back(entry.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    EXPECT_EQ(out, (std::vector<std::string>{"beach.scr", "beach.screen.png", "holiday.scr", "holiday.screen.png"}));
}

// Many photos: each failure gets one line naming the photo and why, the rest are done, the
// status is 1, and the lines come in the order given however many run side by side.
TEST_F(Screenpick, ABatchGoesOnPastFailuresAndReportsInTheOrderGiven)
{
    RasterPtr scene = make_scene();
    RasterPtr other = make_scene(77);
    save_ppm("first.ppm", scene.get());
    save_photo("second.jpg", other.get());
    save_photo("third.png", scene.get());
    write_file(dir / "broken.jpg", "\xFF\xD8\xFF\xE0 not really a JPEG");
    // Its AV1 decoder prints a line of its own on standard error, which must not be seen.
    std::filesystem::copy_file(FUZZ_CORPUS_DIR "/prepare/avif-bad-obu", dir / "bad-obu.avif");
    std::filesystem::create_directories(dir.path / "folder");
    ASSERT_EQ(mkfifo((dir / "pipe.ppm").c_str(), 0600), 0);  // never opened by a writer: no waiting on it
    std::filesystem::create_directories(dir.path / "one");
    std::filesystem::create_directories(dir.path / "four");
    const std::vector<std::string> photos = {"first.ppm", "missing.jpg", "second.jpg", "broken.jpg", "bad-obu.avif",
                                             "folder", "pipe.ppm", "third.png"};

    std::string outputs[2];
    for (int i = 0; i < 2; ++i) {
        const char* folder = i == 0 ? "one" : "four";
        std::vector<std::string> args = {"-j", i == 0 ? "1" : "4", "-o", folder};
        args.insert(args.end(), photos.begin(), photos.end());
        const CommandResult run = screenpick(args);
        EXPECT_EQ(run.status, 1);
        std::vector<std::string> lines;
        for (size_t at = 0; at < run.out.size(); at = run.out.find('\n', at) + 1) {
            lines.push_back(run.out.substr(at, run.out.find(' ', at) - at));
        }
        EXPECT_EQ(lines, (std::vector<std::string>{"first.ppm", "second.jpg", "third.png"})) << run.out;
        const std::vector<std::string> failures = {
            "screenpick: missing.jpg: no such file or folder\n",
            "screenpick: broken.jpg: the picture is damaged or cut short\n",
            "screenpick: bad-obu.avif: the picture is damaged or cut short\n",
            "screenpick: folder: a folder with no photo in it\n",
            "screenpick: pipe.ppm: not a regular file (a device, pipe or socket)\n"};
        size_t at = 0;
        for (const std::string& failure : failures) {
            EXPECT_EQ(run.err.compare(at, failure.size(), failure), 0) << run.err;
            at = run.err.find('\n', at) + 1;
        }
        EXPECT_EQ(at, run.err.size()) << run.err;
        for (const char* name : {"first", "second", "third"}) {
            outputs[i] += read_file(dir / (std::string(folder) + "/" + name + ".scr"));
            outputs[i] += read_file(dir / (std::string(folder) + "/" + name + ".screen.png"));
        }
        std::string line_words = run.out;
        for (size_t f = line_words.find(folder); f != std::string::npos; f = line_words.find(folder)) {
            line_words.erase(f, std::strlen(folder));
        }
        outputs[i] += line_words + run.err;
    }
    EXPECT_EQ(outputs[0], outputs[1]);
    EXPECT_EQ(read_file(dir / "one/first.scr"), rendered_screen(scene.get(), set_of_screen(read_file(dir / "one/first.scr"))));

    // --quiet says nothing of what went well, and still names what did not; the records
    // --json asks for are written all the same.
    CommandResult quiet = screenpick({"--quiet", "--force", "-o", "one", "first.ppm", "missing.jpg"});
    EXPECT_EQ(quiet.status, 1);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "screenpick: missing.jpg: no such file or folder\n");
    const CommandResult json = screenpick({"--json", "--force", "-o", "one", "first.ppm", "missing.jpg", "one/first.scr"});
    quiet = screenpick({"--quiet", "--json", "--force", "-o", "one", "first.ppm", "missing.jpg", "one/first.scr"});
    EXPECT_EQ(quiet.status, 1);
    EXPECT_EQ(std::count(quiet.out.begin(), quiet.out.end(), '\n'), 3) << quiet.out;
    EXPECT_EQ(quiet.out, json.out);
    EXPECT_EQ(quiet.err, "screenpick: missing.jpg: no such file or folder\n");
}

// A second run over a folder: the first run's screen files and previews among the photos
// are its own outputs, each named and left alone, and none takes a photo's output name;
// the folder itself given converts the photos in it, in name order, past those outputs.
TEST_F(Screenpick, RunningAgainOverAFolderConvertsThePhotosAndLeavesTheOutputsAlone)
{
    std::filesystem::create_directories(dir.path / "photos");
    std::filesystem::create_directories(dir.path / "o1");
    std::filesystem::create_directories(dir.path / "o2");
    RasterPtr scene = make_scene(21);
    RasterPtr other = make_scene(22);
    save_photo("photos/granite.png", scene.get());
    save_photo("photos/astro16.jpg", other.get());
    save_ppm("photos/rocket.ppm", scene.get());
    const std::vector<std::string> photos = {"photos/astro16.jpg", "photos/granite.png", "photos/rocket.ppm"};
    std::vector<std::string> args = {"--json"};
    args.insert(args.end(), photos.begin(), photos.end());
    CommandResult first = screenpick(args);
    ASSERT_EQ(first.status, 0) << first.err;

    // As "screenpick --force photos/*" would give them: every file, in name order.
    std::vector<std::string> everything;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path / "photos")) {
        everything.push_back("photos/" + entry.path().filename().string());
    }
    std::sort(everything.begin(), everything.end());
    ASSERT_EQ(everything.size(), 9u);
    std::string records;
    for (const std::string& name : everything) {
        const bool photo = std::find(photos.begin(), photos.end(), name) != photos.end();
        records += photo ? "" : name.size() > 4 && name.compare(name.size() - 4, 4, ".scr") == 0
                                    ? "{\"file\":\"" + name + "\",\"skipped\":\"a screen file; screendecode turns it "
                                                              "into a picture\"}\n"
                                    : "{\"file\":\"" + name + "\",\"skipped\":\"a preview screenpick made, left alone\"}\n";
    }
    args = {"--force", "--json"};
    args.insert(args.end(), everything.begin(), everything.end());
    CommandResult again = screenpick(args);
    ASSERT_EQ(again.status, 0) << again.err;
    std::string without_photos;
    for (size_t at = 0; at < again.out.size(); at = again.out.find('\n', at) + 1) {
        const std::string record = again.out.substr(at, again.out.find('\n', at) + 1 - at);
        without_photos += record.find("\"skipped\"") != std::string::npos ? record : "";
    }
    EXPECT_EQ(without_photos, records);
    EXPECT_EQ(std::count(again.out.begin(), again.out.end(), '\n'), 9);
    EXPECT_EQ(again.err,
              "screenpick: photos/astro16.scr: a screen file; screendecode turns it into a picture\n"
              "screenpick: photos/astro16.screen.png: a preview screenpick made, left alone\n"
              "screenpick: photos/granite.scr: a screen file; screendecode turns it into a picture\n"
              "screenpick: photos/granite.screen.png: a preview screenpick made, left alone\n"
              "screenpick: photos/rocket.scr: a screen file; screendecode turns it into a picture\n"
              "screenpick: photos/rocket.screen.png: a preview screenpick made, left alone\n");
    const std::string astro = read_file(dir / "photos/astro16.scr");

    // Into a folder, a screen file named before its photo takes no name from it.
    args = {"-o", "o1", "--"};
    args.insert(args.end(), everything.begin(), everything.end());
    again = screenpick(args);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(read_file(dir / "o1/granite.scr"), read_file(dir / "photos/granite.scr"));
    EXPECT_EQ(read_file(dir / "o1/astro16.scr"), astro);

    // The folder given: its photos in name order, the outputs passed over without a word.
    for (const char* folder : {"photos", "photos/"}) {
        SCOPED_TRACE(folder);
        std::filesystem::create_directories(dir.path / "photos/below");
        save_ppm("photos/below/deeper.ppm", scene.get());
        save_ppm("photos/.hidden.ppm", scene.get());
        const CommandResult whole = screenpick({"--json", "--force", "-o", "o2", folder});
        ASSERT_EQ(whole.status, 0) << whole.err;
        EXPECT_EQ(whole.err, "");
        std::string expected;
        for (size_t at = 0; at < first.out.size(); at = first.out.find('\n', at) + 1) {
            std::string record = first.out.substr(at, first.out.find('\n', at) + 1 - at);
            for (const char* output : {"\"screen\":\"photos/", "\"preview\":\"photos/"}) {
                const size_t place = record.find(output);
                record.replace(place, std::strlen(output), std::string(output, std::strlen(output) - 7) + "o2/");
            }
            expected += record;
        }
        EXPECT_EQ(whole.out, expected);
        std::vector<std::string> written;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path / "o2")) {
            written.push_back(entry.path().filename().string());
        }
        std::sort(written.begin(), written.end());
        EXPECT_EQ(written, (std::vector<std::string>{"astro16.scr", "astro16.screen.png", "granite.scr",
                                                                 "granite.screen.png", "rocket.scr", "rocket.screen.png"}));
    }
    EXPECT_EQ(read_file(dir / "o2/astro16.scr"), astro);
}

// Standard input, outputs named for one photo, and a dry run: the same choice and bytes as
// the photo given by name beside itself.
TEST_F(Screenpick, StandardInputNamedOutputsAndDryRun)
{
    RasterPtr scene = make_scene(11);
    save_ppm("scene.ppm", scene.get());
    save_photo("scene.jpg", scene.get());
    std::filesystem::create_directories(dir.path / "out");
    CommandResult run = screenpick({"scene.ppm"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string line = run.out.substr(run.out.find("  bck="));
    const std::string screen = read_file(dir / "scene.scr");
    const std::string preview = read_file(dir / "scene.screen.png");

    const struct {
        std::string command;
        std::string shown;      // what the line names
        std::string written;    // the screen file it writes
    } cases[] = {
        {"'" SCREENPICK_EXE "' -o pic - < scene.ppm", "- -> pic.scr", "pic"},
        {"cat scene.ppm | '" SCREENPICK_EXE "' -o out/ -", "- -> out/stdin.scr", "out/stdin"},
        {"'" SCREENPICK_EXE "' -o named.scr scene.ppm", "scene.ppm -> named.scr", "named"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        run = run_command(dir, "sh", {"-c", "cd '" + dir.path.string() + "' && " + c.command});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, c.shown + line);
        EXPECT_EQ(read_file(dir / (c.written + ".scr")), screen);
        EXPECT_EQ(read_file(dir / (c.written + ".screen.png")), preview);
    }
    // A JPEG on standard input is prepared as the same JPEG by name is.
    ASSERT_EQ(screenpick({"-o", "out", "scene.jpg"}).status, 0);
    run = run_command(dir, "sh", {"-c", "cd '" + dir.path.string() + "' && '" SCREENPICK_EXE "' -o jpeg - < scene.jpg"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_file(dir / "jpeg.scr"), read_file(dir / "out/scene.scr"));

    // A dry run ranks and prints what a run would, over existing outputs, and writes nothing.
    const std::vector<std::string> before = files_in(dir);
    write_file(dir / "scene.screen.png", "kept");
    run = screenpick({"-n", "--json", "--top", "3", "scene.ppm", "fresh.ppm"});
    const CommandResult real = screenpick({"--force", "--json", "--top", "3", "scene.ppm"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, real.out + "{\"file\":\"fresh.ppm\",\"error\":\"no such file or folder\"}\n");
    write_file(dir / "scene.screen.png", "kept");
    run = screenpick({"--dry-run", "scene.ppm"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "scene.ppm -> scene.scr" + line);
    EXPECT_EQ(read_file(dir / "scene.screen.png"), "kept");
    // Writing nothing, standard input needs no -o to name its outputs.
    run = run_command(dir, "sh", {"-c", "cd '" + dir.path.string() + "' && '" SCREENPICK_EXE "' -n - < scene.ppm"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "- -> stdin.scr" + line);
    EXPECT_EQ(files_in(dir), before);
}

// Standard input is read as screenprep reads it, through the preparation's one reader: a
// pipe is copied into an unnamed temporary file, so it costs what the photo by name does
// and leaves nothing behind; a device is refused; a pipe past the ceiling is refused the
// moment it passes it.
TEST_F(Screenpick, StandardInputIsReadAsScreenprepReadsIt)
{
    save_photo("scene.jpg", make_scene(12).get());
    std::filesystem::create_directories(dir.path / "tmp");
    const std::string cd = "cd '" + dir.path.string() + "' && export TMPDIR=\"$PWD/tmp\" && ";
    const struct {
        const char* how;
        std::string command;  // standard input, then | or < the tool
        std::string err;      // after "TOOL: -: ", empty for success
    } cases[] = {
        {"a pipe", "cat scene.jpg |", ""},
        {"a device", "</dev/zero", "not a regular file (a device, pipe or socket)"},
        {"an empty pipe", ": |", "the file is empty"},
        {"a pipe past its ceiling", "head -c 134217729 /dev/zero |", "standard input holds more than 128 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        const CommandResult pick =
            run_command(dir, "sh", {"-c", cd + c.command + " exec timeout 60 '" SCREENPICK_EXE "' -q -o pic -"});
        EXPECT_EQ(pick.status, c.err.empty() ? 0 : 1);
        EXPECT_EQ(pick.err, c.err.empty() ? "" : "screenpick: -: " + c.err + "\n");
        EXPECT_TRUE(std::filesystem::is_empty(dir.path / "tmp"));
        std::filesystem::remove(dir.path / "pic.scr");
        std::filesystem::remove(dir.path / "pic.screen.png");
    }
}

// With --json every photo given has its record, in order, a failure's beside its line on
// standard error; an empty file says so.
TEST_F(Screenpick, JsonHasARecordForEveryPhoto)
{
    RasterPtr scene = make_scene();
    save_ppm("first.ppm", scene.get());
    write_file(dir / "empty.jpg", "");
    const CommandResult run = screenpick({"--json", "-j", "3", "missing.jpg", "first.ppm", "empty.jpg"});
    EXPECT_EQ(run.status, 1);
    const size_t second = run.out.find('\n') + 1;
    const size_t third = run.out.find('\n', second) + 1;
    EXPECT_EQ(run.out.substr(0, second), "{\"file\":\"missing.jpg\",\"error\":\"no such file or folder\"}\n");
    EXPECT_EQ(run.out.find("{\"file\":\"first.ppm\",\"screen\":\"first.scr\","), second) << run.out;
    EXPECT_EQ(run.out.substr(third), "{\"file\":\"empty.jpg\",\"error\":\"the file is empty\"}\n");
    EXPECT_EQ(run.err, "screenpick: missing.jpg: no such file or folder\nscreenpick: empty.jpg: the file is empty\n");
    const CommandResult piped =
        run_command(dir, "sh", {"-c", "cd '" + dir.path.string() + "' && : | '" SCREENPICK_EXE "' -o nothing -"});
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(piped.err, "screenpick: -: the file is empty\n");
}

// The border: the preview inside a frame of the border colour, scaled with it.
TEST_F(Screenpick, BorderFramesThePreviewInTheBorderColour)
{
    RasterPtr scene = make_scene(3);
    save_ppm("scene.ppm", scene.get());
    ASSERT_EQ(screenpick({"--brd", "6", "-o", "bare.scr", "scene.ppm"}).status, 0);
    ASSERT_EQ(screenpick({"--brd", "6", "--border", "5", "--scale", "2", "-o", "framed.scr", "scene.ppm"}).status, 0);
    int width = 0;
    int height = 0;
    const std::string bare = png_samples("bare.screen.png", &width, &height);
    const std::string framed = png_samples("framed.screen.png", &width, &height);
    ASSERT_EQ(width, 2 * (320 + 10));
    ASSERT_EQ(height, 2 * (200 + 10));
    const std::string border(reinterpret_cast<const char*>(TARGET_PALETTE[6]), 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int px = x / 2 - 5;
            const int py = y / 2 - 5;
            const bool inside = px >= 0 && px < 320 && py >= 0 && py < 200;
            const std::string expected =
                inside ? bare.substr((static_cast<size_t>(py) * 320 + px) * 3, 3) : border;
            if (framed.compare((static_cast<size_t>(y) * width + x) * 3, 3, expected) != 0) {
                FAIL() << "pixel " << x << ", " << y;
            }
        }
    }
    EXPECT_EQ(read_file(dir / "bare.scr"), read_file(dir / "framed.scr"));
}

// When the preview cannot be put in place, the screen file is not replaced either, and
// nothing is left behind.
TEST_F(Screenpick, BothOutputsOrNeither)
{
    RasterPtr scene = make_scene();
    save_ppm("scene.ppm", scene.get());
    write_file(dir / "scene.scr", "old screen");
    std::filesystem::create_directories(dir.path / "scene.screen.png");
    const CommandResult run = screenpick({"--force", "scene.ppm"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "screenpick: scene.ppm: cannot write scene.screen.png: cannot move the finished file into place\n");
    EXPECT_EQ(read_file(dir / "scene.scr"), "old screen");
    EXPECT_EQ(files_in(dir), (std::vector<std::string>{"scene.ppm", "scene.scr", "scene.screen.png"}));
}

// Names that would steer the terminal are shown as escapes in lines; the JSON has them
// exactly.
TEST_F(Screenpick, LinesShowControlCharactersInNamesAsEscapes)
{
    RasterPtr scene = make_scene();
    const std::string name = "\x1b[2Jred";
    save_ppm(name + ".ppm", scene.get());
    CommandResult run = screenpick({name + ".ppm", "\x1b]0;gone.jpg"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out.find("\\x1b[2Jred.ppm -> \\x1b[2Jred.scr  bck="), 0u) << run.out;
    EXPECT_EQ(run.err, "screenpick: \\x1b]0;gone.jpg: no such file or folder\n");
    run = screenpick({"--json", "--force", name + ".ppm"});
    EXPECT_EQ(run.out.find("{\"file\":\"\\u001b[2Jred.ppm\","), 0u) << run.out;
}

// A pipe given by name is refused without being opened: a writer waiting for a reader
// would be let through by any open, however brief.
TEST_F(Screenpick, RefusesAPipeByNameWithoutOpeningIt)
{
    const std::string fifo = dir / "pipe.jpg";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> opened{false};
    std::thread writer([&] {
        const int descriptor = open(fifo.c_str(), O_WRONLY);
        opened = true;
        if (descriptor >= 0) {
            close(descriptor);
        }
    });
    const CommandResult run = screenpick({"pipe.jpg"});
    const bool opened_by_screenpick = opened;
    // Our own reader lets the writer go.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    writer.join();
    close(reader);
    EXPECT_FALSE(opened_by_screenpick);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "screenpick: pipe.jpg: not a regular file (a device, pipe or socket)\n");
}

// Names are bytes; the JSON stays valid whatever they hold.
TEST_F(Screenpick, JsonEscapesAnyFileName)
{
    RasterPtr scene = make_scene();
    const struct {
        std::string name;
        std::string json;
    } cases[] = {
        {"say \"cheese\".ppm", "\"say \\\"cheese\\\".ppm\""},
        {"back\\slash\ttab.ppm", "\"back\\\\slash\\u0009tab.ppm\""},
        {"caf\xC3\xA9.ppm", "\"caf\xC3\xA9.ppm\""},
        {"latin1-\xE9t\xE9.ppm", "\"latin1-\xEF\xBF\xBDt\xEF\xBF\xBD.ppm\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        save_ppm(c.name, scene.get());
        const CommandResult run = screenpick({"--json", c.name});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out.find("{\"file\":" + c.json + ","), 0u) << run.out;
    }
}

// How the photo is framed: cut at its anchor (cover) or letterboxed on the background
// (contain). The photo, 800 x 200, is palette colour 2 on its left half and 6 on its right;
// with those colours in the set, the screen shows them as they are, so where each half
// lands can be read off the preview.
TEST_F(Screenpick, FitGravityAndBackgroundFrameThePhoto)
{
    const RasterPtr halves = make_rgb(800, 200, [](uint32_t x, uint32_t, int c) {
        return TARGET_PALETTE[x < 400 ? 2 : 6][c];
    });
    std::filesystem::create_directories(dir.path / "photos");
    save_photo("photos/halves.png", halves.get());

    // The share of pixels in columns [x0, x1) of rows [y0, y1) that are palette colour i.
    auto share = [](const std::string& preview, int i, int x0, int x1, int y0, int y1) {
        int count = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                count += preview.compare((static_cast<size_t>(y) * 320 + x) * 3, 3,
                                         reinterpret_cast<const char*>(TARGET_PALETTE[i]), 3) == 0;
            }
        }
        return double(count) / ((x1 - x0) * (y1 - y0));
    };
    const struct {
        std::vector<std::string> args;
        std::function<void(const std::string&)> check;
    } cases[] = {
        // Scaled to 800 x 200 already: the crop takes 320 columns from the anchor's side.
        {{"--with", "2,6"},
         [&](const std::string& p) {
             EXPECT_GT(share(p, 2, 0, 155, 0, 200), 0.95);
             EXPECT_GT(share(p, 6, 165, 320, 0, 200), 0.95);
         }},
        {{"--with", "2,6", "--gravity", "west"}, [&](const std::string& p) { EXPECT_GT(share(p, 2, 0, 320, 0, 200), 0.95); }},
        {{"--with", "2,6", "--gravity", "east", "--fit", "cover"},
         [&](const std::string& p) { EXPECT_GT(share(p, 6, 0, 320, 0, 200), 0.95); }},
        // Fitted, it is 320 x 80, on black by default: 60 rows above and below, or all 120
        // on one side. Rows above the picture take no error from it and stay exact.
        {{"--with", "0,2,6", "--fit", "contain"},
         [&](const std::string& p) {
             EXPECT_EQ(share(p, 0, 0, 320, 0, 60), 1.0);
             EXPECT_LT(share(p, 0, 0, 320, 62, 138), 0.05);
         }},
        {{"--with", "1,2,6", "--fit", "contain", "--gravity", "south", "--background", "#FFFFFF"},
         [&](const std::string& p) {
             EXPECT_EQ(share(p, 1, 0, 320, 0, 120), 1.0);
             EXPECT_LT(share(p, 1, 0, 320, 122, 200), 0.05);
         }},
        {{"--with", "1,2,6", "--fit", "contain", "--gravity", "north", "--background", "ffffff"},
         [&](const std::string& p) {
             EXPECT_LT(share(p, 1, 0, 320, 0, 78), 0.05);
             EXPECT_GT(share(p, 1, 0, 320, 82, 200), 0.5);
         }},
    };
    for (const auto& c : cases) {
        std::string words;
        for (const std::string& arg : c.args) {
            words += arg + " ";
        }
        SCOPED_TRACE(words);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--force", "-o", ".", "photos/halves.png"});
        const CommandResult run = screenpick(args);
        ASSERT_EQ(run.status, 0) << run.err;
        int width = 0;
        int height = 0;
        const std::string preview = png_samples("halves.screen.png", &width, &height);
        ASSERT_EQ(preview.size(), size_t{320} * 200 * 3);
        c.check(preview);
    }
}

}  // namespace

namespace {

// The look's choices reach the search, the rendering and the outputs: the set, its total
// and the screen file are the engine's own for the adjusted picture, rendered so, with the
// palette's colours; the line names what differs from the defaults and --json says all.
TEST_F(Screenpick, RendererAdjustmentsAndPaletteChooseAndDrawTheScreen)
{
    RasterPtr scene = make_scene(5);
    save_ppm("scene.ppm", scene.get());
    DisplayPalette reversed;
    std::string gpl = "GIMP Palette\n";
    for (int i = 0; i < 16; ++i) {
        std::memcpy(reversed.rgb[i], TARGET_PALETTE[15 - i], 3);
        gpl += std::to_string(reversed.rgb[i][0]) + " " + std::to_string(reversed.rgb[i][1]) + " " +
               std::to_string(reversed.rgb[i][2]) + "\n";
    }
    write_file(dir / "reversed.gpl", gpl);

    const CommandResult run = screenpick({"--json", "--dither", "sierra-lite", "--strength", "70", "--scan",
                                          "left-to-right", "--brightness", "10", "--gamma", "1.25", "--palette",
                                          "reversed.gpl", "scene.ppm"});
    ASSERT_EQ(run.status, 0) << run.err;
    Adjustments adjust;
    adjust.brightness = 10;
    adjust.gamma = 125;
    ASSERT_EQ(adjust_picture(scene.get(), adjust), DITHER_OK);
    ScoreOptions options;
    options.render = RenderChoice{RENDER_SIERRA_LITE, 70, SCAN_LEFT_TO_RIGHT};
    options.palette = &reversed;
    options.judge = SCORE_JUDGE_EYE;
    ScreenRanking ranking;
    ASSERT_EQ(rank_screen_sets(scene.get(), admitted_sets(SetFilter{}), options, &ranking), SCORE_OK);
    const std::vector<Listed> listed = listed_sets(run.out);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_TRUE(listed[0].set == ranking.best[0].set);
    EXPECT_EQ(listed[0].eye, ranking.best[0].total);
    std::string screen(SCREEN_FILE_SIZE, '\0');
    RasterPtr index(raster_create(320, 200, RASTER_GREY));
    RasterPtr preview(raster_create(320, 200, RASTER_RGB));
    ASSERT_EQ(render_set(scene.get(), ranking.best[0].set, index.get(), preview.get(),
                         reinterpret_cast<uint8_t*>(screen.data()), options),
              SCORE_OK);
    EXPECT_EQ(read_file(dir / "scene.scr"), screen);
    int width = 0, height = 0;
    const std::string samples = png_samples("scene.screen.png", &width, &height);
    EXPECT_EQ(samples, ppm_bytes(preview.get()).substr(HEADER.size()));
    char bck[8];
    std::snprintf(bck, sizeof bck, "#%02X%02X%02X", reversed.rgb[listed[0].set.bck][0],
                  reversed.rgb[listed[0].set.bck][1], reversed.rgb[listed[0].set.bck][2]);
    EXPECT_NE(run.out.find(std::string("\"colours\":{\"bck\":\"") + bck), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"dither\":\"sierra-lite\",\"strength\":70,\"scan\":\"left-to-right\",\"adjust\":{"
                           "\"brightness\":10,\"contrast\":0,\"saturation\":0,\"gamma\":1.25},\"palette\":\"reversed.gpl\"}"),
              std::string::npos)
        << run.out;

    const CommandResult line = screenpick({"-n", "--dither", "none", "--saturation", "-40", "scene.ppm"});
    ASSERT_EQ(line.status, 0) << line.err;
    EXPECT_NE(line.out.find("  dither=none  saturation=-40\n"), std::string::npos) << line.out;
    const CommandResult plain = screenpick({"-n", "--json", "scene.ppm"});
    EXPECT_NE(plain.out.find("\"dither\":\"floyd-steinberg\",\"strength\":100,\"scan\":\"serpentine\",\"adjust\":{"
                             "\"brightness\":0,\"contrast\":0,\"saturation\":0,\"gamma\":1},\"palette\":null}\n"),
              std::string::npos)
        << plain.out;
}

}  // namespace

namespace {

// What an eye judge's record adds to each set: its renderer's own total and, under
// --dither best, the renderer's name.
struct EyeFigures {
    std::vector<double> dist;
    std::vector<std::string> dither;  // empty unless --dither best
};

// A record of --json, written out whole from the engine's own ranking: every key, in
// order, with its exact text; the dither judge's, or with eye the eye judge's.
std::string expected_record(const std::string& photo, const std::string& base, const ScreenRanking& ranking,
                            int picked, bool list, const DisplayPalette& palette, const std::string& look,
                            const EyeFigures* eye = nullptr)
{
    const auto hex = [&](int i) {
        char text[8];
        std::snprintf(text, sizeof text, "#%02X%02X%02X", palette.rgb[i][0], palette.rgb[i][1], palette.rgb[i][2]);
        return std::string(text);
    };
    std::string record = "{\"file\":\"" + photo + "\",\"screen\":\"" + base + ".scr\",\"preview\":\"" + base +
                         ".screen.png\",\"picked\":" + std::to_string(picked) + (eye ? ",\"judge\":\"eye\"" : "") +
                         ",\"sets\":[";
    const double best = ranking.best[0].total;
    const size_t first = list ? 0 : static_cast<size_t>(picked - 1);
    const size_t last = list ? ranking.best.size() : first + 1;
    for (size_t i = first; i < last; ++i) {
        const PaletteSet& s = ranking.best[i].set;
        char numbers[160];
        const double total = ranking.best[i].total;
        char above[32] = "null";
        if (best > 0) {
            std::snprintf(above, sizeof above, "%.6f", (total - best) / best * 100.0);
        } else if (total == 0) {
            std::snprintf(above, sizeof above, "0.000000");
        }
        if (eye == nullptr) {
            std::snprintf(numbers, sizeof numbers,
                          "{\"rank\":%zu,\"bck\":%d,\"fore\":%d,\"brd\":%d,\"aux\":%d,\"dist\":%.0f,", i + 1, s.bck,
                          s.fore, s.brd, s.aux, total);
        } else {
            const std::string dither = eye->dither.empty() ? "" : ",\"dither\":\"" + eye->dither[i] + "\"";
            std::snprintf(numbers, sizeof numbers,
                          "{\"rank\":%zu%s,\"bck\":%d,\"fore\":%d,\"brd\":%d,\"aux\":%d,\"eye\":%.0f,\"dist\":%.0f,",
                          i + 1, dither.c_str(), s.bck, s.fore, s.brd, s.aux, total, eye->dist[i]);
        }
        record += std::string(i == first ? "" : ",") + numbers + "\"above_best\":" + above + ",\"colours\":{\"bck\":\"" +
                  hex(s.bck) + "\",\"fore\":\"" + hex(s.fore) + "\",\"brd\":\"" + hex(s.brd) + "\",\"aux\":\"" +
                  hex(s.aux) + "\"}}";
    }
    return record + "]," + look + "}\n";
}

// Every kind of record checked whole: a photo done under the dither judge as before there
// were two (one set, and a list with the look's choices and a palette file), one left
// without a perfect best to measure from, the eye judge's list under one renderer and under
// every renderer, a failure, and an earlier run's preview and screen file left alone.
TEST_F(Screenpick, JsonRecordsAreWholeAndExact)
{
    RasterPtr scene = make_scene(8);
    save_ppm("scene.ppm", scene.get());
    const RasterPtr exact = make_rgb(320, 200, [](uint32_t x, uint32_t y, int c) {
        return TARGET_PALETTE[(x / 7 + y / 5) % 4][c];
    });
    save_ppm("exact.ppm", exact.get());
    DisplayPalette reversed;
    std::string gpl = "GIMP Palette\n";
    for (int i = 0; i < 16; ++i) {
        std::memcpy(reversed.rgb[i], TARGET_PALETTE[15 - i], 3);
        gpl += std::to_string(reversed.rgb[i][0]) + " " + std::to_string(reversed.rgb[i][1]) + " " +
               std::to_string(reversed.rgb[i][2]) + "\n";
    }
    write_file(dir / "reversed.gpl", gpl);
    const DisplayPalette built_in = target_display_palette();
    const std::string plain_look = "\"dither\":\"floyd-steinberg\",\"strength\":100,\"scan\":\"serpentine\",\"adjust\":{"
                                   "\"brightness\":0,\"contrast\":0,\"saturation\":0,\"gamma\":1},\"palette\":null";

    const auto ranked = [](const Raster* picture, ScoreOptions options, const Adjustments& adjust, int keep) {
        RasterPtr adjusted(raster_create(picture->width, picture->height, RASTER_RGB));
        for (uint32_t y = 0; y < picture->height; ++y) {
            std::memcpy(adjusted->rows[y], picture->rows[y], size_t{picture->width} * 3);
        }
        EXPECT_EQ(adjust_picture(adjusted.get(), adjust), DITHER_OK);
        options.keep = keep;
        options.threads = 4;  // the same totals on any number, only sooner
        ScreenRanking ranking;
        EXPECT_EQ(rank_screen_sets(adjusted.get(), admitted_sets(SetFilter{}), options, &ranking), SCORE_OK);
        return ranking;
    };
    ScoreOptions tuned;
    tuned.render = RenderChoice{RENDER_ATKINSON, 60, SCAN_LEFT_TO_RIGHT};
    tuned.palette = &reversed;
    Adjustments adjust;
    adjust.contrast = -20;
    adjust.saturation = 35;
    adjust.gamma = 250;

    // The eye's three best under Floyd-Steinberg, and under every renderer, each with its
    // renderer's own total from the plain renderer.
    ScoreOptions eye_options;
    eye_options.judge = SCORE_JUDGE_EYE;
    const ScreenRanking eye_best = ranked(scene.get(), eye_options, {}, 3);
    eye_options.keep = 3;
    // Every renderer with the hundred-odd sets that hold 9 and 12, to keep this quick.
    SetFilter nine_twelve;
    nine_twelve.with = 1u << 9 | 1u << 12;
    RendererRanking pairs;
    EXPECT_EQ(rank_screen_renderers(scene.get(), admitted_sets(nine_twelve), eye_options, &pairs), SCORE_OK);
    ScreenRanking pair_best;
    EyeFigures eye_figures, pair_figures;
    RasterPtr palette(raster_create(4, 1, RASTER_RGB));
    RasterPtr index(raster_create(320, 200, RASTER_GREY));
    RasterPtr preview(raster_create(320, 200, RASTER_RGB));
    const auto own_total = [&](const PaletteSet& set, Renderer renderer) {
        load_palette_raster(palette.get(), set);
        return render_to_palette(scene.get(), palette.get(), index.get(), preview.get(), RenderChoice{renderer});
    };
    for (const ScreenSet& set : eye_best.best) {
        eye_figures.dist.push_back(own_total(set.set, RENDER_FLOYD_STEINBERG));
    }
    for (const RenderedSet& pair : pairs.best) {
        pair_best.best.push_back(pair.set);
        pair_figures.dist.push_back(own_total(pair.set.set, pair.renderer));
        pair_figures.dither.push_back(renderer_info(pair.renderer).name);
    }

    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string record;
    } cases[] = {
        {"done, the set written", {"--judge", "dither", "scene.ppm"},
         expected_record("scene.ppm", "scene", ranked(scene.get(), {}, {}, 1), 1, false, built_in, plain_look)},
        {"done, listed, the look's choices", {"--judge", "dither", "--top", "3", "--pick", "2", "--dither", "atkinson", "--strength", "60",
                                              "--scan", "left-to-right", "--contrast", "-20", "--saturation", "35",
                                              "--gamma", "2.5", "--palette", "reversed.gpl", "scene.ppm"},
         expected_record("scene.ppm", "scene", ranked(scene.get(), tuned, adjust, 3), 2, true, reversed,
                         "\"dither\":\"atkinson\",\"strength\":60,\"scan\":\"left-to-right\",\"adjust\":{"
                         "\"brightness\":0,\"contrast\":-20,\"saturation\":35,\"gamma\":2.5},\"palette\":"
                         "\"reversed.gpl\"")},
        {"a perfect best: nothing to be above in percent", {"--judge", "dither", "--top", "2", "exact.ppm"},
         expected_record("exact.ppm", "exact", ranked(exact.get(), {}, {}, 2), 1, true, built_in, plain_look)},
        {"the eye judge, the default, listed", {"--top", "3", "scene.ppm"},
         expected_record("scene.ppm", "scene", eye_best, 1, true, built_in, plain_look, &eye_figures)},
        {"every renderer, listed", {"--dither", "best", "--with", "9,12", "--top", "3", "--pick", "2", "scene.ppm"},
         expected_record("scene.ppm", "scene", pair_best, 2, true, built_in,
                         "\"dither\":\"best\"" + plain_look.substr(plain_look.find(",\"strength\"")), &pair_figures)},
        {"failed", {"missing.jpg"}, "{\"file\":\"missing.jpg\",\"error\":\"no such file or folder\"}\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"--json", "--force", "-n"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CommandResult run = screenpick(args);
        EXPECT_EQ(run.out, c.record);
    }
    // Rank 1 of the perfect picture is a 0, rank 2 is above it by no percentage.
    EXPECT_NE(cases[2].record.find("\"dist\":0,\"above_best\":0.000000,"), std::string::npos) << cases[2].record;
    EXPECT_NE(cases[2].record.find(",\"above_best\":null,"), std::string::npos) << cases[2].record;

    // The outputs of a run given back to the next: each left alone, with its record.
    ASSERT_EQ(screenpick({"scene.ppm"}).status, 0);
    const CommandResult again = screenpick({"--json", "scene.screen.png", "scene.scr"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out,
              "{\"file\":\"scene.screen.png\",\"skipped\":\"a preview screenpick made, left alone\"}\n"
              "{\"file\":\"scene.scr\",\"skipped\":\"a screen file; screendecode turns it into a picture\"}\n");
}

}  // namespace

namespace {

// The contact sheet: its size follows from the sets listed and the preview's size, each
// tile is that set's preview as --pick writes it, and under it stand its rank, its figures
// and its four colours with their indices. A dry run writes the sheet alone.
TEST_F(Screenpick, SheetShowsEachListedSetAsItsPreviewLabelled)
{
    RasterPtr scene = make_scene(13);
    save_ppm("scene.ppm", scene.get());
    const struct {
        std::vector<std::string> args;
        int count;
        int scale;
        int border;
    } cases[] = {
        {{"--top", "5", "--pick", "2"}, 5, 1, 0},
        {{"--pick", "3", "--scale", "2", "--border", "4"}, 1, 2, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        std::vector<std::string> args = {"-n", "--json", "--sheet", "sheet.png", "--force"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("scene.ppm");
        const CommandResult run = screenpick(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(files_in(dir), (std::vector<std::string>{"scene.ppm", "sheet.png"}));
        const std::vector<Listed> listed = listed_sets(run.out);
        ASSERT_EQ(static_cast<int>(listed.size()), c.count);

        int width = 0;
        int height = 0;
        const std::string sheet = png_samples("sheet.png", &width, &height);
        const int tile_width = (320 + 2 * c.border) * c.scale;
        const int tile_height = (200 + 2 * c.border) * c.scale;
        const SheetLayout layout = sheet_layout(c.count, tile_width, tile_height);
        ASSERT_EQ(static_cast<uint64_t>(width), layout.width);
        ASSERT_EQ(static_cast<uint64_t>(height), layout.height);
        // Marked and of a sheet's size: a later run leaves it alone.
        EXPECT_EQ(own_file(dir / "sheet.png"), OWN_PREVIEW);
        EXPECT_EQ(layout.width, uint64_t(SHEET_MARGIN + std::min(c.count, 4) * (tile_width + SHEET_MARGIN)));
        // The pixels of a box of the sheet, row after row.
        const auto box = [&](int x, int y, int w, int h) {
            std::string pixels;
            for (int row = y; row < y + h; ++row) {
                pixels += sheet.substr((static_cast<size_t>(row) * width + x) * 3, static_cast<size_t>(w) * 3);
            }
            return pixels;
        };
        // A line of text as the sheet's font draws it on the sheet's background.
        const auto line = [&](const std::string& text, int w) {
            RasterPtr drawn(raster_create(static_cast<uint32_t>(w), SHEET_LINE_HEIGHT, RASTER_RGB));
            for (uint32_t y = 0; y < drawn->height; ++y) {
                for (uint32_t x = 0; x < drawn->width; ++x) {
                    std::memcpy(drawn->rows[y] + 3 * x, SHEET_BACKGROUND, 3);
                }
            }
            draw_text(drawn.get(), 0, 0, text, SHEET_TEXT_SIZE, SHEET_INK);
            return ppm_bytes(drawn.get()).substr(ppm_bytes(drawn.get()).find("255\n") + 4);
        };
        std::string margin;
        for (int i = 0; i < width * SHEET_MARGIN; ++i) {
            margin.append(reinterpret_cast<const char*>(SHEET_BACKGROUND), 3);
        }
        EXPECT_TRUE(box(0, 0, width, SHEET_MARGIN) == margin);
        for (int i = 0; i < c.count; ++i) {
            SCOPED_TRACE(listed[i].rank);
            int x = 0;
            int y = 0;
            sheet_tile_origin(layout, tile_width, tile_height, i, &x, &y);
            // The tile is the preview --pick writes for that rank.
            const std::vector<std::string> pick = {"--pick", std::to_string(listed[i].rank), "--scale",
                                                   std::to_string(c.scale), "--border", std::to_string(c.border),
                                                   "-o", "picked", "--force", "scene.ppm"};
            ASSERT_EQ(screenpick(pick).status, 0);
            int pw = 0;
            int ph = 0;
            const std::string preview = png_samples("picked.screen.png", &pw, &ph);
            std::filesystem::remove(dir.path / "picked.scr");
            std::filesystem::remove(dir.path / "picked.screen.png");
            ASSERT_EQ(pw, tile_width);
            ASSERT_EQ(ph, tile_height);
            EXPECT_TRUE(box(x, y, tile_width, tile_height) == preview);

            // Its rank (starred when written), how far above the best (of a list), and the
            // eye judge's total, which ranked it.
            char figures[64];
            std::snprintf(figures, sizeof figures, "%d%s  +%.3f%%", listed[i].rank, listed[i].rank == 2 ? "*" : " ",
                          (listed[i].eye - listed[0].eye) / listed[0].eye * 100.0);
            char total[64];
            std::snprintf(total, sizeof total, "eye %.0f", listed[i].eye);
            const int text_top = y + tile_height + 8;
            if (c.count > 1) {
                EXPECT_TRUE(box(x, text_top, tile_width, SHEET_LINE_HEIGHT) == line(figures, tile_width)) << figures;
            } else {
                EXPECT_EQ(box(x, text_top, text_width("3*", SHEET_TEXT_SIZE), SHEET_LINE_HEIGHT),
                          line("3*", text_width("3*", SHEET_TEXT_SIZE)));
            }
            EXPECT_TRUE(box(x, text_top + SHEET_LINE_HEIGHT + 6, tile_width, SHEET_LINE_HEIGHT) == line(total, tile_width))
                << total;

            // Its four colours, each a swatch of that colour with its index, its role below.
            const int indices[4] = {listed[i].set.bck, listed[i].set.fore, listed[i].set.brd, listed[i].set.aux};
            for (int r = 0; r < 4; ++r) {
                int left = 0;
                int top = 0;
                int w = 0;
                sheet_swatch_box(x, y, tile_width, tile_height, r, &left, &top, &w);
                const std::string colour(reinterpret_cast<const char*>(TARGET_PALETTE[indices[r]]), 3);
                EXPECT_EQ(box(left, top, 1, 1), colour) << SHEET_ROLE_NAMES[r];
                EXPECT_EQ(box(left + w - 1, top + SHEET_SWATCH_HEIGHT - 1, 1, 1), colour) << SHEET_ROLE_NAMES[r];
                const std::string swatch = box(left, top, w, SHEET_SWATCH_HEIGHT);
                const std::string ink(reinterpret_cast<const char*>(sheet_ink_on(TARGET_PALETTE[indices[r]])), 3);
                size_t inked = 0;
                for (size_t at = 0; at < swatch.size(); at += 3) {
                    inked += swatch.compare(at, 3, ink) == 0 && ink != colour;
                }
                // The index's glyphs: a 1 has 10 set pixels of 2 x 2, a 10 more.
                EXPECT_GE(inked, size_t{40}) << SHEET_ROLE_NAMES[r] << " " << indices[r];
                const std::string role = SHEET_ROLE_NAMES[r];
                const int role_left = left + (w - text_width(role, SHEET_TEXT_SIZE)) / 2;
                EXPECT_TRUE(box(role_left, top + SHEET_SWATCH_HEIGHT + 4, text_width(role, SHEET_TEXT_SIZE),
                                SHEET_LINE_HEIGHT) == line(role, text_width(role, SHEET_TEXT_SIZE)))
                    << role;
            }
        }
    }
    // Written beside the outputs, all three or none; an existing sheet only with --force.
    write_file(dir / "kept.png", "kept");
    CommandResult run = screenpick({"--sheet", "kept.png", "scene.ppm"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "screenpick: --sheet kept.png already exists (--force replaces it)\nTry 'screenpick --help' for "
                       "more.\n");
    EXPECT_EQ(read_file(dir / "kept.png"), "kept");
    run = screenpick({"--sheet", "kept.png", "--force", "-o", "scene", "scene.ppm"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(read_file(dir / "kept.png"), "kept");
    EXPECT_TRUE(exists(dir / "scene.scr"));
}

}  // namespace
