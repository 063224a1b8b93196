// screenpick's parts called in-process: the options, the plan of outputs, the batch and
// its memory budget, the outputs written both or neither, and how names are shown.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "raster/shown_text.h"
#include "screenpick/batch.h"
#include "screenpick/jobs.h"
#include "screenpick/options.h"
#include "screenpick/outputs.h"
#include "screenpick/own_files.h"
#include "screenpick/photo_cost.h"
#include "screenpick/preview_mark.h"
#include "screenpick/sheet.h"
#include "screenpick/report.h"
#include "screen/palette.h"
#include "screen/screen_file.h"
#include "test_support.h"

namespace {

// Calls parse_options with arguments laid out as main receives them: the program name first and a
// null pointer after the last, which argc does not count. The pointers are taken after the
// insertion, since that may move the strings, and they stay valid because args is this function's
// own copy until it returns.
OptionsOutcome parse(std::vector<std::string> args, Options* options, std::string* error)
{
    args.insert(args.begin(), "screenpick");
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    return parse_options(static_cast<int>(args.size()), argv.data(), options, error);
}

// Each refusal, word for word as the man page gives them.
TEST(ScreenpickOptions, RefusesWhatCannotWorkInWholeLines)
{
    // "p" is a photo that need not exist, because these refusals come before any photo is read.
    // The counts follow from the rule for sets: of the 1820 ways to choose four of sixteen
    // indices, 70 have none below 8 and 448 have just one, which leaves the 1302 that --top and
    // --pick allow. With bck 10 and brd 0, fore can be 1 to 7 and aux 11 to 15, so 7 * 5 = 35 sets
    // fit and --pick 36 is one too many.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{}, "no photo given"},
        {{"--scale", "9", "p"}, "--scale takes a whole number from 1 to 8, not '9'"},
        {{"--scale", "2x", "p"}, "--scale takes a whole number from 1 to 8, not '2x'"},
        {{"--border", "321", "p"}, "--border takes a whole number from 0 to 320, not '321'"},
        {{"--top", "0", "p"}, "--top takes a whole number from 1 to 1302, not '0'"},
        {{"--pick", "1303", "p"}, "--pick takes a whole number from 1 to 1302, not '1303'"},
        {{"-j", "0", "p"}, "-j takes a whole number from 1 to 4096, not '0'"},
        {{"--with", "16", "p"}, "--with takes a whole number from 0 to 15, not '16'"},
        {{"--without", "1,,2", "p"}, "--without takes palette indices 0 to 15 separated by commas, not '1,,2'"},
        {{"--fit", "fill", "p"}, "--fit takes cover or contain, not 'fill'"},
        {{"--gravity", "up", "p"},
         "--gravity takes centre, north, south, east, west, north-east, north-west, south-east or south-west, not 'up'"},
        {{"--background", "red", "p"}, "--background takes a colour as #RRGGBB, not 'red'"},
        {{"--colour", "p"}, "unknown option '--colour'"},
        {{"-x", "p"}, "unknown option '-x'"},
        {{"p", "--top"}, "'--top' needs a value"},
        // A way forward: the nearest option, the option that takes no value, the shell's #.
        {{"--dihter", "atkinson", "p"}, "unknown option '--dihter'; did you mean --dither?"},
        {{"--sacle=2", "p"}, "unknown option '--sacle=2'; did you mean --scale?"},
        {{"--s", "2", "p"}, "ambiguous option '--s'; did you mean --scale, --sheet, --strength, --scan or --saturation?"},
        {{"--sca=2", "p"}, "ambiguous option '--sca=2'; did you mean --scale or --scan?"},
        // One rule for every number: digits, a minus sign only where the range goes below
        // zero, no blank and no plus sign.
        {{"--top", " 5", "p"}, "--top takes a whole number from 1 to 1302, not ' 5'"},
        {{"--top", "+5", "p"}, "--top takes a whole number from 1 to 1302, not '+5'"},
        {{"--border", "-0", "p"}, "--border takes a whole number from 0 to 320, not '-0'"},
        {{"--brightness", "+5", "p"}, "--brightness takes a whole number from -100 to 100, not '+5'"},
        {{"--brightness", "- 5", "p"}, "--brightness takes a whole number from -100 to 100, not '- 5'"},
        {{"--with", "1,+2", "p"}, "--with takes a whole number from 0 to 15, not '+2'"},
        {{"--gamma", "+1", "p"}, "--gamma takes a number from 0.25 to 4 with at most two decimals, not '+1'"},
        {{"--help=x"}, "--help takes no value, not 'x'"},
        {{"--forc=yes", "p"}, "--force takes no value, not 'yes'"},
        {{"--json=", "p"}, "--json takes no value, not ''"},
        {{"p", "--background"},
         "'--background' needs a value (in the shell an unquoted # starts a comment: quote the colour, '#RRGGBB', or "
         "leave out the #)"},
        // A role takes only the indices some set gives it, said before any photo is read.
        {{"--bck", "0", "p"},
         "--bck takes a palette index from 2 to 14, not '0': roles go up with the indices (brd 0 to 6, fore 1 to 7, "
         "bck 2 to 14, aux 3 to 15); --with 0 holds it in whichever role it can take"},
        {{"--fore", "8", "p"},
         "--fore takes a palette index from 1 to 7, not '8': roles go up with the indices (brd 0 to 6, fore 1 to 7, "
         "bck 2 to 14, aux 3 to 15); --with 8 holds it in whichever role it can take"},
        {{"--brd", "-1", "p"},
         "--brd takes a palette index from 0 to 6, not '-1': roles go up with the indices (brd 0 to 6, fore 1 to 7, "
         "bck 2 to 14, aux 3 to 15)"},
        {{"--with", "1,2,3,4,5", "p"},
         "no colour set the screen admits fits --with 1,2,3,4,5: a set has four different palette indices, at least "
         "two of them below 8, and its roles go up with them, brd < fore < bck < aux"},
        // An index both wanted and left out: the two filters that say so.
        {{"--with", "4", "--without", "4", "p"},
         "--with 4 and --without 4 contradict each other: palette index 4 is both wanted and left out"},
        {{"--with", "1,2", "--without", "3", "--without", "5,2", "p"},
         "--with 1,2 and --without 3 --without 5,2 contradict each other: palette index 2 is both wanted and left out"},
        {{"--without", "9,10", "--bck", "10", "p"},
         "--bck 10 and --without 9,10 contradict each other: palette index 10 is both wanted and left out"},
        {{"--pick", "36", "--bck", "10", "--brd", "0", "p"}, "--pick 36: only 35 colour sets fit --bck 10 --brd 0"},
        // The look's values, each refused before any photo is read.
        {{"--dither", "floyd", "p"},
         "--dither takes floyd-steinberg, jarvis, stucki, burkes, sierra, sierra-2, sierra-lite, atkinson, bayer-2, "
         "bayer-4, bayer-8, none or best, not 'floyd'; did you mean floyd-steinberg?"},
        {{"--dither", "Atkinsen", "p"},
         "--dither takes floyd-steinberg, jarvis, stucki, burkes, sierra, sierra-2, sierra-lite, atkinson, bayer-2, "
         "bayer-4, bayer-8, none or best, not 'Atkinsen'; did you mean atkinson?"},
        {{"--dither", "bayer", "p"},
         "--dither takes floyd-steinberg, jarvis, stucki, burkes, sierra, sierra-2, sierra-lite, atkinson, bayer-2, "
         "bayer-4, bayer-8, none or best, not 'bayer'; did you mean bayer-2, bayer-4 or bayer-8?"},
        {{"--judge", "sharp", "p"}, "--judge takes eye or dither, not 'sharp'"},
        {{"--judge", "dihter", "p"}, "--judge takes eye or dither, not 'dihter'; did you mean dither?"},
        // Renderers are weighed against each other by the eye, each at its defaults.
        {{"--dither", "best", "--judge", "dither", "p"},
         "--dither best ranks the renderers by the eye judge; under --judge dither each renderer's error is its own, "
         "not to be compared with another's"},
        {{"--scan", "left-to-right", "--dither", "best", "p"},
         "--dither best tries every renderer at its defaults; --scan goes with one renderer named by --dither"},
        {{"--dither", "best", "--strength", "50", "p"},
         "--dither best tries every renderer at its defaults; --strength goes with one renderer named by --dither"},
        {{"--strength", "120", "p"}, "--strength takes a whole number from 0 to 100, not '120'"},
        {{"--scan", "right-to-left", "p"}, "--scan takes serpentine or left-to-right, not 'right-to-left'"},
        {{"--brightness", "101", "p"}, "--brightness takes a whole number from -100 to 100, not '101'"},
        {{"--contrast", "-101", "p"}, "--contrast takes a whole number from -100 to 100, not '-101'"},
        {{"--saturation", "x", "p"}, "--saturation takes a whole number from -100 to 100, not 'x'"},
        {{"--gamma", "0", "p"}, "--gamma takes a number from 0.25 to 4 with at most two decimals, not '0'"},
        {{"--gamma", "4.01", "p"}, "--gamma takes a number from 0.25 to 4 with at most two decimals, not '4.01'"},
        {{"--gamma", "1.125", "p"}, "--gamma takes a number from 0.25 to 4 with at most two decimals, not '1.125'"},
        {{"--palette", "/nonexistent/palette.gpl", "p"},
         "--palette takes a file of sixteen colours (GIMP, JASC or RRGGBB lines): '/nonexistent/palette.gpl': no such "
         "file or folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // New options and a new error for each case, so a message left by an earlier one cannot
        // satisfy the check.
        Options options;
        std::string error;
        EXPECT_EQ(parse(c.args, &options, &error), OPTIONS_REFUSED);
        EXPECT_EQ(error, c.message);
    }
}

// Ties three things together: the ranges role_range returns, the words of the help text and the
// sets that exist. The ranges follow from four rising indices with at least two below 8. The
// second, fore, must then be 7 or less and brd at most 6, while bck needs two indices under it and
// one above, so 2 to 14.
TEST(ScreenpickOptions, RolesTakeTheRangesTheHelpNames)
{
    const std::string help = usage_text();
    const struct {
        Role role;
        const char* words;
        IndexRange range;
    } roles[] = {{ROLE_BRD, "the border (0 to 6)", {0, 6}},
                 {ROLE_FORE, "the foreground (1 to 7)", {1, 7}},
                 {ROLE_BCK, "the background (2 to 14)", {2, 14}},
                 {ROLE_AUX, "the auxiliary colour (3 to 15)", {3, 15}}};
    for (const auto& r : roles) {
        SCOPED_TRACE(r.words);
        EXPECT_EQ(role_range(r.role).low, r.range.low);
        EXPECT_EQ(role_range(r.role).high, r.range.high);
        EXPECT_NE(help.find(r.words), std::string::npos);
    }
    // Every index a role's range names is one some set holds there.
    Options options;
    std::string error;
    // The outermost indices together: the two lowest, 0 and 1, with the two highest, 14 and 15. It
    // is allowed because exactly two are below 8.
    EXPECT_EQ(parse({"--bck", "14", "--aux", "15", "--brd", "0", "--fore", "1", "p"}, &options, &error), OPTIONS_RUN)
        << error;
    // The filters keep the order in which they were typed, not the order of the roles.
    EXPECT_EQ(options.filter_words, "--bck 14 --aux 15 --brd 0 --fore 1");
    // Holding all four roles leaves a single set.
    EXPECT_EQ(options.settings.sets.size(), 1u);
}

TEST(ScreenpickOptions, APaletteThatIsNotOneIsRefusedWithItsLine)
{
    ScratchDir dir;
    std::string fifteen, broken = "JASC-PAL\n0100\n16\n";
    for (int i = 0; i < 15; ++i) {
        fifteen += "102030\n";
        broken += "1 2 3\n";
    }
    broken += "1 2 300\n";
    write_file(dir / "fifteen.hex", fifteen);
    write_file(dir / "broken.pal", broken);
    const struct {
        std::string file;
        std::string message;
    } cases[] = {
        {dir / "fifteen.hex", "holds 15 colours; a display palette has exactly 16"},
        {dir / "broken.pal", "line 19: expected a colour as red, green and blue, each 0 to 255"},
        {dir.path, "is a folder"},
        {"/dev/null", "not a regular file (a device, pipe or socket)"},
    };
    for (const auto& c : cases) {
        Options options;
        std::string error;
        EXPECT_EQ(parse({"--palette", c.file, "p"}, &options, &error), OPTIONS_REFUSED);
        // The start of the message is the same whatever is wrong; the file's name in quotes and
        // the particular reason follow it.
        EXPECT_EQ(error, "--palette takes a file of sixteen colours (GIMP, JASC or RRGGBB lines): '" + c.file + "': " +
                             c.message);
    }
    // One more line turns the refused fifteen into a palette that is accepted, which shows that
    // the count alone was at fault before.
    write_file(dir / "sixteen.hex", fifteen + "FFFFFF\n");
    Options options;
    std::string error;
    ASSERT_EQ(parse({"--palette", dir / "sixteen.hex", "p"}, &options, &error), OPTIONS_RUN) << error;
    // Entries keep the order of the file: the added FFFFFF is the last, entry 15, and entry 3 is
    // 102030, whose green is 0x20.
    EXPECT_EQ(options.settings.look.palette.rgb[15][0], 0xFF);
    EXPECT_EQ(options.settings.look.palette.rgb[3][1], 0x20);
    EXPECT_EQ(options.settings.look.palette_file, dir / "sixteen.hex");
}

// Reads back the fields that the options set. One Options object serves all the calls, so the
// later ones also show what a new command line does to values set by an earlier one.
TEST(ScreenpickOptions, EveryOptionTakesItsValue)
{
    Options options;
    std::string error;
    // Mixes the ways of writing an option: short and long names, a value as the next argument and
    // a value after an equals sign.
    ASSERT_EQ(parse({"-o", "out", "--scale", "3", "--border", "32", "-f", "-n", "-q", "--json", "--top", "5", "--pick",
                     "2", "--with", "1,9", "--without=3", "--fit", "contain", "--gravity", "north-west",
                     "--background", "#102030", "-j", "4", "a.jpg", "b.png"},
                    &options, &error),
              OPTIONS_RUN)
        << error;
    EXPECT_EQ(options.output, "out");
    EXPECT_EQ(options.settings.scale, 3);
    EXPECT_EQ(options.settings.border, 32);
    EXPECT_TRUE(options.settings.replace && options.settings.dry_run && options.quiet && options.json);
    EXPECT_EQ(options.top, 5);
    EXPECT_EQ(options.settings.pick, 2);
    // No option names this field. It comes out as 5 from --top 5 and --pick 2, enough sets to
    // serve both.
    EXPECT_EQ(options.settings.keep, 5);
    // The filters are bit masks with bit n for palette index n, so --with 1,9 gives 2 + 512 = 514
    // and --without 3 gives 8.
    EXPECT_EQ(options.filter.with, (1u << 1) | (1u << 9));
    EXPECT_EQ(options.filter.without, 1u << 3);
    EXPECT_EQ(options.settings.framing.fit, PREPARE_CONTAIN);
    EXPECT_EQ(options.settings.framing.gravity, PREPARE_NORTH_WEST);
    // Channels are stored red, green, blue, so entry 2 of #102030 is 0x30.
    EXPECT_EQ(options.settings.framing.background[2], 0x30);
    EXPECT_EQ(options.jobs, 4);
    EXPECT_EQ(options.photos, (std::vector<std::string>{"a.jpg", "b.png"}));
    // Takes several values at the ends of their ranges, where an off-by-one in a limit would show:
    // strength 0, brightness -100, contrast 100 and gamma 0.25.
    ASSERT_EQ(parse({"--dither", "bayer-8", "--strength", "0", "--scan", "left-to-right", "--brightness", "-100",
                     "--contrast", "100", "--saturation", "-7", "--gamma", "0.25", "a.jpg"},
                    &options, &error),
              OPTIONS_RUN)
        << error;
    EXPECT_EQ(options.settings.look.render.renderer, RENDER_BAYER_8);
    EXPECT_EQ(options.settings.look.render.strength, 0);
    EXPECT_EQ(options.settings.look.render.scan, SCAN_LEFT_TO_RIGHT);
    EXPECT_EQ(options.settings.look.adjust.brightness, -100);
    EXPECT_EQ(options.settings.look.adjust.contrast, 100);
    EXPECT_EQ(options.settings.look.adjust.saturation, -7);
    // Gamma is held as a whole number of hundredths, so 0.25 becomes 25. That fits the limit of
    // two decimals on the option.
    EXPECT_EQ(options.settings.look.adjust.gamma, 25);
    EXPECT_TRUE(options.settings.look.palette_file.empty());
    EXPECT_FALSE(options.settings.look.best_renderer);
    EXPECT_EQ(options.settings.judge, SCORE_JUDGE_EYE);
    ASSERT_EQ(parse({"--dither", "best", "a.jpg"}, &options, &error), OPTIONS_RUN) << error;
    EXPECT_TRUE(options.settings.look.best_renderer);
    // A repeated option takes its last value. This line also passes --judge dither, which is
    // refused together with --dither best, so the earlier "best" must be gone before the two are
    // checked against each other.
    ASSERT_EQ(parse({"--dither", "best", "--dither", "atkinson", "--judge", "dither", "a.jpg"}, &options, &error),
              OPTIONS_RUN)
        << error;
    EXPECT_FALSE(options.settings.look.best_renderer);
    EXPECT_EQ(options.settings.look.render.renderer, RENDER_ATKINSON);
    EXPECT_EQ(options.settings.judge, SCORE_JUDGE_DITHER);
    // Help wins even with a photo given, and the version below needs no photo at all.
    EXPECT_EQ(parse({"-h", "a.jpg"}, &options, &error), OPTIONS_HELP);
    EXPECT_EQ(parse({"--version"}, &options, &error), OPTIONS_VERSION);
}

class ScreenpickPlan : public testing::Test {
protected:
    ScratchDir dir;

