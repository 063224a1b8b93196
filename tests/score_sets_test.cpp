#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"
#include "converter/search.h"
#include "dither/dither.h"
#include "dither/render.h"
#include "search/score_sets.h"
#include "search/screen_sets.h"
#include "raster/raster.h"
#include "screen/palette.h"
#include "score_paths.h"

namespace {


// half_black: a gradient over the top half and black below, so that a set's total comes
// close to its final value by half way and every row after is a near miss for pruning.
enum class Picture { flat, noise, extremes, from_palette, gradient, half_black };

const char* name(Picture kind)
{
    switch (kind) {
    case Picture::flat: return "flat";
    case Picture::noise: return "noise";
    case Picture::extremes: return "extremes";
    case Picture::from_palette: return "from_palette";
    case Picture::gradient: return "gradient";
    case Picture::half_black: return "half_black";
    }
    return "?";
}

// A seeded picture of the given kind. from_palette draws every pixel from colours, so that
// distances tie between equal entries and errors stay at zero for long stretches.
RasterPtr make_picture(Picture kind, uint32_t width, uint32_t height, uint32_t seed, const SetColours& colours)
{
    RasterPtr picture(raster_create(width, height, RASTER_RGB));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    const uint8_t flat[3] = {static_cast<uint8_t>(byte(random)), static_cast<uint8_t>(byte(random)),
                             static_cast<uint8_t>(byte(random))};
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* pixel = picture->rows[y] + 3 * x;
            const int entry = byte(random) % 4;
            for (int c = 0; c < 3; ++c) {
                switch (kind) {
                case Picture::flat: pixel[c] = flat[c]; break;
                case Picture::noise: pixel[c] = static_cast<uint8_t>(byte(random)); break;
                case Picture::extremes: pixel[c] = byte(random) < 128 ? 0 : 255; break;
                case Picture::from_palette: pixel[c] = colours.rgb[entry][c]; break;
                case Picture::gradient: pixel[c] = static_cast<uint8_t>((x * (c + 1) + y * (3 - c)) * 255 / (width + height)); break;
                case Picture::half_black:
                    pixel[c] = 2 * y < height ? static_cast<uint8_t>((x * (c + 1) + y * (3 - c)) * 255 / (width + height)) : 0;
                    break;
                }
            }
        }
    }
    return picture;
}

// Random sets, some with repeated entries (ties on every pixel) and some of the screen's
// own colours, plus the worst one for the extremes: black, white and the two far corners.
std::vector<SetColours> make_sets(int count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<SetColours> sets;
    sets.push_back(SetColours{{{255, 0, 255}, {0, 255, 0}, {255, 0, 0}, {0, 0, 255}}});
    for (int i = 1; i < count; ++i) {
        SetColours set{};
        for (int k = 0; k < 4; ++k) {
            for (int c = 0; c < 3; ++c) {
                set.rgb[k][c] = static_cast<uint8_t>(byte(random));
            }
        }
        if (i % 5 == 1) {
            set.rgb[2][0] = set.rgb[0][0], set.rgb[2][1] = set.rgb[0][1], set.rgb[2][2] = set.rgb[0][2];
            set.rgb[3][0] = set.rgb[1][0], set.rgb[3][1] = set.rgb[1][1], set.rgb[3][2] = set.rgb[1][2];
        } else if (i % 5 == 2) {
            set = set_colours(palette_sets()[byte(random) * 5]);
        }
        sets.push_back(set);
    }
    return sets;
}

std::vector<double> plain_totals(const Raster* picture, const std::vector<SetColours>& sets)
{
    RasterPtr palette(raster_create(4, 1, RASTER_RGB));
    RasterPtr index(raster_create(picture->width, picture->height, RASTER_GREY));
    RasterPtr preview(raster_create(picture->width, picture->height, RASTER_RGB));
    std::vector<double> totals;
    for (const SetColours& set : sets) {
        std::memcpy(palette->rows[0], set.rgb, sizeof set.rgb);
        totals.push_back(dither_to_palette(picture, palette.get(), index.get(), preview.get()));
    }
    return totals;
}

bool same_bits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

