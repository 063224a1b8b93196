#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "dither/adjust.h"
#include "dither/render.h"
#include "screen/palette.h"
#include "screen/screen_file.h"
#include "search/render_set.h"
#include "search/rendered_carry.h"
#include "search/score_rendered.h"
#include "search/screen_sets.h"
#include "score_paths.h"
#include "test_support.h"

namespace {

// What render_to_palette gives each set: the reference every fast total is held to.
std::vector<double> reference_totals(const Raster* source, const std::vector<SetColours>& sets, const RenderChoice& choice)
{
    // A palette raster is a single row of four RGB entries. The three rasters are made once and
    // reused for every set, since just the returned total is kept.
    const RasterPtr palette(raster_create(4, 1, RASTER_RGB));
    const RasterPtr index(raster_create(source->width, source->height, RASTER_GREY));
    const RasterPtr preview(raster_create(source->width, source->height, RASTER_RGB));
    std::vector<double> totals;
    for (const SetColours& set : sets) {
        // rgb is an array inside the set, so sizeof covers all four colours, and the copy fills
        // the palette row.
        std::memcpy(palette->rows[0], set.rgb, sizeof set.rgb);
        totals.push_back(render_to_palette(source, palette.get(), index.get(), preview.get(), choice));
    }
    return totals;
}

// Takes the options by value, so the caller's copy stays as it was and can be combined with
// another choice.
ScoreOptions with_render(ScoreOptions options, const RenderChoice& choice)
{
    options.render = choice;
    return options;
}

// Every fifth of the screen's sets, and sets with an entry twice over (ties on every pixel).
std::vector<SetColours> some_sets()
{
    std::vector<SetColours> sets;
    for (int i = 0; i < PALETTE_SET_COUNT; i += 5) {
        sets.push_back(set_colours(palette_sets()[i]));
    }
    // Entry 2 becomes a copy of entry 1, and the set is stored. Then entry 3 becomes a copy of
    // entry 0 as well, so the second stored set has two pairs of equal colours.
    SetColours twice = sets[3];
    std::memcpy(twice.rgb[2], twice.rgb[1], 3);
    sets.push_back(twice);
    std::memcpy(twice.rgb[3], twice.rgb[0], 3);
    sets.push_back(twice);
    return sets;
}

// Adversarial pictures of an odd width: blocks of screen colours and of colours halfway
// between two of them, saturated noise, and a smooth ramp brightened and saturated.
std::vector<RasterPtr> pictures()
{
    // Tests pick from this list by position: 0 is the blocks and 2 the ramp. Keep the order when
    // adding a picture.
    std::vector<RasterPtr> list;
    list.push_back(make_rgb(45, 28, [](uint32_t x, uint32_t y, int c) {
        // Blocks are 5 wide and 4 high. In the first block a is 0 and b is 1; pixels whose x + y
        // divides by three take the halfway colour, rounded up, and the others take colour a
        // itself.
        const int a = (x / 5 + y / 4) % 16, b = (x / 5 + 3 * (y / 4) + 1) % 16;
        return (x + y) % 3 ? TARGET_PALETTE[a][c] : (TARGET_PALETTE[a][c] + TARGET_PALETTE[b][c] + 1) / 2;
    }));
    // The fixed seed gives the same noise on every run. One bit decides each channel, so it is
    // either 0 or 255.
    Lcg lcg{21};
    list.push_back(make_rgb(37, 23, [&](uint32_t, uint32_t, int) { return lcg.next_byte() & 1 ? 255 : 0; }));
    RasterPtr ramp = make_rgb(41, 26, [](uint32_t x, uint32_t y, int c) { return (x * 6 + y * (c + 2) * 3) % 256; });
    Adjustments adjustments;
    adjustments.brightness = 30;
    adjustments.contrast = -20;
    adjustments.saturation = 60;
    adjustments.gamma = 180;
    adjust_picture(ramp.get(), adjustments);
    list.push_back(std::move(ramp));
    return list;
}

std::vector<RenderChoice> choices()
{
    std::vector<RenderChoice> list;
    for (int r = 0; r < RENDERER_COUNT; ++r) {
        const Renderer renderer = static_cast<Renderer>(r);
        list.push_back({renderer, 100, SCAN_SERPENTINE});
        list.push_back({renderer, 57, SCAN_LEFT_TO_RIGHT});
    }
    list.push_back({RENDER_JARVIS, 1, SCAN_SERPENTINE});
    list.push_back({RENDER_ATKINSON, 0, SCAN_SERPENTINE});
    list.push_back({RENDER_FLOYD_STEINBERG, 100, SCAN_LEFT_TO_RIGHT});
    list.push_back({RENDER_FLOYD_STEINBERG, 99, SCAN_SERPENTINE});
    // Other strengths, serpentine: 75 and 50, where float settles the carried error alone
    // under burkes and not under stucki, and 33 and 99, where it does under no kernel.
    for (const auto& [renderer, strength] : {std::pair{RENDER_STUCKI, 75}, std::pair{RENDER_BURKES, 50},
                                            std::pair{RENDER_SIERRA_2, 33}, std::pair{RENDER_SIERRA, 99}}) {
        list.push_back({renderer, strength, SCAN_SERPENTINE});
    }
    return list;
}

std::string describe(const RenderChoice& choice)
{
    return std::string(renderer_info(choice.renderer).name) + " " + std::to_string(choice.strength) + "% " +
           scan_name(choice.scan);
}

TEST(ScoreSetsRendered, EveryTotalIsTheReferencesBitForBit)
{
    const std::vector<SetColours> sets = some_sets();
    for (const RasterPtr& picture : pictures()) {
        for (const RenderChoice& choice : choices()) {
            const std::vector<double> expected = reference_totals(picture.get(), sets, choice);
            for (ScorePath path : score_paths_to_test()) {
                for (int threads : {1, 3}) {
                    ScoreOptions options;
                    options.keep = 0;
                    options.path = path;
                    options.threads = threads;
                    std::vector<double> totals(sets.size());
                    ASSERT_EQ(score_sets(picture.get(), sets.data(), int(sets.size()), with_render(options, choice), totals.data()),
                              SCORE_OK);
                    for (size_t s = 0; s < sets.size(); ++s) {
                        ASSERT_EQ(totals[s], expected[s]) << describe(choice) << ", path " << path << ", threads "
                                                          << threads << ", set " << s << ", " << picture->width << " wide";
                    }
                }
            }
        }
    }
}

// Where two entries are exactly as near, the float lanes' rounded differences can point
// either way; only settling such close calls exactly gives the reference's choice (the
// lower entry) and so its total. The first pixel is the tie, and its error carries on, at
// full strength and below.
TEST(ScoreSetsRendered, ColoursExactlyHalfwayBetweenTwoEntriesAreSettledUnderEveryKernel)
{
    const std::vector<HalfwayTie> ties = halfway_ties();
    ASSERT_GE(ties.size(), 100u);
    std::vector<RenderChoice> kernels;
    for (int r = 0; r < DIFFUSION_KERNEL_COUNT; ++r) {
        for (int strength : {100, 75, 31}) {
            kernels.push_back(
                {static_cast<Renderer>(r), strength, r == RENDER_FLOYD_STEINBERG ? SCAN_LEFT_TO_RIGHT : SCAN_SERPENTINE});
        }
    }
    for (const HalfwayTie& tie : ties) {
        const RasterPtr picture = make_rgb(3, 2, [&](uint32_t, uint32_t, int c) { return tie.channel[c].mid; });
        for (const RenderChoice& choice : kernels) {
            const std::vector<double> expected = reference_totals(picture.get(), tie.sets, choice);
            for (ScorePath path : score_paths_to_test()) {
                ScoreOptions options;
                options.keep = 0;
                options.path = path;
                std::vector<double> totals(tie.sets.size());
                ASSERT_EQ(score_sets(picture.get(), tie.sets.data(), int(tie.sets.size()), with_render(options, choice),
                                     totals.data()),
                          SCORE_OK);
                ASSERT_EQ(totals, expected) << describe(choice) << ", path " << path << ", " << tie.name();
            }
        }
    }
}

// The float lanes' carried error at full strength, for every sum of weight * error a pixel
// can receive (at most divisor * 65535 in size), as the kernels work it out, fused and not:
// the reference's carried_error of the accumulator 100 * S. Only jarvis's and stucki's
// divisors round; the others are powers of two, where every step is exact.
TEST(ScoreSetsRendered, FullStrengthCarriesAreTheReferencesForEverySum)
{
    for (const DiffusionKernel& kernel : DIFFUSION_KERNELS) {
        if ((kernel.divisor & (kernel.divisor - 1)) == 0) {
            continue;
        }
        const float scale = carry_scale(kernel.divisor);
        const float half = carry_half(kernel.divisor);
        const int32_t most = kernel.divisor * 65535;
        int wrong = 0;
        for (int32_t sum = -most; sum <= most && wrong < 5; ++sum) {
            const float s = float(sum);
            const volatile float product = s * scale;
            const float quotients[3] = {carried_quotient(s, scale, half), std::fma(s, scale, half), product + half};
            const int32_t expected = carried_error(100 * sum, 100 * kernel.divisor);
            for (float quotient : quotients) {
                const volatile float rounded = quotient + FLOAT_ROUNDER;
                if (rounded - FLOAT_ROUNDER != float(expected)) {
                    ADD_FAILURE() << "divisor " << kernel.divisor << ", sum " << sum << ": " << rounded - FLOAT_ROUNDER
                                  << " for " << expected;
                    ++wrong;
                }
            }
        }
    }
}

// The weighted sums of errors S (|S| <= most) with s S + D/2 = c modulo D, for D = 100 d:
// the two smallest and the two largest, where there are any.
void sums_of_remainder(int64_t strength, int64_t divisor, int64_t c, int64_t most, std::vector<int32_t>& sums)
{
    const int64_t scale = 100 * divisor;
    // Solve strength * S = c - D/2 modulo D by Euclid's algorithm.
    int64_t g = scale, x0 = 0, r1 = strength % scale, x1 = 1;
    while (r1 != 0) {
        const int64_t q = g / r1;
        std::swap(g, r1);
        r1 -= q * g;
        std::swap(x0, x1);
        x1 -= q * x0;
    }
    const int64_t want = ((c - scale / 2) % scale + scale) % scale;
    if (strength == 0 || want % g != 0) {
        return;
    }
    const int64_t period = scale / g;
    const int64_t first = ((x0 % period + period) % period) * (want / g) % period;  // the least S >= 0
    const int64_t low = -most + ((first + most) % period);                          // the least S >= -most
    for (int64_t sum : {low, low + period, most - ((most - low) % period), most - ((most - low) % period) - period}) {
        if (sum >= -most && sum <= most) {
            sums.push_back(int32_t(sum));
        }
    }
}

// The float lanes' carried error at every strength, as each path's kernels work it out, is
// the reference's carried_error of the accumulator s * S, for every kernel, at the sums
// where it changes: either side of every change near zero and near the extremes, and of
// every so many changes between; the two sums nearest each extreme whose s S + D/2 leaves
// the remainder 0, and the two that leave D - 1; the extremes; and a spread of others.
TEST(ScoreSetsRendered, CarriesAreTheReferencesAtEveryStrengthWhereTheyChange)
{
    for (ScorePath path : score_paths_to_test()) {
        for (int r = 0; r < DIFFUSION_KERNEL_COUNT; ++r) {
            const int64_t divisor = DIFFUSION_KERNELS[r].divisor;
            const int64_t scale = 100 * divisor;
            const int64_t most = divisor * 65535;
            for (int64_t strength = 0; strength <= RENDER_STRENGTH_MAX; ++strength) {
                std::vector<int32_t> sums = {int32_t(-most), int32_t(-most + 1), -1, 0, 1, int32_t(most - 1), int32_t(most)};
                if (strength > 0) {
                    // The least S with s S + D/2 >= k D is where the carried error becomes k.
                    const int64_t top = (strength * most + scale / 2) / scale + 1;
                    for (int64_t k = -top; k <= top; ++k) {
                        if (std::abs(k) <= 40 || top - std::abs(k) <= 40 || k % 199 == 0) {
                            const int64_t n = k * scale - scale / 2;
                            const int64_t sum = n >= 0 ? (n + strength - 1) / strength : -((-n) / strength);
                            for (int64_t at : {sum - 1, sum}) {
                                if (at >= -most && at <= most) {
                                    sums.push_back(int32_t(at));
                                }
                            }
                        }
                    }
                    sums_of_remainder(strength, divisor, 0, most, sums);
                    sums_of_remainder(strength, divisor, scale - 1, most, sums);
                }
                Lcg lcg{uint32_t(strength * 8 + r)};
                for (int i = 0; i < 200; ++i) {
                    const int64_t bits = (int64_t{lcg.next_byte()} << 16) | (int64_t{lcg.next_byte()} << 8) | lcg.next_byte();
                    sums.push_back(int32_t(bits % (2 * most + 1) - most));
                }
                std::vector<int32_t> carried(sums.size());
                rendered_carried_errors(path, static_cast<Renderer>(r), int(strength), sums.data(), carried.data(),
                                        sums.size());
                int wrong = 0;
                for (size_t i = 0; i < sums.size() && wrong < 5; ++i) {
                    const int32_t expected = carried_error(int32_t(strength * sums[i]), int32_t(scale));
                    if (carried[i] != expected) {
                        ADD_FAILURE() << renderer_info(static_cast<Renderer>(r)).name << " " << strength << "%, path " << path
                                      << ", sum " << sums[i] << ": " << carried[i] << " for " << expected;
                        ++wrong;
                    }
                }
                ASSERT_EQ(wrong, 0);
            }
        }
    }
}

TEST(ScoreSetsRendered, FullScreensAgreeWherePastTwoToTheFiftyThird)
{
    // Saturated noise over a whole screen: totals past 2^53, where only the reference's
    // order of additions gives its last bits.
    Lcg lcg{8};
    const RasterPtr picture = make_rgb(320, 200, [&](uint32_t, uint32_t, int) { return lcg.next_byte() & 1 ? 255 : 0; });
    const std::vector<SetColours> sets = {set_colours(palette_sets()[0]), set_colours(palette_sets()[700]),
                                          set_colours(palette_sets()[1301]), set_colours(palette_sets()[77]),
                                          set_colours(palette_sets()[1000])};
    for (const RenderChoice& choice : {RenderChoice{RENDER_STUCKI, 100, SCAN_SERPENTINE},
                                       RenderChoice{RENDER_JARVIS, 100, SCAN_LEFT_TO_RIGHT},
                                       RenderChoice{RENDER_JARVIS, 99, SCAN_SERPENTINE},
                                       RenderChoice{RENDER_SIERRA_LITE, 80, SCAN_LEFT_TO_RIGHT},
                                       RenderChoice{RENDER_BAYER_8, 100, SCAN_SERPENTINE},
                                       RenderChoice{RENDER_NONE, 100, SCAN_SERPENTINE}}) {
        const std::vector<double> expected = reference_totals(picture.get(), sets, choice);
        for (ScorePath path : score_paths_to_test()) {
            ScoreOptions options;
            options.keep = 0;
            options.path = path;
            std::vector<double> totals(sets.size());
            ASSERT_EQ(score_sets(picture.get(), sets.data(), int(sets.size()), with_render(options, choice), totals.data()),
                      SCORE_OK);
            EXPECT_GT(expected[0], 9007199254740992.0);
            EXPECT_EQ(totals, expected) << describe(choice) << ", path " << path;
        }
    }
}

TEST(ScoreSetsRendered, OrderedSetsOfAnyColoursAgreeHoweverManyABatchHolds)
{
    // Sets of colours off any palette: the first sixty-four hold 256 distinct colours, the
    // most a batch holds, so each row goes through its tile in the shortest stretches; the
    // rest are a batch of their own.
    Lcg lcg{5};
    std::vector<SetColours> sets(70);
    for (SetColours& set : sets) {
        for (auto& entry : set.rgb) {
            for (uint8_t& channel : entry) {
                channel = lcg.next_byte();
            }
        }
    }
    for (const RasterPtr& picture : pictures()) {
        for (const RenderChoice& choice : {RenderChoice{RENDER_BAYER_8, 100, SCAN_SERPENTINE},
                                           RenderChoice{RENDER_BAYER_2, 33, SCAN_SERPENTINE},
                                           RenderChoice{RENDER_NONE, 100, SCAN_LEFT_TO_RIGHT}}) {
            const std::vector<double> expected = reference_totals(picture.get(), sets, choice);
            for (ScorePath path : score_paths_to_test()) {
                ScoreOptions options;
                options.keep = 0;
                options.path = path;
                std::vector<double> totals(sets.size());
                ASSERT_EQ(score_sets(picture.get(), sets.data(), int(sets.size()), with_render(options, choice), totals.data()),
                          SCORE_OK);
                EXPECT_EQ(totals, expected) << describe(choice) << ", path " << path << ", " << picture->width << " wide";
            }
        }
    }
}

TEST(ScoreSetsRendered, PrunedRankingsAreTheReferencesForAnyKeepAndThreadCount)
{
    const RasterPtr picture = std::move(pictures()[2]);
    const std::vector<SetColours> sets = screen_set_colours();
    for (const RenderChoice& choice : {RenderChoice{RENDER_JARVIS, 100, SCAN_SERPENTINE},
                                       RenderChoice{RENDER_STUCKI, 45, SCAN_LEFT_TO_RIGHT},
                                       RenderChoice{RENDER_BAYER_4, 70, SCAN_SERPENTINE}}) {
        const std::vector<double> expected = reference_totals(picture.get(), sets, choice);
        for (int keep : {1, 7}) {
            ScoreRanking want;
            merge_scores(expected.data(), int(expected.size()), keep, &want);
            for (int threads : {1, 4}) {
                ScoreOptions options;
                options.keep = keep;
                options.threads = threads;
                std::vector<double> totals(sets.size());
                ASSERT_EQ(score_sets(picture.get(), sets.data(), int(sets.size()), with_render(options, choice), totals.data()),
                          SCORE_OK);
                int cut = 0;
                for (size_t s = 0; s < sets.size(); ++s) {
                    if (std::isinf(totals[s])) {
                        ++cut;
                    } else {
                        ASSERT_EQ(totals[s], expected[s]) << describe(choice) << " set " << s;
                    }
                }
                EXPECT_GT(cut, 0) << "pruning stopped no set";
                ScoreRanking got;
                merge_scores(totals.data(), int(totals.size()), keep, &got);
                ASSERT_EQ(got.best.size(), want.best.size());
                for (size_t i = 0; i < want.best.size(); ++i) {
                    EXPECT_EQ(got.best[i].position, want.best[i].position) << describe(choice) << " keep " << keep;
                    EXPECT_EQ(got.best[i].total, want.best[i].total);
                }
                ASSERT_EQ(got.improvements.size(), want.improvements.size());
                for (size_t i = 0; i < want.improvements.size(); ++i) {
                    EXPECT_EQ(got.improvements[i].position, want.improvements[i].position);
                }
            }
        }
    }
}

// Two sets whose totals differ by less than a float can tell: while estimating, both come
// to the same estimate, and only the margin on estimates keeps the better, later one from
// being cut short as no better than the earlier, whether it runs in the earlier's batch
// (and is checked when rescored) or in a later batch (and is checked while estimated).
TEST(ScoreSetsRendered, ASetBetterByLessThanAnEstimateCanTellIsStillFoundUnderEveryKernel)
{
    // A row of white, whose nearest entry (0) is far from it, then one dark blue pixel,
    // which with whatever error the white leaves it at any strength is nearest entry 3,
    // which no other pixel takes. The white leaves no error in red, and the two sets differ
    // only in entry 3's red, 1 or 0, so the later is better by a few hundred out of some
    // 4e14.
    const uint8_t last[3] = {0, 64, 176};
    const RasterPtr picture = make_rgb(320, 1, [&](uint32_t x, uint32_t, int c) { return x < 319 ? 255 : last[c]; });
    const SetColours earlier = {{{255, 168, 0}, {0, 0, 0}, {0, 0, 255}, {1, 127, 168}}};
    SetColours later = earlier;
    later.rgb[3][0] = 0;
    std::vector<RenderChoice> choices;
    for (int r = 0; r < RENDERER_COUNT; ++r) {
        const Renderer renderer = static_cast<Renderer>(r);
        if (renderer_info(renderer).kernel != nullptr) {
            // Floyd-Steinberg runs here only left to right at full strength; serpentine is
            // the default scorer's.
            choices.push_back({renderer, 100, renderer == RENDER_FLOYD_STEINBERG ? SCAN_LEFT_TO_RIGHT : SCAN_SERPENTINE});
            choices.push_back({renderer, 57, SCAN_SERPENTINE});
            choices.push_back({renderer, 1, SCAN_LEFT_TO_RIGHT});
        }
    }
    for (const RenderChoice& choice : choices) {
        for (size_t place : {1, 20}) {
            // Enough sets that the scorer estimates: copies of the earlier, tied with it.
            std::vector<SetColours> sets(40, earlier);
            sets[place] = later;
            const std::vector<double> expected = reference_totals(picture.get(), sets, choice);
            ASSERT_LT(expected[place], expected[0]) << describe(choice);
            ASSERT_LT(expected[0] - expected[place], expected[0] * 0x1p-30)
                << describe(choice) << ": the two must be closer than a float can tell";
            for (ScorePath path : score_paths_to_test()) {
                for (int threads : {1, 3}) {
                    const ScoreOptions options{.keep = 1, .path = path, .threads = threads};
                    ScoreRanking got;
                    ASSERT_EQ(rank_sets(picture.get(), sets.data(), int(sets.size()), with_render(options, choice), &got),
                              SCORE_OK);
                    ASSERT_EQ(got.best.size(), 1u);
                    EXPECT_EQ(got.best[0].position, int(place))
                        << describe(choice) << ", later set at " << place << ", path " << path << ", threads " << threads;
                    EXPECT_EQ(got.best[0].total, expected[place]);
                }
            }
        }
    }
}

TEST(ScoreSetsRendered, SetsOfMoreColoursThanTheDistanceTableHoldsAreScoredAsTheReferenceScoresThem)
{
    // Thirty sets of random colours: far more distinct colours than ordered dithering keeps a
    // table of distances for, so each distance is worked out as it is needed.
    Lcg lcg{5};
    std::vector<SetColours> sets(30);
    for (SetColours& set : sets) {
        for (auto& entry : set.rgb) {
            for (uint8_t& channel : entry) {
                channel = lcg.next_byte();
            }
        }
    }
    sets[7] = sets[3];  // a tie on every pixel
    for (const RasterPtr& picture : pictures()) {
        for (const RenderChoice& choice : {RenderChoice{RENDER_BAYER_2, 100, SCAN_SERPENTINE},
                                           RenderChoice{RENDER_BAYER_8, 63, SCAN_SERPENTINE},
                                           RenderChoice{RENDER_NONE, 100, SCAN_LEFT_TO_RIGHT}}) {
            const std::vector<double> expected = reference_totals(picture.get(), sets, choice);
            ScoreRanking want;
            merge_scores(expected.data(), int(expected.size()), 2, &want);
            for (ScorePath path : score_paths_to_test()) {
                for (int keep : {0, 2}) {
                    ScoreOptions options;
                    options.keep = keep;
                    options.path = path;
                    options.threads = 2;
                    std::vector<double> totals(sets.size());
                    ASSERT_EQ(score_sets(picture.get(), sets.data(), int(sets.size()), with_render(options, choice), totals.data()),
                              SCORE_OK);
                    for (size_t s = 0; s < sets.size(); ++s) {
                        if (keep == 0 || !std::isinf(totals[s])) {
                            ASSERT_EQ(totals[s], expected[s]) << describe(choice) << ", keep " << keep << ", set " << s;
                        }
                    }
                    ScoreRanking got;
                    merge_scores(totals.data(), int(totals.size()), 2, &got);
                    ASSERT_EQ(got.best.size(), want.best.size());
                    for (size_t i = 0; i < want.best.size(); ++i) {
                        EXPECT_EQ(got.best[i].position, want.best[i].position) << describe(choice) << ", keep " << keep;
                    }
                }
            }
        }
    }
}

TEST(ScoreSetsRendered, ScreenSetsTakeTheDisplaysPaletteAndRenderAsTheyWereScored)
{
    // The display's colours in reverse, and the sets holding colours 1 and 3 (in this
    // palette, the built-in 14 and 12), ranked under Atkinson at 80 % and the best rendered.
    DisplayPalette reversed;
    // Colour i takes the built-in colour 15 - i. A scorer that ignored the given palette would
    // therefore use wrong colours.
    for (int i = 0; i < 16; ++i) {
        std::memcpy(reversed.rgb[i], TARGET_PALETTE[15 - i], 3);
    }
    const RasterPtr picture = make_rgb(SCREEN_WIDTH, SCREEN_HEIGHT, [](uint32_t x, uint32_t y, int c) {
        return (x * (c + 1) + y * (3 - c)) % 256;
    });
    SetFilter filter;
    // One bit for each colour number: bits 1 and 3 give the mask 10.
    filter.with = (1u << 1) | (1u << 3);
    const std::vector<int> positions = admitted_sets(filter);
    ScoreOptions options;
    options.keep = 3;
    options.threads = 2;
    options.render = RenderChoice{RENDER_ATKINSON, 80, SCAN_SERPENTINE};
    // The options hold a pointer, so reversed has to outlive every call that uses them, including
    // render_set further down.
    options.palette = &reversed;
    ScreenRanking ranking;
    ASSERT_EQ(rank_screen_sets(picture.get(), positions, options, &ranking), SCORE_OK);

    std::vector<SetColours> sets;
    for (int position : positions) {
        sets.push_back(set_colours(palette_sets()[size_t(position)], &reversed));
    }
    const std::vector<double> expected = reference_totals(picture.get(), sets, options.render);
    ScoreRanking want;
    merge_scores(expected.data(), int(expected.size()), 3, &want);
    ASSERT_EQ(ranking.best.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        // The reference was ranked over the filtered list, while rank_screen_sets reports places
        // in palette_sets(). positions turns one into the other: place 0 in the filtered list is
        // positions[0].
        EXPECT_EQ(ranking.best[i].position, positions[size_t(want.best[i].position)]);
        EXPECT_EQ(ranking.best[i].total, want.best[i].total);
    }

    const PaletteSet& best = ranking.best[0].set;
    const RasterPtr index(raster_create(SCREEN_WIDTH, SCREEN_HEIGHT, RASTER_GREY));
    const RasterPtr preview(raster_create(SCREEN_WIDTH, SCREEN_HEIGHT, RASTER_RGB));
    ASSERT_EQ(render_set(picture.get(), best, index.get(), preview.get(), nullptr, options), SCORE_OK);
    const RasterPtr palette(raster_create(4, 1, RASTER_RGB));
    // The reference needs the same reversed colours, or its rendering would differ even when the
    // chosen set is right.
    load_palette_raster(palette.get(), best, reversed.rgb);
    const RasterPtr want_index(raster_create(SCREEN_WIDTH, SCREEN_HEIGHT, RASTER_GREY));
    const RasterPtr want_preview(raster_create(SCREEN_WIDTH, SCREEN_HEIGHT, RASTER_RGB));
    // Rendering the winner once more must return exactly the total it was ranked by, which ties
    // the picture shown to the score.
    EXPECT_EQ(render_to_palette(picture.get(), palette.get(), want_index.get(), want_preview.get(), options.render),
              ranking.best[0].total);
    EXPECT_EQ(ppm_bytes(preview.get()), ppm_bytes(want_preview.get()));
    for (uint32_t y = 0; y < SCREEN_HEIGHT; ++y) {
        // A grey raster has one byte per pixel, so SCREEN_WIDTH bytes are one whole row of palette
        // entries.
        ASSERT_EQ(std::memcmp(index->rows[y], want_index->rows[y], SCREEN_WIDTH), 0) << "row " << y;
    }
}

// Adds to the vector without a lock, so it relies on score_sets not making two of these calls at
// once, even with several threads.
void count_progress(void* context, int done)
{
    auto* calls = static_cast<std::vector<int>*>(context);
    calls->push_back(done);
}

// The context is the cancel flag itself, and the count is ignored: the first report already raises
// it.
void cancel_at_first(void* context, int)
{
    static_cast<std::atomic<bool>*>(context)->store(true);
}

TEST(ScoreSetsRendered, ReportsEachSetOnceRefusesBadChoicesAndStopsWhenCancelled)
{
    const RasterPtr picture = std::move(pictures()[0]);
    const std::vector<SetColours> sets = some_sets();
    std::vector<double> totals(sets.size());
    const RenderChoice choice{RENDER_BURKES, 100, SCAN_SERPENTINE};

    std::vector<int> calls;
    ScoreOptions options;
    options.threads = 2;
    options.progress = count_progress;
    options.progress_context = &calls;
    ASSERT_EQ(score_sets(picture.get(), sets.data(), int(sets.size()), with_render(options, choice), totals.data()), SCORE_OK);
    ASSERT_EQ(calls.size(), sets.size());
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i], int(i) + 1);
    }

    // Cancelled with every set to the end, and while estimating.
    for (int keep : {0, 1}) {
        for (int threads : {1, 3}) {
            std::atomic<bool> cancel{false};
            ScoreOptions cancelling;
            cancelling.cancel = &cancel;
            cancelling.progress = cancel_at_first;
            cancelling.progress_context = &cancel;
            cancelling.keep = keep;
            cancelling.threads = threads;
            EXPECT_EQ(score_sets(picture.get(), sets.data(), int(sets.size()), with_render(cancelling, choice), totals.data()),
                      SCORE_CANCELLED)
                << "keep " << keep << ", threads " << threads;
        }
    }

    for (const RenderChoice& bad : {RenderChoice{RENDER_BURKES, 101, SCAN_SERPENTINE},
                                    RenderChoice{RENDER_BURKES, -1, SCAN_SERPENTINE},
                                    RenderChoice{static_cast<Renderer>(RENDERER_COUNT), 100, SCAN_SERPENTINE},
                                    RenderChoice{RENDER_BURKES, 100, static_cast<Scan>(7)}}) {
        EXPECT_EQ(score_sets(picture.get(), sets.data(), int(sets.size()), with_render(ScoreOptions{}, bad), totals.data()),
                  SCORE_BAD_ARGUMENT);
    }
    const RasterPtr grey(raster_create(4, 4, RASTER_GREY));
    EXPECT_EQ(score_sets(grey.get(), sets.data(), int(sets.size()), with_render(ScoreOptions{}, choice), totals.data()),
              SCORE_BAD_ARGUMENT);
}

}  // namespace