    // Plans in the scratch folder, the names as a user there would type them.
    std::vector<Job> plan(JobRequest request, std::string* error)
    {
        // The working directory belongs to the whole process. It is put back before the jobs are
        // returned, so the callers' checks, which use full scratch names, run from where the test
        // program started.
        const auto here = std::filesystem::current_path();
        std::filesystem::current_path(dir.path);
        std::vector<Job> jobs = plan_jobs(request, error);
        std::filesystem::current_path(here);
        return jobs;
    }
};

// Where outputs go, and which photos are refused before any is read. An earlier run's
// outputs given among the photos are left alone and claim no name; a folder stands for
// the photos directly in it, in name order.
TEST_F(ScreenpickPlan, NamesOutputsAndRefusesWhatWouldClash)
{
    // The names are chosen to meet: a.jpg and a.png share their output names, b.png has both of
    // its outputs in place already, and done.jpg has just a screen file.
    for (const char* name : {"a.jpg", "a.png", "b.png", "b.scr", "b.screen.png", "old.screen.png", "done.jpg", "done.scr",
                             "photos/b.png", "photos/a.jpg", "photos/.hidden.jpg", "photos/a.scr",
                             "photos/a.screen.png", "photos/below/c.jpg"}) {
        // Makes photos and photos/below on the way. For a name without a folder the parent is the
        // scratch directory itself, and creating one that exists is no error.
        std::filesystem::create_directories((dir.path / name).parent_path());
        write_file(dir / name, "x");
    }
    std::filesystem::create_directories(dir.path / "out");
    std::filesystem::create_directories(dir.path / "empty");
    // A pipe with a photo's ending. Taking it for a photo would mean opening it, and that waits
    // until something writes to it.
    ASSERT_EQ(mkfifo((dir / "photos/pipe.jpg").c_str(), 0600), 0);
    // Decides by name alone, because the files above hold nothing but "x". The names must be
    // spelled as the plan passes them on, relative and with the folder in front, or the comparison
    // misses.
    const auto own = [](const std::string& photo) {
        return photo == "old.screen.png" || photo == "photos/a.screen.png" ? OWN_PREVIEW
               : photo == "done.scr" || photo == "photos/a.scr"            ? OWN_SCREEN
                                                                            : NOT_OWN;
    };
    // A request lists the photos, the output name, whether to replace, whether it is a dry run,
    // and the function that recognises own files; two cases add the palette file last. A job lists
    // the photo, its two outputs, the kind of own file if it is skipped, and the reason if it is
    // refused. A refused clash keeps its output names while a skipped file has none. Replacing
    // lifts the refusal for done.scr, which merely exists, but not the one for b.screen.png, which
    // is itself among the photos.
    const struct {
        const char* what;
        JobRequest request;
        std::vector<Job> jobs;
    } cases[] = {
        {"beside",
         {{"a.jpg", "old.screen.png", "missing.jpg"}, "", false, false, own},
         {{"a.jpg", "a.scr", "a.screen.png", NOT_OWN, ""},
          {"old.screen.png", "", "", OWN_PREVIEW, ""},
          {"missing.jpg", "missing.scr", "missing.screen.png", NOT_OWN, ""}}},
        {"into a folder, one name for two photos",
         {{"a.jpg", "a.png"}, "out", false, false, own},
         {{"a.jpg", "out/a.scr", "out/a.screen.png", NOT_OWN, ""},
          {"a.png", "out/a.scr", "out/a.screen.png", NOT_OWN, "its output out/a.scr is also that of a.jpg"}}},
        {"a photo's name",
         {{"b.png", "b.screen.png"}, "", true, false, own},
         {{"b.png", "b.scr", "b.screen.png", NOT_OWN, "its output b.screen.png would replace a photo (-o DIR writes elsewhere)"},
          {"b.screen.png", "b.screen.scr", "b.screen.screen.png", NOT_OWN, ""}}},
        {"existing, then forced, then only looked at",
         {{"done.jpg"}, "", false, false, own},
         {{"done.jpg", "done.scr", "done.screen.png", NOT_OWN, "done.scr already exists (--force replaces it)"}}},
        {"forced", {{"done.jpg"}, "", true, false, own}, {{"done.jpg", "done.scr", "done.screen.png", NOT_OWN, ""}}},
        {"dry run", {{"done.jpg"}, "", false, true, own}, {{"done.jpg", "done.scr", "done.screen.png", NOT_OWN, ""}}},
        // The screen file of the first run is no photo: it neither protects its name nor
        // takes the name of the photo it came from.
        {"run again with the screen file among the photos",
         {{"done.jpg", "done.scr"}, "", true, false, own},
         {{"done.jpg", "done.scr", "done.screen.png", NOT_OWN, ""}, {"done.scr", "", "", OWN_SCREEN, ""}}},
        {"run again into a folder, the screen file first",
         {{"done.scr", "done.jpg"}, "out", false, false, own},
         {{"done.scr", "", "", OWN_SCREEN, ""}, {"done.jpg", "out/done.scr", "out/done.screen.png", NOT_OWN, ""}}},
        {"named outputs", {{"a.jpg"}, "pic.scr", false, false, own}, {{"a.jpg", "pic.scr", "pic.screen.png", NOT_OWN, ""}}},
        {"named outputs, an earlier screen file beside the photo",
         {{"done.jpg", "done.scr"}, "pic", true, false, own},
         {{"done.jpg", "pic.scr", "pic.screen.png", NOT_OWN, ""}, {"done.scr", "", "", OWN_SCREEN, ""}}},
        {"standard input named", {{"-"}, "out/pic", false, false, own}, {{"-", "out/pic.scr", "out/pic.screen.png", NOT_OWN, ""}}},
        {"standard input in a folder", {{"-"}, "out/", false, false, own}, {{"-", "out/stdin.scr", "out/stdin.screen.png", NOT_OWN, ""}}},
        {"standard input looked at", {{"-"}, "", false, true, own}, {{"-", "stdin.scr", "stdin.screen.png", NOT_OWN, ""}}},
        // Neither what is hidden, below, no regular file, nor an earlier run's output.
        {"a folder", {{"photos/", "a.jpg"}, "out", false, false, own},
         {{"photos/a.jpg", "out/a.scr", "out/a.screen.png", NOT_OWN, ""},
          {"photos/b.png", "out/b.scr", "out/b.screen.png", NOT_OWN, ""},
          {"a.jpg", "out/a.scr", "out/a.screen.png", NOT_OWN, "its output out/a.scr is also that of photos/a.jpg"}}},
        {"a folder beside itself", {{"photos"}, "", true, false, own},
         {{"photos/a.jpg", "photos/a.scr", "photos/a.screen.png", NOT_OWN, ""},
          {"photos/b.png", "photos/b.scr", "photos/b.screen.png", NOT_OWN, ""}}},
        {"a folder with nothing to convert", {{"empty", "out/"}, "", false, false, own},
         {{"empty", "", "", NOT_OWN, "a folder with no photo in it"},
          {"out/", "", "", NOT_OWN, "a folder with no photo in it"}}},
        {"no folder by that name", {{"a.jpg/"}, "", false, false, own},
         {{"a.jpg/", "", "", NOT_OWN, "no such file or folder"}}},
        // The palette file is read as the photos are, and no more replaced than they are.
        {"the palette named as the outputs", {{"a.jpg"}, "done", true, false, own, "", "done.scr"},
         {{"a.jpg", "done.scr", "done.screen.png", NOT_OWN,
           "its output done.scr would replace the palette file (-o DIR writes elsewhere)"}}},
        {"the palette beside the photo, by another name", {{"b.png"}, "", true, false, own, "", "./b.scr"},
         {{"b.png", "b.scr", "b.screen.png", NOT_OWN,
           "its output b.scr would replace the palette file (-o DIR writes elsewhere)"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        const std::vector<Job> jobs = plan(c.request, &error);
        // A refusal that concerns one photo belongs to its job. The error is for requests that
        // cannot be planned at all, so it stays empty here.
        EXPECT_EQ(error, "");
        // Stops the test on a mismatch, since the loop below indexes both lists by the same
        // number.
        ASSERT_EQ(jobs.size(), c.jobs.size());
        for (size_t i = 0; i < jobs.size(); ++i) {
            EXPECT_EQ(jobs[i].photo, c.jobs[i].photo);
            EXPECT_EQ(jobs[i].screen, c.jobs[i].screen);
            EXPECT_EQ(jobs[i].preview, c.jobs[i].preview);
            EXPECT_EQ(jobs[i].skip, c.jobs[i].skip);
            EXPECT_EQ(jobs[i].refusal, c.jobs[i].refusal);
        }
    }
}

// Here the request as a whole is refused: no jobs come back, not even for photos that would have
// been fine, and the error says why.
TEST_F(ScreenpickPlan, RefusesAnOutputNameItCannotTake)
{
    // Two photos in the folder, so that naming just the folder with -o pic still means more than
    // one photo for one name.
    std::filesystem::create_directories(dir.path / "photos");
    write_file(dir / "photos/a.jpg", "x");
    write_file(dir / "photos/b.jpg", "x");
    const struct {
        JobRequest request;
        const char* error;
    } cases[] = {
        {{{"a.jpg", "b.jpg"}, "pic", false, false, nullptr}, "-o pic: no such folder (a name for the outputs takes one photo)"},
        {{{"a.jpg"}, "nowhere/", false, false, nullptr}, "-o nowhere/: no such folder"},
        {{{"a.jpg", "-"}, "", false, false, nullptr}, "-: standard input needs -o NAME or -o DIR to name its outputs"},
        {{{"photos"}, "pic", false, false, nullptr}, "-o pic: no such folder (a name for the outputs takes one photo)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        std::string error;
        // a.jpg and b.jpg do not exist at the top of the scratch folder, yet the error is about
        // -o, so the output name is judged without regard to them.
        EXPECT_TRUE(plan(c.request, &error).empty());
        EXPECT_EQ(error, c.error);
    }
}

// However many workers, the photos in flight never take more than the budget together,
// and one dearer than the whole budget still runs, alone.
TEST(ScreenpickBatch, PhotosWaitForRoomInTheBudget)
{
    // With a budget of 1000, two photos of 400 fit together but a third would make 1200. The photo
    // of 1500 fits with nothing, and the cheap ones of 100 right after it would slip in beside it
    // if the batch did not hold them back.
    const std::vector<uint64_t> costs = {400, 400, 400, 1500, 100, 100, 700, 400, 400, 400, 400, 400};
    // Shared by up to eight workers, hence atomic: the cost running now, the highest sum seen, how
    // often the dear photo found company, and the signal from photo 1 to photo 0.
    std::atomic<uint64_t> in_flight{0};
    std::atomic<uint64_t> most{0};
    std::atomic<int> alone_with_others{0};
    std::atomic<bool> second_started{false};
    BatchSettings settings;
    settings.count = costs.size();
    settings.workers = 8;
    settings.budget = 1000;
    // Capturing starts before any worker does and ends after run_batch has returned, so the whole
    // report is caught.
    testing::internal::CaptureStdout();
    const bool ok = run_batch(
        settings, [&](size_t i) { return costs[i]; },
        [&](size_t i) {
            // The atomic addition returns the new sum in one step, so two photos starting at once
            // cannot both read a sum without the other.
            const uint64_t now = in_flight += costs[i];
            // The dear photo must find no cost but its own when it starts. One that joins it later
            // is caught by the peak instead, as its sum would be above 1500.
            if (costs[i] > settings.budget && now != costs[i]) {
                ++alone_with_others;
            }
            // The dear photo is kept out of the peak, or its 1500 would break the check against
            // the budget.
            if (costs[i] <= settings.budget) {
                uint64_t seen = most;
                // Raises the peak without a lock. When another worker changes it first, the failed
                // exchange loads the newer value into seen, and the loop ends once that is at
                // least as high as now.
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
            }
            // The first two fit together: the first waits for the second to start, a
            // while at most, so that the two are certainly in flight at once.
            if (i == 1) {
                second_started = true;
            }
            // The wait is bounded at 5000 steps of a millisecond. A batch that ran its photos one
            // by one would then fail the check on the peak rather than hang.
            for (int wait = 0; i == 0 && !second_started && wait < 5000; ++wait) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // Taken off before the function returns. Only then can the batch reuse the room, so a
            // photo started in its place does not count this one as well.
            in_flight -= costs[i];
            // Photo 5 reports failure. That must turn the result of the batch to false without
            // stopping the photos after it.
            return Outcome{i != 5, std::to_string(i) + "\n", ""};
        });
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(ok);
    EXPECT_LE(most.load(), settings.budget);
    // 800 is photos 0 and 1 together, 400 each, which the wait above brings about.
    EXPECT_GE(most.load(), 800u);  // photos did run side by side
    EXPECT_EQ(alone_with_others.load(), 0);
    // The reports come out in the order of the photos, although they finish in another, and the
    // failed photo has its line too.
    EXPECT_EQ(out, "0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n");
}

// The estimate read from a header: a picture decoded in one piece costs its samples.
TEST(ScreenpickBatch, CostComesFromTheHeader)
{
    auto png = [](uint32_t width, uint32_t height, uint8_t colour, uint8_t interlace) {
        // The lengths are given because the text holds zero bytes, at which a plain C string would
        // end. After the 8 bytes of signature come the chunk's length, 13, and its type.
        std::string b = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0\x0dIHDR", 8);
        for (uint32_t v : {width, height}) {
            // PNG stores numbers with the highest byte first: 7000 is 0x1B58 and becomes 00 00 1B
            // 58.
            for (int s = 24; s >= 0; s -= 8) {
                b += static_cast<char>(v >> s);
            }
        }
        // A bit depth of 8, the colour type (6 is RGBA, 0 is grey), the compression and filter
        // methods, and the interlace flag.
        b += std::string{'\x08', static_cast<char>(colour), '\0', '\0', static_cast<char>(interlace)};
        return b + "CRC!";
    };
    // The bytes point into the string without copying it, which is enough as they are used within
    // this one call.
    auto cost = [](const std::string& b) {
        PhotoBytes bytes;
        bytes.data = reinterpret_cast<const uint8_t*>(b.data());
        bytes.size = b.size();
        return photo_cost_of_bytes(bytes);
    };
    // A picture of one pixel that is not interlaced costs 2 above the fixed part, so taking 2 off
    // leaves the part that does not depend on size. The checks below can then be written per
    // pixel.
    const uint64_t base = cost(png(1, 1, 6, 0)) - 2;
    const uint64_t pixels = 7000ull * 7000;
    EXPECT_EQ(cost(png(7000, 7000, 6, 0)), base + 2 * pixels);
    EXPECT_EQ(cost(png(7000, 7000, 6, 1)), base + 6 * pixels);  // interlaced RGBA: every sample held
    // One grey sample a pixel is held besides the usual 2, so 3 in place of the 6 for RGBA.
    EXPECT_EQ(cost(png(7000, 7000, 0, 1)), base + 3 * pixels);
    // A progressive JPEG keeps its coefficients.
    const std::string jpeg = std::string("\xFF\xD8\xFF\xE0\0\x04zz\xFF\xC2\0\x11\x08", 13) +
                             std::string("\x0F\xA0\x1F\x40\x03", 5) + std::string(12, '\0');
    // The frame header FF C2 marks a progressive JPEG and gives the height first: 0x0FA0 is 4000
    // and 0x1F40 is 8000. At 2 + 9 a pixel, its 32 million pixels cost 352 million above the base.
    EXPECT_EQ(cost(jpeg), base + (2 + 9) * (4000ull * 8000));
    // A GIF or WebP frame is decoded whole as RGBA; a Netpbm picture streams.
    EXPECT_EQ(cost(std::string("GIF89a\x58\x1B\x58\x1B", 10)), base + (2 + 4) * pixels);
    // The size stands in the header as text here, and the cost per pixel is that of a PNG without
    // interlacing.
    EXPECT_EQ(cost("P6\n7000 7000\n255\n"), base + 2 * pixels);
    // What is not read costs the most a photo within the ceiling may, and a claim past
    // the ceiling no more than that.
    EXPECT_EQ(cost("II*\0 a TIFF"), cost(png(100000, 100000, 6, 1)));
    // Being unread must not be cheap: it costs more than an interlaced picture of 49 million
    // pixels. Staying under half the budget still lets two such photos run at once.
    EXPECT_GT(cost("II*\0 a TIFF"), cost(png(7000, 7000, 6, 1)));
    EXPECT_LT(cost("II*\0 a TIFF"), PICK_MEMORY_BUDGET / 2);
}

// Both outputs or neither: when the second cannot be put in place, the first is as it was.
TEST(ScreenpickOutputs, BothOrNeither)
{
    ScratchDir dir;
    const std::string screen = dir / "pic.scr";
    const std::string preview = dir / "pic.screen.png";
    const std::string a = "new screen";
    const std::string b = "new preview";
    // The entries refer to the texts above by pointer and size, so those must live until the last
    // write. The screen file comes first, which makes the preview the second file that fails.
    const OutputFile files[] = {{screen, reinterpret_cast<const uint8_t*>(a.data()), a.size()},
                                {preview, reinterpret_cast<const uint8_t*>(b.data()), b.size()}};
    // Without replace the folder counts as a name already taken; with replace it gets as far as
    // the final move and fails there. The two paths give different messages but must leave the
    // same state.
    for (bool replace : {false, true}) {
        SCOPED_TRACE(replace);
        // A folder at the preview's name: it cannot be replaced.
        std::filesystem::create_directories(preview);
        if (replace) {
            write_file(screen, "old screen");
        }
        EXPECT_EQ(write_outputs(files, 2, replace),
                  replace ? "cannot write " + preview + ": cannot move the finished file into place"
                          : preview + " already exists (--force replaces it)");
        // A missing file reads as empty text, so the check for existence after it is needed to
        // tell "never written" from "written empty".
        EXPECT_EQ(read_file(screen), replace ? "old screen" : "");
        EXPECT_EQ(exists(screen), replace);
        // Neither path may leave a temporary file behind.
        EXPECT_EQ(files_in(dir), replace ? (std::vector<std::string>{"pic.scr", "pic.screen.png"})
                                         : std::vector<std::string>{"pic.screen.png"});
        // Clears the way for the next round and, after the last, for the write that succeeds.
        std::filesystem::remove(preview);
    }
    // The old screen from the second round is still there, so this replaces one file and creates
    // the other in a single call.
    EXPECT_EQ(write_outputs(files, 2, true), "");
    EXPECT_EQ(read_file(screen), a);
    EXPECT_EQ(read_file(preview), b);
    // A name taken since the plan was made, even by a link to nothing, is never replaced.
    std::filesystem::remove(preview);
    // A test that follows links would find nothing at this name and call it free. The write has to
    // look at the name itself to refuse it.
    std::filesystem::create_symlink("nowhere", preview);
    write_file(screen, "old screen");
    std::filesystem::remove(screen);
    EXPECT_EQ(write_outputs(files, 2, false), preview + " already exists (--force replaces it)");
    EXPECT_FALSE(exists(screen));
    EXPECT_TRUE(std::filesystem::is_symlink(preview));
    // The link points to "nowhere" in the same folder, so a write that followed it would add a
    // second file to this list.
    EXPECT_EQ(files_in(dir), std::vector<std::string>{"pic.screen.png"});
}

TEST(ScreenpickReport, NamesAreShownNotObeyed)
{
    // Control bytes appear as a backslash, x and two hex digits, while whole UTF-8 letters pass
    // unchanged. In the last case C0, AF and E2 are no controls and stay as they are, but 82 lies
    // between 80 and 9F and is escaped. Some literals are split in two because the hex escape
    // would otherwise swallow the 2 that follows it.
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"plain caf\xC3\xA9.jpg", "plain caf\xC3\xA9.jpg"},
        {"\x1b[31mred.jpg", "\\x1b[31mred.jpg"},
        {"line\nbreak\r.jpg", "line\\x0abreak\\x0d.jpg"},
        {"del\x7f.jpg", "del\\x7f.jpg"},
        {"csi\xC2\x9b" "2J.jpg", "csi\\xc2\\x9b2J.jpg"},
        {"latin1 \xE9t\xE9.jpg", "latin1 \xE9t\xE9.jpg"},
        // C1 controls as lone bytes, which a terminal of an 8-bit character set obeys, but not
        // the same bytes inside a letter (the euro sign is E2 82 AC).
        {"csi\x9b" "2J and \x80.jpg", "csi\\x9b2J and \\x80.jpg"},
        {"\xE2\x82\xAC 5.jpg", "\xE2\x82\xAC 5.jpg"},
        // Marks that reorder what follows: "photo\u202Egpj.exe" would read as photoexe.jpg.
        {"photo\xE2\x80\xAEgpj.exe", "photo\\xe2\\x80\\xaegpj.exe"},
        {"isolate\xE2\x81\xA6x.jpg", "isolate\\xe2\\x81\\xa6x.jpg"},
        // Broken sequences are bytes: an overlong slash, a cut-short euro sign.
        {"\xC0\xAF \xE2\x82.jpg", "\xC0\xAF \xE2\\x82.jpg"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown_text(c.text), c.shown);
    }
    EXPECT_EQ(report_json_failure("\x1b.jpg", "the file is empty"), "{\"file\":\"\\u001b.jpg\",\"error\":\"the file is empty\"}\n");
}

// Follows the mark through its life: absent, added, cut short and altered by one bit.
TEST(ScreenpickReport, OnlyTheMarkMakesAPreview)
{
    const char start[] = "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR";
    // The signature is 8 bytes and the header chunk 25: length 4, type 4, data 13 and checksum 4.
    // The 12 zero bytes after these 33 leave room for one chunk without data.
    std::vector<uint8_t> png(33 + 12, 0);
    // Copies 16 bytes, the signature with the chunk's length and type, and so leaves out the zero
    // that ends the literal.
    std::copy(start, start + 16, png.begin());
    EXPECT_FALSE(has_preview_mark(png.data(), png.size()));
    // Takes the vector by pointer because adding the mark makes it longer. The checks after it are
    // worthless if this fails, hence the assertion.
    ASSERT_TRUE(add_preview_mark(&png));
    EXPECT_TRUE(has_preview_mark(png.data(), png.size()));
    // Forty bytes end seven bytes after the header chunk, too early for a whole mark. The answer
    // must come from the size passed in, though the vector holds more.
    EXPECT_FALSE(has_preview_mark(png.data(), 40));
    png[40] ^= 1;  // a chunk that only looks like it
    EXPECT_FALSE(has_preview_mark(png.data(), png.size()));
    std::vector<uint8_t> not_png(64, 'x');
    // The mark has its place inside a PNG, so other data is refused.
    EXPECT_FALSE(add_preview_mark(&not_png));
}

// An earlier run's screen file is known by its name, its size and a set the screen admits
// in its colour bytes; anything short of all three is tried as a photo.
TEST(ScreenpickReport, AScreenFileIsKnownByNameSizeAndSet)
{
    ScratchDir dir;
    RasterPtr index(raster_create(SCREEN_WIDTH, SCREEN_HEIGHT, RASTER_GREY));
    // The string gets its full size first, since pack_screen writes straight into it. The cases
    // turn on the colour bytes and the length, so one index raster serves all of them.
    const auto screen = [&](const PaletteSet& set) {
        std::string bytes(SCREEN_FILE_SIZE, '\0');
        pack_screen(index.get(), set, reinterpret_cast<uint8_t*>(bytes.data()));
        return bytes;
    };
    const std::string good = screen(palette_sets()[700]);
    std::string no_bit = good;
    // ~8 clears bit 3 and keeps the other bits, so the colours themselves are still those of the
    // good screen.
    no_bit[1] = static_cast<char>(no_bit[1] & ~8);
    // Each refused case departs from the good one in a single respect: the name's ending, a byte
    // too many, a byte too few, the missing bit, or roles out of order. The last uses four
    // different indices, all below 8, so the order alone rules it out.
    const struct {
        const char* name;
        std::string bytes;
        OwnFile kind;
    } cases[] = {
        {"a.scr", good, OWN_SCREEN},
        {"a.dat", good, NOT_OWN},
        {"long.scr", good + "x", NOT_OWN},
        {"short.scr", good.substr(1), NOT_OWN},
        {"bit.scr", no_bit, NOT_OWN},
        {"order.scr", screen(PaletteSet{1, 2, 3, 4}), NOT_OWN},  // brd 3 above fore 2
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / c.name, c.bytes);
        EXPECT_EQ(own_file(dir / c.name), c.kind);
    }
    // Opening a pipe to read waits for a writer, and here none comes. A check that opened it would
    // hang the test, so the kind of file has to be looked at first.
    ASSERT_EQ(mkfifo((dir / "pipe.scr").c_str(), 0600), 0);  // never opened: no waiting on it
    EXPECT_EQ(own_file(dir / "pipe.scr"), NOT_OWN);
    // A name with no file behind it is simply not an own file, and no error is raised.
    EXPECT_EQ(own_file(dir / "missing.scr"), NOT_OWN);
}

// Any PNG can carry the mark: an earlier run's preview is also NAME.screen.png, of a
// preview's size ((320 + 2 border) x (200 + 2 border), times the scale), beside its
// screen file NAME.scr. Anything short of all four is a photo.
TEST(ScreenpickReport, APreviewIsKnownByNameMarkSizeAndScreenFile)
{
    ScratchDir dir;
    RasterPtr index(raster_create(SCREEN_WIDTH, SCREEN_HEIGHT, RASTER_GREY));
    std::string screen(SCREEN_FILE_SIZE, '\0');
    // Any set from the list will do, as it only has to be one the screen admits.
    pack_screen(index.get(), palette_sets()[9], reinterpret_cast<uint8_t*>(screen.data()));
    // Builds no more than the header that the check reads: the width at byte 16 and the height at
    // byte 20, then room for one small chunk. There is no image data.
    const auto png = [](uint32_t width, uint32_t height, bool marked) {
        std::vector<uint8_t> bytes(33 + 12, 0);
        const char start[] = "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR";
        std::copy(start, start + 16, bytes.begin());
        for (int i = 0; i < 4; ++i) {
            // Highest byte first: a width of 960 is 0x03C0 and is stored as 00 00 03 C0.
            bytes[16 + i] = static_cast<uint8_t>(width >> (24 - 8 * i));
            bytes[20 + i] = static_cast<uint8_t>(height >> (24 - 8 * i));
        }
        if (marked) {
            EXPECT_TRUE(add_preview_mark(&bytes));
        }
        return std::string(bytes.begin(), bytes.end());
    };
    // In a preview the width exceeds the height by 120 times the scale. For 4000 x 3000 the
    // difference is 1000, no multiple of 120, and for 321 x 200 it is 121. For 321 x 201 it is
    // 120, so scale 1, but the border would be half a pixel. The framed case is (320 + 16) * 2 =
    // 672 by 432, and the widest, with border 320 at scale 8, is 7680 by 6720. A sheet is
    // recognised with no screen file beside it.
    const struct {
        const char* base;
        std::string bytes;
        bool with_screen;
        OwnFile kind;
    } cases[] = {
        {"plain", png(320, 200, true), true, OWN_PREVIEW},
        {"scaled", png(960, 600, true), true, OWN_PREVIEW},
        {"framed", png((320 + 2 * 8) * 2, (200 + 2 * 8) * 2, true), true, OWN_PREVIEW},
        {"widest", png((320 + 2 * 320) * 8, (200 + 2 * 320) * 8, true), true, OWN_PREVIEW},
        {"unmarked", png(320, 200, false), true, NOT_OWN},
        {"photo-sized", png(4000, 3000, true), true, NOT_OWN},
        {"one-off", png(321, 200, true), true, NOT_OWN},
        {"odd-border", png(320 + 1, 200 + 1, true), true, NOT_OWN},
        {"alone", png(320, 200, true), false, NOT_OWN},
        // A sheet: four tiles of 336 x 216 a row, two rows, each tile labelled.
        {"sheet", png(SHEET_MARGIN + 4 * (336 + SHEET_MARGIN), SHEET_MARGIN + 2 * (216 + SHEET_LABEL_HEIGHT + SHEET_MARGIN),
                      true),
         false, OWN_PREVIEW},
        {"half-row-sheet",
         png(SHEET_MARGIN + 2 * (336 + SHEET_MARGIN), SHEET_MARGIN + 2 * (216 + SHEET_LABEL_HEIGHT + SHEET_MARGIN), true),
         false, NOT_OWN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        // Every case has a base name of its own, so the screen file written for one cannot vouch
        // for another.
        const std::string base = dir / c.base;
        write_file(base + ".screen.png", c.bytes);
        if (c.with_screen) {
            write_file(base + ".scr", screen);
        }
        EXPECT_EQ(own_file(base + ".screen.png"), c.kind);
    }
    // The name too: a marked preview's bytes under a photo's name, its screen file beside.
    write_file(dir / "holiday.png", png(320, 200, true));
    // The screen file shares the base name and the picture has the mark and the size of a preview,
    // so the missing .screen in its name is all that makes it a photo.
    write_file(dir / "holiday.scr", screen);
    EXPECT_EQ(own_file(dir / "holiday.png"), NOT_OWN);
}

}  // namespace