const char* path_name(ScorePath path)
{
    return path == SCORE_PATH_AVX2 ? "avx2" : "portable";
}

// Every path, with and without pruning, against dither_to_palette on one picture.
void expect_totals_match(const Raster* picture, const std::vector<SetColours>& sets, const std::string& what)
{
    const std::vector<double> expected = plain_totals(picture, sets);
    for (ScorePath path : score_paths_to_test()) {
        for (bool prune : {false, true}) {
            std::vector<double> totals(sets.size(), -1.0);
            ScoreOptions options;
            options.keep = prune ? 1 : 0;
            options.path = path;
            ASSERT_EQ(score_sets(picture, sets.data(), static_cast<int>(sets.size()), options, totals.data()), SCORE_OK);
            double best_before = INFINITY;
            for (size_t j = 0; j < sets.size(); ++j) {
                const std::string where =
                    what + " path " + path_name(path) + (prune ? " pruned" : "") + " set " + std::to_string(j);
                if (!prune || expected[j] < best_before) {
                    EXPECT_TRUE(same_bits(totals[j], expected[j]))
                        << where << ": " << totals[j] << " instead of " << expected[j];
                } else {
                    // Cut short or complete; either way it must not look like a winner.
                    EXPECT_TRUE(totals[j] == INFINITY || same_bits(totals[j], expected[j])) << where;
                }
                best_before = std::min(best_before, expected[j]);
            }
        }
    }
}

TEST(ScoreSets, TotalsMatchThePlainDithererBitForBit)
{
    const struct {
        uint32_t width, height;
    } sizes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {7, 5}, {33, 17}};
    const Picture kinds[] = {Picture::flat, Picture::noise, Picture::extremes, Picture::from_palette,
                             Picture::gradient};
    uint32_t seed = 1;
    for (const auto& size : sizes) {
        for (Picture kind : kinds) {
            // 37 sets are more than the lanes, so lanes are refilled while others run; 3 fit
            // in a single group of lanes, which the vector kernel runs on its own.
            const std::vector<SetColours> sets = make_sets(seed % 2 == 0 ? 3 : 37, seed);
            const RasterPtr picture = make_picture(kind, size.width, size.height, seed, sets[seed % sets.size()]);
            expect_totals_match(picture.get(), sets,
                                std::string(name(kind)) + " " + std::to_string(size.width) + "x" +
                                    std::to_string(size.height));
            ++seed;
        }
    }
}

TEST(ScoreSets, FullPicturesAgreeEvenWhereTotalsPassTwoToTheFiftyThird)
{
    const std::vector<SetColours> sets = make_sets(21, 99);
    for (Picture kind : {Picture::extremes, Picture::noise, Picture::from_palette}) {
        const RasterPtr picture = make_picture(kind, 320, 200, 7, sets[3]);
        expect_totals_match(picture.get(), sets, name(kind));
    }
    // Above 2^53 not every integer is a double, so the totals can only agree if each is
    // summed in the plain ditherer's order; make sure the case is really there.
    const RasterPtr extremes = make_picture(Picture::extremes, 320, 200, 7, sets[3]);
    double largest = 0.0;
    for (double total : plain_totals(extremes.get(), sets)) {
        largest = std::max(largest, total);
    }
    EXPECT_GT(largest, 9007199254740992.0);
}

// The kernel decides each pixel from float differences of distances, which round; where two
// entries are exactly as near, the rounding can point either way, and only settling such
// close calls exactly gives the plain ditherer's choice (the lower entry) and so its total.
TEST(ScoreSets, ColoursExactlyHalfwayBetweenTwoEntriesAreSettledAsThePlainDithererSettlesThem)
{
    const std::vector<HalfwayTie> ties = halfway_ties();
    ASSERT_GE(ties.size(), 100u);
    for (const HalfwayTie& tie : ties) {
        // The first pixel is the tie; the error its choice leaves carries to the rest, so a
        // wrong choice shows in the total.
        const RasterPtr picture = make_rgb(3, 2, [&](uint32_t, uint32_t, int c) { return tie.channel[c].mid; });
        expect_totals_match(picture.get(), tie.sets, tie.name());
    }
}

