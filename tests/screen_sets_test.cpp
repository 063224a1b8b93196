// The search engine's entries for the screen's own sets: the filter, scoring and ranking
// by position in palette_sets(), and the rendering of a chosen set.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "test_support.h"
#include "dither/dither.h"
#include "raster/raster.h"
#include "screen/palette.h"
#include "screen/screen_file.h"
#include "search/render_set.h"
#include "search/screen_sets.h"

namespace {

// Sets one bit per colour index, so bits({0, 1, 2, 3}) gives 15. Naming an index twice changes
// nothing, since the bits are ORed. Indices must lie in 0 to 15: the mask is built in a wider
// unsigned, and a higher bit would be lost in the cast to 16 bits.
uint16_t bits(std::initializer_list<int> indices)
{
    unsigned mask = 0;
    for (int i : indices) {
        mask |= 1u << i;
    }
    return static_cast<uint16_t>(mask);
}

// The plain ditherer's total for a screen set, through the palette raster it is given.
double plain_total(const Raster* picture, const PaletteSet& set)
{
    RasterPtr palette(raster_create(4, 1, RASTER_RGB));
    RasterPtr index(raster_create(picture->width, picture->height, RASTER_GREY));
    RasterPtr preview(raster_create(picture->width, picture->height, RASTER_RGB));
    load_palette_raster(palette.get(), set);
    return dither_to_palette(picture, palette.get(), index.get(), preview.get());
}

// The generator starts afresh from the seed on each call, so a test sees the same picture on every
// run. The lambda captures it by reference, so each sample asked for moves the one generator on by
// a byte.
RasterPtr noise(uint32_t width, uint32_t height, uint32_t seed)
{
    Lcg lcg{seed};
    return make_rgb(width, height, [&](uint32_t, uint32_t, int) { return lcg.next_byte(); });
}

TEST(ScreenSets, AFilterAdmitsTheSetsThatHoldItsColoursInItsRoles)
{
    const struct {
        const char* what;
        SetFilter filter;
        size_t count;
    } cases[] = {
        {"nothing asked", {}, PALETTE_SET_COUNT},
        {"colours 0 to 3: one set, its roles in ascending order", {.with = bits({0, 1, 2, 3})}, 1},
        {"every colour but 0 to 3 left out", {.without = static_cast<uint16_t>(~bits({0, 1, 2, 3}))}, 1},
        {"five colours", {.with = bits({0, 1, 2, 3, 4})}, 0},
        {"a colour both wanted and left out", {.with = bits({6}), .without = bits({6})}, 0},
        {"one index in two roles", {.bck = 3, .brd = 3}, 0},
        {"a border from the upper eight", {.brd = 8}, 0},
        {"every role given", {.bck = 2, .fore = 1, .brd = 0, .aux = 3}, 1},
    };
    for (const auto& c : cases) {
        // The positions come back in ascending order without repeats, which the loop below checks
        // by comparing neighbours. The i == 0 test must come first there, or the first entry would
        // be compared with one before the start of the vector.
        const std::vector<int> admitted = admitted_sets(c.filter);
        EXPECT_EQ(admitted.size(), c.count) << c.what;
        for (size_t i = 0; i < admitted.size(); ++i) {
            EXPECT_TRUE(i == 0 || admitted[i - 1] < admitted[i]) << c.what << ": not in visiting order";
        }
        // The three cases that admit one set reach it by different routes (colours wanted, colours
        // left out, all roles named) and must agree on it: background 2, foreground 1, border 0,
        // auxiliary 3. The size is tested again because a failed EXPECT_EQ does not stop the test,
        // and admitted[0] needs an entry.
        if (c.count == 1 && admitted.size() == 1) {
            const PaletteSet& set = palette_sets()[size_t(admitted[0])];
            EXPECT_EQ((std::vector<int>{set.bck, set.fore, set.brd, set.aux}), (std::vector<int>{2, 1, 0, 3})) << c.what;
        }
    }
}

TEST(ScreenSets, ScoredByPositionEachTotalIsThePlainDitherersForThatSet)
{
    const RasterPtr picture = noise(11, 7, 5);
    // Not in ascending order: the list given is the visiting order.
    const std::vector<int> positions = {1301, 0, 700, 35, 36};
    // Starting at -1 makes a slot that scoring skipped stand out from a real total.
    std::vector<double> totals(positions.size(), -1.0);
    ASSERT_EQ(score_screen_sets(picture.get(), positions.data(), int(positions.size()), ScoreOptions{.keep = 0},
                                totals.data()),
              SCORE_OK);
    for (size_t i = 0; i < positions.size(); ++i) {
        // Equality is exact, with no tolerance, so the search engine must reach the same double as
        // the plain ditherer. Total i belongs to positions[i], whatever order the positions are
        // listed in.
        EXPECT_EQ(totals[i], plain_total(picture.get(), palette_sets()[size_t(positions[i])])) << positions[i];
    }
    // The two values just outside the valid range, one on either side.
    for (int wrong : {-1, PALETTE_SET_COUNT}) {
        // A valid position comes first, so a check made only on reaching each entry would already
        // have written a total for position 0. The untouched -1 below shows that the whole list is
        // checked before anything is scored.
        const int listed[] = {0, wrong};
        double untouched[2] = {-1.0, -1.0};
        EXPECT_EQ(score_screen_sets(picture.get(), listed, 2, ScoreOptions{}, untouched), SCORE_BAD_ARGUMENT) << wrong;
        EXPECT_EQ(untouched[0], -1.0) << wrong;
    }
}

// A palette file may repeat colours: sets whose colours are the same, slot for slot, are
// scored once. Against the plain path (score_sets over every set's colours), on pictures
// of ties and of colours halfway between entries, each position's total is the same to the
// bit and the ranking (ties in visiting order) lists every set as scoring each would.
TEST(ScreenSets, SetsOfTheSameColoursAreScoredOnceAndRankAsEach)
{
    const auto grey = [](int level) {
        const auto l = static_cast<uint8_t>(level);
        return std::array<uint8_t, 3>{l, l, l};
    };
    // Builds a whole display palette by asking the given function for the RGB of each colour index
    // in turn.
    const auto palette_of = [](const std::function<std::array<uint8_t, 3>(int)>& colour) {
        DisplayPalette palette{};
        for (int i = 0; i < DISPLAY_COLOURS; ++i) {
            const std::array<uint8_t, 3> rgb = colour(i);
            std::copy(rgb.begin(), rgb.end(), palette.rgb[i]);
        }
        return palette;
    };
    DisplayPalette built_in_pair = target_display_palette();
    // Colour 11 takes the RGB of colour 3, so two sets that differ only in holding 3 or 11 in the
    // same slot now have the same colours.
    std::copy(built_in_pair.rgb[3], built_in_pair.rgb[3] + 3, built_in_pair.rgb[11]);
    const struct {
        const char* name;
        DisplayPalette palette;
        // A value of -1 skips the check of the count. Sets are compared slot by slot, so two
        // colours over four slots give up to 2 * 2 * 2 * 2 = 16 different sets.
        int distinct;  // sets of different colours
    } palettes[] = {
        {"one grey", palette_of([&](int) { return grey(128); }), 1},
        // Which of the two each slot holds: every one of the 16 patterns.
        {"black and white", palette_of([&](int i) { return grey(i % 2 * 255); }), 16},
        {"three colours",
         palette_of([](int i) { return std::array<uint8_t, 3>{uint8_t(i % 3 * 120), 40, uint8_t(200 - i % 3 * 90)}; }),
         -1},
        {"the built-in with one colour twice", built_in_pair, -1},
        {"the built-in", target_display_palette(), PALETTE_SET_COUNT},
    };
    // Small pictures: every set of every palette is scored several times over.
    const RasterPtr pictures[] = {
        noise(40, 25, 31),
        make_rgb(40, 25, [](uint32_t, uint32_t, int) { return 128; }),  // the grey itself: ties everywhere
        make_rgb(40, 25, [](uint32_t x, uint32_t y, int) { return (x + y) % 2 == 0 ? 127 : 128; }),  // halfway
    };
    // An empty filter admits every set in ascending order, so entry i is position i. The ranking
    // checks below rely on this: rank_sets is given only colours and names a set by its index in
    // that list, while rank_screen_sets names it by its place among all sets.
    const std::vector<int> every = admitted_sets(SetFilter{});
    for (const auto& p : palettes) {
        SCOPED_TRACE(p.name);
        std::vector<SetColours> colours;
        for (int position : every) {
            colours.push_back(set_colours(palette_sets()[size_t(position)], &p.palette));
        }
        std::vector<int> distinct_of(every.size());
        // Sized for the worst case, in which no two sets share their colours. Only the first
        // entries, as many as the returned count, are expected to be in use.
        std::vector<SetColours> distinct(every.size());
        const int found =
            distinct_set_colours(colours.data(), int(colours.size()), distinct_of.data(), distinct.data());
        if (p.distinct > 0) {
            EXPECT_EQ(found, p.distinct);
        }
        for (size_t i = 0; i < every.size(); ++i) {
            // Following distinct_of from any set must lead to its own colours, byte for byte and
            // in the same slots. A wrong link here would give the set another set's total.
            ASSERT_EQ(std::memcmp(distinct[size_t(distinct_of[i])].rgb, colours[i].rgb, sizeof colours[i].rgb), 0);
        }
        for (const Renderer renderer : {RENDER_FLOYD_STEINBERG, RENDER_JARVIS, RENDER_BAYER_4}) {
            for (const RasterPtr& picture : pictures) {
                ScoreOptions options{.keep = 0};
                options.threads = 4;
                options.palette = &p.palette;
                options.render.renderer = renderer;
                std::vector<double> plain(every.size()), once(every.size());
                ASSERT_EQ(score_sets(picture.get(), colours.data(), int(colours.size()), options, plain.data()),
                          SCORE_OK);
                int told = 0;
                // A lambda without captures converts to a plain function pointer, so the counter
                // travels through the context. Each call must report one more than the last (1, 2,
                // 3 and so on), even with four threads, and the counter is not atomic, so calls
                // must not overlap.
                options.progress = [](void* context, int done) { EXPECT_EQ(done, ++*static_cast<int*>(context)); };
                options.progress_context = &told;
                ASSERT_EQ(score_screen_sets(picture.get(), every.data(), int(every.size()), options, once.data()),
                          SCORE_OK);
                // Progress counts the positions asked for, not the distinct colours scored: even
                // the palette of one grey must report up to the full number of sets.
                EXPECT_EQ(told, int(every.size()));
                // Comparing bytes is stricter than comparing doubles, as it also tells 0.0 from
                // -0.0.
                EXPECT_EQ(std::memcmp(plain.data(), once.data(), plain.size() * sizeof plain[0]), 0) << renderer;
                for (const int keep : {1, 10}) {
                    options.keep = keep;
                    // The counter already stands at the full count, so progress from the ranking
                    // calls, starting again at 1, would fail the check in the callback.
                    options.progress = nullptr;
                    ScoreRanking want;
                    ASSERT_EQ(rank_sets(picture.get(), colours.data(), int(colours.size()), options, &want), SCORE_OK);
                    ScreenRanking got;
                    ASSERT_EQ(rank_screen_sets(picture.get(), every, options, &got), SCORE_OK);
                    // The sizes are asserted before the loops, which index both rankings by the
                    // length of the expected one.
                    ASSERT_EQ(got.best.size(), want.best.size());
                    ASSERT_EQ(got.improvements.size(), want.improvements.size());
                    for (size_t i = 0; i < want.best.size(); ++i) {
                        EXPECT_EQ(got.best[i].position, want.best[i].position);
                        EXPECT_EQ(got.best[i].total, want.best[i].total);
                    }
                    for (size_t i = 0; i < want.improvements.size(); ++i) {
                        EXPECT_EQ(got.improvements[i].position, want.improvements[i].position);
                    }
                }
            }
        }
    }
}

TEST(ScreenSets, ARankingOfARestrictionNamesSetsByTheirPlaceAmongAll)
{
    const RasterPtr picture = noise(16, 10, 9);
    const std::vector<int> with_green = admitted_sets(SetFilter{.with = bits({5})});
    ScreenRanking ranking;
    // Both thread counts fill the same ranking object, so the second call must replace what the
    // first left there; appended entries would make best longer than 4.
    for (int threads : {1, 3}) {
        ASSERT_EQ(rank_screen_sets(picture.get(), with_green, ScoreOptions{.keep = 4, .threads = threads}, &ranking),
                  SCORE_OK);
        ASSERT_EQ(ranking.best.size(), 4u);
        ASSERT_FALSE(ranking.improvements.empty());
        // The first set visited has nothing before it to beat, so it opens the improvements. Its
        // position must be its place among all sets, not 0, its index in the restricted list.
        EXPECT_EQ(ranking.improvements.front().position, with_green.front());
        for (const auto* list : {&ranking.improvements, &ranking.best}) {
            for (const ScreenSet& entry : *list) {
                const PaletteSet& set = palette_sets()[size_t(entry.position)];
                EXPECT_EQ(std::memcmp(&entry.set, &set, sizeof set), 0) << entry.position;
                EXPECT_EQ(entry.total, plain_total(picture.get(), set)) << entry.position;
            }
        }
        // No set of the restriction does better than the best found.
        for (int position : with_green) {
            // Lower totals are better, so the best entry must be no greater than any total in the
            // restriction, each worked out here by the plain path.
            EXPECT_GE(plain_total(picture.get(), palette_sets()[size_t(position)]), ranking.best.front().total);
        }
    }
    // The ranking still holds the results of the loop above, so finding it empty afterwards shows
    // that a refused call clears its output.
    EXPECT_EQ(rank_screen_sets(picture.get(), {0, PALETTE_SET_COUNT}, ScoreOptions{}, &ranking), SCORE_BAD_ARGUMENT);
    EXPECT_TRUE(ranking.best.empty() && ranking.improvements.empty());
}

TEST(RenderSet, GivesThePlainDitherersPictureAndItsScreenFile)
{
    const RasterPtr picture = noise(SCREEN_WIDTH, SCREEN_HEIGHT, 3);
    const PaletteSet set = palette_sets()[777];
    RasterPtr palette(raster_create(4, 1, RASTER_RGB));
    RasterPtr plain_index(raster_create(SCREEN_WIDTH, SCREEN_HEIGHT, RASTER_GREY));
    RasterPtr plain_preview(raster_create(SCREEN_WIDTH, SCREEN_HEIGHT, RASTER_RGB));
    load_palette_raster(palette.get(), set);
    dither_to_palette(picture.get(), palette.get(), plain_index.get(), plain_preview.get());

    RasterPtr index(raster_create(SCREEN_WIDTH, SCREEN_HEIGHT, RASTER_GREY));
    RasterPtr preview(raster_create(SCREEN_WIDTH, SCREEN_HEIGHT, RASTER_RGB));
    uint8_t screen[SCREEN_FILE_SIZE];
    ASSERT_EQ(render_set(picture.get(), set, index.get(), preview.get(), screen), SCORE_OK);
    PaletteSet unpacked{};
    RasterPtr unpacked_index(raster_create(SCREEN_WIDTH, SCREEN_HEIGHT, RASTER_GREY));
    // Unpacking the file must give back both the set and the index of every pixel, so the
    // comparison runs from the plain ditherer's picture through packing and back.
    ASSERT_EQ(unpack_screen(screen, sizeof screen, &unpacked, unpacked_index.get()), SCREEN_OK);
    EXPECT_EQ(std::memcmp(&unpacked, &set, sizeof set), 0);
    for (uint32_t y = 0; y < SCREEN_HEIGHT; ++y) {
        // Rows are compared through their own pointers, so nothing is assumed about how they lie
        // in memory. A preview row has three bytes per pixel, an index row one.
        ASSERT_EQ(std::memcmp(preview->rows[y], plain_preview->rows[y], 3 * SCREEN_WIDTH), 0) << "preview row " << y;
        ASSERT_EQ(std::memcmp(index->rows[y], plain_index->rows[y], SCREEN_WIDTH), 0) << "index row " << y;
        ASSERT_EQ(std::memcmp(unpacked_index->rows[y], plain_index->rows[y], SCREEN_WIDTH), 0) << "screen row " << y;
    }
    // The screen file is optional: a null pointer for it is accepted and the rendering still
    // succeeds.
    EXPECT_EQ(render_set(picture.get(), set, index.get(), preview.get(), nullptr), SCORE_OK);
}

TEST(RenderSet, RefusesWhatIsNotAScreenSizedRgbPictureAndRastersToHoldIt)
{
    const RasterPtr screen_sized = noise(SCREEN_WIDTH, SCREEN_HEIGHT, 4);
    const RasterPtr narrow = noise(SCREEN_WIDTH - 1, SCREEN_HEIGHT, 4);
    const RasterPtr grey(raster_create(SCREEN_WIDTH, SCREEN_HEIGHT, RASTER_GREY));
    RasterPtr index(raster_create(SCREEN_WIDTH, SCREEN_HEIGHT, RASTER_GREY));
    RasterPtr preview(raster_create(SCREEN_WIDTH, SCREEN_HEIGHT, RASTER_RGB));
    RasterPtr small_preview(raster_create(SCREEN_WIDTH, SCREEN_HEIGHT - 1, RASTER_RGB));
    // Each case breaks one requirement and keeps the other arguments valid, so a refusal can be
    // traced to it. The pointers are borrowed from the rasters above, which outlive the loop.
    const struct {
        const char* what;
        const Raster* source;
        Raster* index;
        Raster* preview;
    } cases[] = {
        {"no source", nullptr, index.get(), preview.get()},
        {"a narrower source", narrow.get(), index.get(), preview.get()},
        {"a grey source", grey.get(), index.get(), preview.get()},
        {"a preview too small", screen_sized.get(), index.get(), small_preview.get()},
        {"an RGB index", screen_sized.get(), preview.get(), preview.get()},
    };
    for (const auto& c : cases) {
        uint8_t screen[SCREEN_FILE_SIZE];
        // The buffer is filled with a known byte for each case, so a first byte that has changed
        // after the call shows that packing began despite the refusal.
        std::memset(screen, 0xA5, sizeof screen);
        EXPECT_EQ(render_set(c.source, palette_sets()[0], c.index, c.preview, screen), SCORE_BAD_ARGUMENT) << c.what;
        EXPECT_EQ(screen[0], 0xA5) << c.what << ": a screen file was packed";
    }
}

}  // namespace