TEST(ScoreSets, EmptyPicturesScoreZeroAndBadArgumentsAreRefused)
{
    const std::vector<SetColours> sets = make_sets(5, 3);
    for (ScorePath path : score_paths_to_test()) {
        for (const auto& size : {std::pair<uint32_t, uint32_t>{0, 4}, {4, 0}}) {
            RasterPtr empty(raster_create(size.first, size.second, RASTER_RGB));
            std::vector<double> totals(sets.size(), -1.0);
            ASSERT_EQ(score_sets(empty.get(), sets.data(), 5, ScoreOptions{.path = path}, totals.data()), SCORE_OK);
            for (double total : totals) {
                EXPECT_EQ(total, 0.0);
            }
        }
        RasterPtr grey(raster_create(4, 4, RASTER_GREY));
        double untouched = -1.0;
        const ScoreOptions options{.path = path};
        EXPECT_EQ(score_sets(grey.get(), sets.data(), 1, options, &untouched), SCORE_BAD_ARGUMENT);
        EXPECT_EQ(score_sets(nullptr, sets.data(), 1, options, &untouched), SCORE_BAD_ARGUMENT);
        RasterPtr picture(raster_create(4, 4, RASTER_RGB));
        EXPECT_EQ(score_sets(picture.get(), sets.data(), -1, options, &untouched), SCORE_BAD_ARGUMENT);
        EXPECT_EQ(score_sets(picture.get(), sets.data(), 1, ScoreOptions{.path = path, .threads = 0}, &untouched),
                  SCORE_BAD_ARGUMENT);
        EXPECT_EQ(untouched, -1.0);
        EXPECT_EQ(score_sets(picture.get(), sets.data(), 0, options, &untouched), SCORE_OK);
    }
}

std::string search_output(const Raster* picture, bool plain, ScorePath path, PaletteSet* chosen, int threads = 1)
{
    RasterPtr palette(raster_create(4, 1, RASTER_RGB));
    RasterPtr index(raster_create(picture->width, picture->height, RASTER_GREY));
    RasterPtr preview(raster_create(picture->width, picture->height, RASTER_RGB));
    std::FILE* progress = std::tmpfile();
    *chosen = plain ? palette_search_plain(picture, palette.get(), index.get(), preview.get(), progress)
                    : palette_search(picture, palette.get(), index.get(), preview.get(), progress, path, threads);
    std::string text(static_cast<size_t>(std::ftell(progress)), '\0');
    std::rewind(progress);
    const size_t read = std::fread(text.data(), 1, text.size(), progress);
    std::fclose(progress);
    text.resize(read);
    return text;
}

TEST(PaletteSearch, ChoosesAndPrintsExactlyAsThePlainSearch)
{
    const struct {
        Picture kind;
        uint32_t width, height;
    } cases[] = {
        {Picture::noise, 40, 25},        {Picture::gradient, 40, 25}, {Picture::extremes, 24, 16},
        {Picture::from_palette, 24, 16}, {Picture::flat, 8, 8},       {Picture::noise, 320, 200},
    };
    uint32_t seed = 11;
    for (const auto& c : cases) {
        // Screen colours 0, 1, 2 and 3: the very first set is exact and no later one beats it.
        const RasterPtr picture = make_picture(c.kind, c.width, c.height, seed++, set_colours(palette_sets()[0]));
        PaletteSet plain_choice{};
        const std::string expected = search_output(picture.get(), true, SCORE_PATH_PORTABLE, &plain_choice);
        for (ScorePath path : score_paths_to_test()) {
            for (int threads : {1, 2, 3, 16}) {
                PaletteSet choice{};
                const std::string printed = search_output(picture.get(), false, path, &choice, threads);
                const std::string where = std::string(name(c.kind)) + " " + std::to_string(c.width) + "x" +
                                          std::to_string(c.height) + " path " + path_name(path) + " threads " +
                                          std::to_string(threads);
                EXPECT_EQ(printed, expected) << where;
                EXPECT_EQ(choice.bck, plain_choice.bck) << where;
                EXPECT_EQ(choice.fore, plain_choice.fore) << where;
                EXPECT_EQ(choice.brd, plain_choice.brd) << where;
                EXPECT_EQ(choice.aux, plain_choice.aux) << where;
            }
        }
        if (c.kind == Picture::from_palette) {
            EXPECT_EQ(expected, "bck=2, fore=1, brd=0, aux=3, dist=0.000000\n");
        }
    }
}

// The answer straight from the definition: prefix minima (first set, then strictly
// smaller) and the keep smallest, earlier first on ties.
ScoreRanking expected_ranking(const std::vector<double>& totals, int keep)
{
    ScoreRanking ranking;
    for (size_t j = 0; j < totals.size(); ++j) {
        if (j == 0 || totals[j] < ranking.improvements.back().total) {
            ranking.improvements.push_back(RankedSet{static_cast<int>(j), totals[j]});
        }
    }
    std::vector<size_t> order(totals.size());
    for (size_t j = 0; j < order.size(); ++j) {
        order[j] = j;
    }
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return totals[a] < totals[b]; });
    for (size_t r = 0; r < order.size() && (keep <= 0 || r < size_t(keep)); ++r) {
        ranking.best.push_back(RankedSet{static_cast<int>(order[r]), totals[order[r]]});
    }
    return ranking;
}

void expect_same_sets(const std::vector<RankedSet>& got, const std::vector<RankedSet>& want, const std::string& where)
{
    ASSERT_EQ(got.size(), want.size()) << where;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].position, want[i].position) << where << " entry " << i;
        EXPECT_TRUE(same_bits(got[i].total, want[i].total))
            << where << " entry " << i << ": " << got[i].total << " instead of " << want[i].total;
    }
}

void expect_same_ranking(const ScoreRanking& got, const ScoreRanking& want, const std::string& where)
{
    expect_same_sets(got.improvements, want.improvements, where + " improvements");
    expect_same_sets(got.best, want.best, where + " best");
}

// Per-set results must be exact where finite, and a set left at +infinity must be neither
// an improvement nor among the keep best.
void expect_results_sound(const std::vector<double>& totals, const std::vector<double>& plain, int keep,
                          const std::string& where)
{
    const ScoreRanking want = expected_ranking(plain, keep);
    std::vector<bool> needed(plain.size(), false);
    for (const RankedSet& set : want.improvements) {
        needed[size_t(set.position)] = true;
    }
    for (const RankedSet& set : want.best) {
        needed[size_t(set.position)] = true;
    }
    for (size_t j = 0; j < plain.size(); ++j) {
        if (totals[j] == INFINITY) {
            EXPECT_FALSE(needed[j]) << where << ": set " << j << " was cut short but is needed";
        } else {
            EXPECT_TRUE(same_bits(totals[j], plain[j])) << where << ": set " << j;
        }
    }
}

std::vector<SetColours> screen_sets(bool (*wanted)(const PaletteSet&))
{
    std::vector<SetColours> sets;
    for (const PaletteSet& set : palette_sets()) {
        if (wanted(set)) {
            sets.push_back(set_colours(set));
        }
    }
    return sets;
}

TEST(RankSets, TheBestAndTheImprovementsAreExactForAnyKeepAndThreadCount)
{
    const std::vector<SetColours> every = screen_sets([](const PaletteSet&) { return true; });
    // A restriction as screenpick makes them: only sets holding palette index 5, and only
    // sets without white.
    const std::vector<SetColours> with_green = screen_sets([](const PaletteSet& s) {
        return s.bck == 5 || s.fore == 5 || s.brd == 5 || s.aux == 5;
    });
    const std::vector<SetColours> without_white = screen_sets([](const PaletteSet& s) {
        return s.bck != 1 && s.fore != 1 && s.brd != 1 && s.aux != 1;
    });
    // Near twins: screen sets with black as their border, each followed by copies whose
    // black is lifted by a step or two in one channel, so that their totals differ from the
    // original's in the fourth digit or later. Over half_black, the last rows add almost
    // nothing, so sets are still running, close to their bound, when they are checked.
    const std::vector<SetColours> black_border = screen_sets([](const PaletteSet& s) { return s.brd == 0; });
    std::vector<SetColours> near_twins;
    for (int i = 0; i < 12; ++i) {
        const SetColours base = black_border[size_t(i) * 33];
        near_twins.push_back(base);
        for (int k = 0; k < 4; ++k) {
            SetColours twin = base;
            twin.rgb[SLOT_BRD][(i + k) % 3] = static_cast<uint8_t>(1 + k % 2);
            near_twins.push_back(twin);
        }
    }
    const struct {
        const char* what;
        Picture kind;
        uint32_t width, height;
        const std::vector<SetColours>* sets;
        int keep;
    } cases[] = {
        {"every set, noise", Picture::noise, 24, 15, &every, 1},
        {"every set, gradient", Picture::gradient, 24, 15, &every, 10},
        {"every set, from the palette", Picture::from_palette, 16, 10, &every, 4},
        {"every set, extremes", Picture::extremes, 20, 12, &every, 1302},
        // Too many kept for estimates to pay: every total is exact from the start, and only
        // the bound stops sets.
        {"every set, keep 100", Picture::gradient, 21, 13, &every, 100},
        {"with index 5", Picture::gradient, 30, 17, &with_green, 3},
        {"without white", Picture::noise, 30, 17, &without_white, 1},
        {"more kept than sets", Picture::noise, 9, 7, &with_green, 5000},
        {"near twins, half black", Picture::half_black, 40, 60, &near_twins, 1},
        {"near twins, noise", Picture::noise, 40, 25, &near_twins, 2},
    };
    uint32_t seed = 40;
    for (const auto& c : cases) {
        const std::vector<SetColours>& sets = *c.sets;
        const RasterPtr picture = make_picture(c.kind, c.width, c.height, seed++, sets[7]);
        const std::vector<double> plain = plain_totals(picture.get(), sets);
        const ScoreRanking want = expected_ranking(plain, c.keep);
        for (ScorePath path : score_paths_to_test()) {
            for (int threads : {1, 2, 3, 16}) {
                const std::string where = std::string(c.what) + " keep " + std::to_string(c.keep) + " path " +
                                          path_name(path) + " threads " + std::to_string(threads);
                const ScoreOptions options{.keep = c.keep, .path = path, .threads = threads};
                std::vector<double> totals(sets.size(), -1.0);
                ASSERT_EQ(score_sets(picture.get(), sets.data(), int(sets.size()), options, totals.data()), SCORE_OK)
                    << where;
                expect_results_sound(totals, plain, c.keep, where);
                if (size_t(c.keep) * 4 <= sets.size()) {
                    EXPECT_GT(std::count(totals.begin(), totals.end(), INFINITY), 0) << where << ": pruning stopped no set";
                }
                ScoreRanking got;
                ASSERT_EQ(rank_sets(picture.get(), sets.data(), int(sets.size()), options, &got), SCORE_OK) << where;
                expect_same_ranking(got, want, where);
            }
        }
    }
}

// What render_to_palette gives each set under choice, dither_to_palette's totals for the
// default.
std::vector<double> rendered_totals(const Raster* picture, const std::vector<SetColours>& sets, const RenderChoice& choice)
{
    if (render_is_default(choice)) {
        return plain_totals(picture, sets);
    }
    RasterPtr palette(raster_create(4, 1, RASTER_RGB));
    RasterPtr index(raster_create(picture->width, picture->height, RASTER_GREY));
    RasterPtr preview(raster_create(picture->width, picture->height, RASTER_RGB));
    std::vector<double> totals;
    for (const SetColours& set : sets) {
        std::memcpy(palette->rows[0], set.rgb, sizeof set.rgb);
        totals.push_back(render_to_palette(picture, palette.get(), index.get(), preview.get(), choice));
    }
    return totals;
}

TEST(RankSets, SlicesScoredApartMergeIntoTheWholeAnswerUnderEveryKindOfRenderer)
{
    const std::vector<SetColours> sets = screen_sets([](const PaletteSet&) { return true; });
    const RasterPtr picture = make_picture(Picture::gradient, 22, 14, 5, sets[0]);
    const int keep = 6;
    // Uneven slices, as workers might take them; each is told the finite results of the
    // slices before it that have finished: all of them, some, or none.
    const int cuts[] = {0, 1, 17, 300, 301, 700, 1299, 1302};
    const RenderChoice renderers[] = {
        RenderChoice{},
        {RENDER_JARVIS, 100, SCAN_SERPENTINE},
        {RENDER_ATKINSON, 80, SCAN_LEFT_TO_RIGHT},
        {RENDER_SIERRA_LITE, 100, SCAN_SERPENTINE},
        {RENDER_BAYER_4, 100, SCAN_SERPENTINE},
        {RENDER_NONE, 100, SCAN_SERPENTINE},
    };
    for (const RenderChoice& choice : renderers) {
        const std::vector<double> reference = rendered_totals(picture.get(), sets, choice);
        for (const char* told : {"all", "alternate", "none"}) {
            const std::string where = std::string(renderer_info(choice.renderer).name) + ", told " + told;
            std::vector<double> totals(sets.size(), -1.0);
            for (size_t s = 0; s + 1 < std::size(cuts); ++s) {
                std::vector<double> prior;
                for (size_t earlier = 0; earlier < s; ++earlier) {
                    if (std::string(told) == "all" || (std::string(told) == "alternate" && earlier % 2 == 0)) {
                        prior.insert(prior.end(), totals.begin() + cuts[earlier], totals.begin() + cuts[earlier + 1]);
                    }
                }
                ScoreOptions options{.keep = keep, .prior_totals = prior.data(), .prior_count = int(prior.size())};
                options.render = choice;
                ASSERT_EQ(score_sets(picture.get(), sets.data() + cuts[s], cuts[s + 1] - cuts[s], options,
                                     totals.data() + cuts[s]),
                          SCORE_OK)
                    << where;
            }
            expect_results_sound(totals, reference, keep, where);
            EXPECT_GT(std::count(totals.begin(), totals.end(), INFINITY), 0) << where << ": pruning stopped no set";
            ScoreRanking got;
            merge_scores(totals.data(), int(totals.size()), keep, &got);
            expect_same_ranking(got, expected_ranking(reference, keep), where);
        }
    }
}

// Pictures where the screen's own sets meet close calls: blocks of the colour nearest, in
// linear light, to halfway between each two palette colours; and blocks of black and white
// alone, which every set holding both renders without error, so that their totals tie at 0.
RasterPtr halfway_mosaic(uint32_t width, uint32_t height, uint32_t block)
{
    std::vector<std::array<uint8_t, 3>> halfway;
    for (int i = 0; i < 16; ++i) {
        for (int j = i + 1; j < 16; ++j) {
            std::array<uint8_t, 3> colour{};
            for (int c = 0; c < 3; ++c) {
                const int32_t target = (linearize(TARGET_PALETTE[i][c]) + linearize(TARGET_PALETTE[j][c])) / 2;
                for (int b = 1; b < 256; ++b) {
                    if (std::abs(linearize(uint8_t(b)) - target) < std::abs(linearize(colour[c]) - target)) {
                        colour[c] = uint8_t(b);
                    }
                }
            }
            halfway.push_back(colour);
        }
    }
    const uint32_t across = width / block;
    return make_rgb(width, height, [&](uint32_t x, uint32_t y, int c) {
        return halfway[((y / block) * across + x / block) % halfway.size()][c];
    });
}

TEST(RankSets, EveryScreenSetOverPicturesOfCloseCallsIsScoredAndRankedAsThePlainDithererDoes)
{
    const std::vector<SetColours> every = screen_sets([](const PaletteSet&) { return true; });
    const struct {
        const char* what;
        RasterPtr picture;
    } cases[] = {
        {"halfway between palette colours", halfway_mosaic(160, 100, 4)},
        {"black and white blocks", make_rgb(24, 15, [](uint32_t x, uint32_t y, int) { return (x / 3 + y / 5) % 2 ? 255 : 0; })},
    };
    for (const auto& c : cases) {
        const std::vector<double> plain = plain_totals(c.picture.get(), every);
        for (ScorePath path : score_paths_to_test()) {
            std::vector<double> totals(every.size(), -1.0);
            ASSERT_EQ(score_sets(c.picture.get(), every.data(), int(every.size()), ScoreOptions{.keep = 0, .path = path},
                                 totals.data()),
                      SCORE_OK);
            int differing = 0;
            for (size_t j = 0; j < every.size(); ++j) {
                differing += same_bits(totals[j], plain[j]) ? 0 : 1;
            }
            EXPECT_EQ(differing, 0) << c.what << " path " << path_name(path) << ": sets whose total is not the plain one";
            for (int keep : {1, 10}) {
                for (int threads : {1, 4}) {
                    ScoreRanking got;
                    ASSERT_EQ(rank_sets(c.picture.get(), every.data(), int(every.size()),
                                        ScoreOptions{.keep = keep, .path = path, .threads = threads}, &got),
                              SCORE_OK);
                    expect_same_ranking(got, expected_ranking(plain, keep),
                                        std::string(c.what) + " keep " + std::to_string(keep) + " path " +
                                            path_name(path) + " threads " + std::to_string(threads));
                }
            }
        }
    }
}

// Two sets whose totals differ by less than a float can tell: while estimating, both come
// to the same estimate, and only the margin on estimates keeps the better, later one from
// being cut short as no better than the earlier.
TEST(RankSets, ASetBetterByLessThanAnEstimateCanTellIsStillFound)
{
    // A row of white, whose nearest entry (0) is far from it, then one black pixel. The
    // error the white leaves makes that last pixel nearest entry 3, which no other pixel
    // takes; the two sets differ only in its red, 1 or 0, so the second is better by 299
    // out of some 4e14.
    const RasterPtr picture = make_rgb(320, 1, [](uint32_t x, uint32_t, int) { return x < 319 ? 255 : 0; });
    const SetColours earlier = {{{255, 168, 0}, {0, 0, 0}, {0, 0, 255}, {1, 127, 168}}};
    SetColours later = earlier;
    later.rgb[3][0] = 0;
    // Enough sets after them that the scorer estimates: copies of the earlier, tied with it.
    std::vector<SetColours> sets = {earlier, later};
    sets.resize(16, earlier);
    const std::vector<double> plain = plain_totals(picture.get(), sets);
    ASSERT_LT(plain[1], plain[0]);
    ASSERT_LT(plain[0] - plain[1], plain[0] * 0x1p-30) << "the two must be closer than a float can tell";
    for (ScorePath path : score_paths_to_test()) {
        ScoreRanking got;
        ASSERT_EQ(rank_sets(picture.get(), sets.data(), int(sets.size()), ScoreOptions{.keep = 1, .path = path}, &got),
                  SCORE_OK);
        expect_same_ranking(got, expected_ranking(plain, 1), std::string("path ") + path_name(path));
    }
}

TEST(MergeScores, TiesGoToTheEarlierSetAndCutShortSetsAreLeftOut)
{
    const double cut = INFINITY;
    const std::vector<double> totals = {5, 3, 3, cut, 1, 1, 2, cut, 0.5};
    const struct {
        int keep;
        std::vector<int> best;
    } cases[] = {{1, {8}}, {3, {8, 4, 5}}, {5, {8, 4, 5, 6, 1}}, {0, {8, 4, 5, 6, 1, 2, 0}}, {50, {8, 4, 5, 6, 1, 2, 0}}};
    for (const auto& c : cases) {
        ScoreRanking ranking;
        merge_scores(totals.data(), int(totals.size()), c.keep, &ranking);
        std::vector<int> improvements, best;
        for (const RankedSet& set : ranking.improvements) {
            improvements.push_back(set.position);
        }
        for (const RankedSet& set : ranking.best) {
            best.push_back(set.position);
        }
        EXPECT_EQ(improvements, (std::vector<int>{0, 1, 4, 8})) << "keep " << c.keep;
        EXPECT_EQ(best, c.best) << "keep " << c.keep;
    }
    ScoreRanking empty;
    merge_scores(nullptr, 0, 3, &empty);
    EXPECT_TRUE(empty.improvements.empty() && empty.best.empty());
}

struct Watch {
    std::vector<int> seen;
    int cancel_after = -1;
    std::atomic<bool>* cancel = nullptr;
};

void watch(void* context, int done)
{
    Watch& w = *static_cast<Watch*>(context);
    w.seen.push_back(done);
    if (done == w.cancel_after) {
        w.cancel->store(true);
    }
}

TEST(ScoreSets, ReportsEachSetDoneAndStopsWhenCancelled)
{
    const std::vector<SetColours> sets = make_sets(200, 8);
    const RasterPtr picture = make_picture(Picture::noise, 40, 30, 8, sets[0]);
    std::vector<double> totals(sets.size());
    for (int threads : {1, 3}) {
        Watch w;
        ScoreOptions options{.threads = threads, .progress = watch, .progress_context = &w};
        ASSERT_EQ(score_sets(picture.get(), sets.data(), int(sets.size()), options, totals.data()), SCORE_OK);
        std::vector<int> every(sets.size());
        for (size_t i = 0; i < every.size(); ++i) {
            every[i] = int(i) + 1;
        }
        EXPECT_EQ(w.seen, every) << threads << " threads";

        std::atomic<bool> cancel{false};
        Watch stopper{{}, 10, &cancel};
        options.progress_context = &stopper;
        options.cancel = &cancel;
        EXPECT_EQ(score_sets(picture.get(), sets.data(), int(sets.size()), options, totals.data()), SCORE_CANCELLED);
        EXPECT_LT(stopper.seen.size(), sets.size()) << threads << " threads";
        // Raised before the call: nothing is scored.
        stopper.seen.clear();
        EXPECT_EQ(score_sets(picture.get(), sets.data(), int(sets.size()), options, totals.data()), SCORE_CANCELLED);
        EXPECT_TRUE(stopper.seen.empty());
    }
}

TEST(ThreadCount, TakesWholeNumbersFromOneUpAndIgnoresTheRest)
{
    const struct {
        const char* text;
        int count;
    } cases[] = {{"1", 1}, {"15", 15}, {"007", 7}, {"256", 256}, {"257", SCORE_MAX_THREADS},
                 {"99999999999999999999", SCORE_MAX_THREADS}, {"0", 0}, {"", 0}, {"-2", 0}, {"+3", 0},
                 {"4 ", 0}, {" 4", 0}, {"four", 0}, {nullptr, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(parse_thread_count(c.text), c.count) << (c.text ? c.text : "(unset)");
    }
    EXPECT_GE(score_threads_available(), 1);
}

TEST(ThreadCount, TheConverterWritesTheSameBytesWithAnyCount)
{
#ifdef SCREENCONV_CROSS_BUILD
    GTEST_SKIP() << "a cross build's converter does not run on this machine";
#endif
    ScratchDir dir;
    Lcg lcg{77};
    RasterPtr scene = make_rgb(320, 200, [&](uint32_t x, uint32_t y, int c) {
        return (int(x) * (c + 1) + int(y) * (3 - c) + lcg.next_byte() % 40) % 256;
    });
    write_file(dir / "scene.ppm", ppm_bytes(scene.get()));
    std::string first_out, first_preview, first_screen;
    for (const char* count : {"1", "2", "3", "40", "junk"}) {
        const CommandResult run = run_command(
            dir, "env", {std::string("SCREENCONV_THREADS=") + count, SCREENCONV_EXE, dir / "scene", dir / "preview", dir / "screen.scr"});
        ASSERT_EQ(run.status, 0) << count;
        EXPECT_EQ(run.err, "") << count;
        if (first_out.empty()) {
            first_out = run.out;
            first_preview = read_file(dir / "preview.ppm");
            first_screen = read_file(dir / "screen.scr");
            EXPECT_FALSE(first_out.empty());
            continue;
        }
        EXPECT_EQ(run.out, first_out) << count;
        EXPECT_EQ(read_file(dir / "preview.ppm"), first_preview) << count;
        EXPECT_EQ(read_file(dir / "screen.scr"), first_screen) << count;
    }
}

}  // namespace
