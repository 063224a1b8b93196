#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "dither/adjust.h"
#include "dither/eye_judge.h"
#include "dither/render.h"
#include "screen/palette.h"
#include "screen/palette_file.h"
#include "search/eye_render.h"
#include "search/score_eye.h"
#include "search/screen_renderers.h"
#include "search/screen_sets.h"
#include "score_paths.h"
#include "test_support.h"

namespace {

ScoreOptions eye_options(const RenderChoice& choice = {}, int keep = 0, int threads = 1)
{
    ScoreOptions options;
    options.judge = SCORE_JUDGE_EYE;
    options.render = choice;
    options.keep = keep;
    options.threads = threads;
    return options;
}

std::vector<double> plain_totals(const Raster* source, const std::vector<SetColours>& sets, const RenderChoice& choice)
{
    std::vector<double> totals(sets.size());
    EXPECT_EQ(score_eye_sets_plain(source, sets.data(), int(sets.size()), eye_options(choice), totals.data()), SCORE_OK);
    return totals;
}

// Every seventh of the screen's sets, and one with an entry twice over.
std::vector<SetColours> some_sets()
{
    std::vector<SetColours> sets;
    for (int i = 0; i < PALETTE_SET_COUNT; i += 7) {
        sets.push_back(set_colours(palette_sets()[i]));
    }
    SetColours twice = sets[3];
    std::memcpy(twice.rgb[2], twice.rgb[1], 3);
    sets.push_back(twice);
    return sets;
}

// Pictures that catch a scorer out: a photograph-like scene cut small, flat fields (black,
// a palette colour, one halfway between two), palette-coloured blocks with halfway colours
// among them, a hard edge, one bright pixel, an adjusted ramp; odd sizes, and rows fewer
// than the blur reaches.
std::vector<RasterPtr> pictures()
{
    std::vector<RasterPtr> list;
    const RasterPtr scene = make_scene(5);
    list.push_back(make_rgb(33, 21, [&](uint32_t x, uint32_t y, int c) { return scene->rows[4 * y][3 * (4 * x) + c]; }));
    list.push_back(make_rgb(19, 9, [](uint32_t, uint32_t, int) { return 0; }));
    list.push_back(make_rgb(19, 9, [](uint32_t, uint32_t, int c) { return TARGET_PALETTE[10][c]; }));
    list.push_back(make_rgb(19, 9, [](uint32_t, uint32_t, int c) { return (TARGET_PALETTE[3][c] + TARGET_PALETTE[4][c] + 1) / 2; }));
    list.push_back(make_rgb(29, 17, [](uint32_t x, uint32_t y, int c) {
        const int a = (x / 4 + y / 3) % 16, b = (x / 4 + 3 * (y / 3) + 1) % 16;
        return (x + y) % 3 ? TARGET_PALETTE[a][c] : (TARGET_PALETTE[a][c] + TARGET_PALETTE[b][c] + 1) / 2;
    }));
    list.push_back(make_rgb(22, 13, [](uint32_t x, uint32_t y, int) { return x + y < 16 ? 255 : 0; }));
    list.push_back(make_rgb(15, 11, [](uint32_t x, uint32_t y, int) { return x == 7 && y == 5 ? 255 : 0; }));
    RasterPtr ramp = make_rgb(27, 3, [](uint32_t x, uint32_t y, int c) { return (x * 9 + y * (c + 2) * 5) % 256; });
    Adjustments adjustments;
    adjustments.brightness = 20;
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
        list.push_back({static_cast<Renderer>(r), 100, SCAN_SERPENTINE});
    }
    list.push_back({RENDER_FLOYD_STEINBERG, 45, SCAN_LEFT_TO_RIGHT});
    list.push_back({RENDER_JARVIS, 0, SCAN_SERPENTINE});
    list.push_back({RENDER_BAYER_4, 70, SCAN_SERPENTINE});
    list.push_back({RENDER_ATKINSON, 100, SCAN_LEFT_TO_RIGHT});
    return list;
}

std::string describe(const RenderChoice& choice, const Raster* picture)
{
    return std::string(renderer_info(choice.renderer).name) + " " + std::to_string(choice.strength) + "% " +
           scan_name(choice.scan) + " on " + std::to_string(picture->width) + "x" + std::to_string(picture->height);
}

}  // namespace

// Scored to the end, every set's eye total is the plain reference's (each set rendered
// whole and judged by eye_total) bit for bit, under every renderer, strength and scan, on
// every path.
TEST(ScoreSetsEye, EveryTotalIsThePlainReferencesBitForBit)
{
    const std::vector<SetColours> sets = some_sets();
    for (const RasterPtr& picture : pictures()) {
        for (const RenderChoice& choice : choices()) {
            const std::vector<double> expected = plain_totals(picture.get(), sets, choice);
            for (ScorePath path : score_paths_to_test()) {
                ScoreOptions options = eye_options(choice, 0, 2);
                options.path = path;
                std::vector<double> totals(sets.size());
                ASSERT_EQ(score_sets(picture.get(), sets.data(), int(sets.size()), options, totals.data()), SCORE_OK);
                for (size_t s = 0; s < sets.size(); ++s) {
                    ASSERT_EQ(totals[s], expected[s]) << describe(choice, picture.get()) << ", path " << path << ", set " << s;
                }
            }
        }
    }
}

// Where two entries are exactly as near, the float lanes' rounded differences can point
// either way; only settling such close calls exactly renders the reference's choice (the
// lower entry), and so its screen and total. The first pixel is the tie, and its error
// carries on, under the default rendering and every other kernel's lanes.
TEST(ScoreSetsEye, ColoursExactlyHalfwayBetweenTwoEntriesRenderAsTheReferenceRendersThem)
{
    const std::vector<HalfwayTie> ties = halfway_ties();
    ASSERT_GE(ties.size(), 100u);
    std::vector<RenderChoice> kernels;
    for (int r = 0; r < DIFFUSION_KERNEL_COUNT; ++r) {
        kernels.push_back({static_cast<Renderer>(r), 100, SCAN_SERPENTINE});
    }
    for (const HalfwayTie& tie : ties) {
        // The rest at the lower level, so that a screen and its mirror image (high and
        // low entries swapped) do not look alike, as they would on an even field.
        const RasterPtr picture = make_rgb(3, 2, [&](uint32_t x, uint32_t y, int c) {
            return x == 0 && y == 0 ? tie.channel[c].mid : tie.channel[c].low;
        });
        for (const RenderChoice& choice : kernels) {
            const std::vector<double> expected = plain_totals(picture.get(), tie.sets, choice);
            for (ScorePath path : score_paths_to_test()) {
                ScoreOptions options = eye_options(choice);
                options.path = path;
                std::vector<double> totals(tie.sets.size());
                ASSERT_EQ(score_sets(picture.get(), tie.sets.data(), int(tie.sets.size()), options, totals.data()), SCORE_OK);
                ASSERT_EQ(totals, expected) << describe(choice, picture.get()) << ", path " << path << ", " << tie.name();
            }
        }
    }
}

// Cut short for N best, the answer is the plain reference's on any thread count, however
// the sets are rendered: every total either the reference's or +infinity, the same
// improvements and the same N best.
// Among the pictures: flat fields that many sets render alike (exact ties, which only the
// order decides), and white for sets without white, whose totals are mostly the lightness
// none of their colours reaches (the floor a set is cut on before it is rendered).
TEST(ScoreSetsEye, KeepsTheBestExactlyOnAnyThreadCount)
{
    const std::vector<RasterPtr> list = pictures();
    const RasterPtr white = make_rgb(19, 9, [](uint32_t, uint32_t, int) { return 255; });
    SetFilter no_white;
    no_white.without = 1u << 1;
    const struct {
        const Raster* picture;
        SetFilter filter;
    } cases[] = {{list[0].get(), {}}, {list[3].get(), {}}, {list[4].get(), {}}, {list[5].get(), {}},
                 {white.get(), no_white}, {white.get(), {}}};
    for (const auto& c : cases) {
        std::vector<SetColours> sets;
        for (int position : admitted_sets(c.filter)) {
            sets.push_back(set_colours(palette_sets()[size_t(position)]));
        }
        const Raster* picture = c.picture;
        // The default rendering (its lanes each at their own row), another error diffusion
        // at full strength (lanes in batches on one row) and a pattern (one set at a time).
        for (const RenderChoice& choice : {RenderChoice{}, RenderChoice{RENDER_SIERRA_LITE, 100, SCAN_LEFT_TO_RIGHT},
                                           RenderChoice{RENDER_BAYER_8, 100, SCAN_SERPENTINE}}) {
            const std::vector<double> expected = plain_totals(picture, sets, choice);
            for (int keep : {1, 8}) {
                ScoreRanking want;
                merge_scores(expected.data(), int(expected.size()), keep, &want);
                for (int threads : {1, 3, 16}) {
                    std::vector<double> totals(sets.size());
                    ASSERT_EQ(score_sets(picture, sets.data(), int(sets.size()), eye_options(choice, keep, threads),
                                         totals.data()),
                              SCORE_OK);
                    int cut = 0;
                    for (size_t s = 0; s < sets.size(); ++s) {
                        if (totals[s] < 1e300) {
                            ASSERT_EQ(totals[s], expected[s]) << describe(choice, picture) << ", set " << s;
                        } else {
                            ++cut;
                        }
                    }
                    EXPECT_GT(cut, 0) << "no set was cut short: " << describe(choice, picture);
                    ScoreRanking got;
                    merge_scores(totals.data(), int(totals.size()), keep, &got);
                    ASSERT_EQ(got.best.size(), want.best.size());
                    for (size_t b = 0; b < want.best.size(); ++b) {
                        EXPECT_EQ(got.best[b].position, want.best[b].position)
                            << describe(choice, picture) << ", keep " << keep << ", threads " << threads;
                        EXPECT_EQ(got.best[b].total, want.best[b].total);
                    }
                    ASSERT_EQ(got.improvements.size(), want.improvements.size());
                    for (size_t i = 0; i < want.improvements.size(); ++i) {
                        EXPECT_EQ(got.improvements[i].position, want.improvements[i].position);
                    }
                }
            }
        }
    }
}

// Grey sets on a white picture: every pixel takes the set's lightest grey, so a total is
// almost all its lightness floor (the least it can be, which cuts sets before they are
// rendered), and each set, a step lighter than the one before, improves on it by less
// than one per cent. A floor or a bound off by that much loses improvements or the best.
TEST(ScoreSetsEye, CutsNoSetItsFloorOrBoundCannotRuleOut)
{
    const RasterPtr white = make_rgb(21, 13, [](uint32_t, uint32_t, int) { return 255; });
    std::vector<SetColours> sets;
    for (int g = 20; g < 44; ++g) {
        SetColours set{};
        for (int k = 0; k < 4; ++k) {
            for (int c = 0; c < 3; ++c) {
                set.rgb[k][c] = static_cast<uint8_t>(g * k / 3);
            }
        }
        sets.push_back(set);
        sets.push_back(set);  // an exact tie, which only the order decides
    }
    // The default rendering, another error diffusion and a pattern: each way of rendering
    // sets cuts on the same floor and bounds.
    for (const RenderChoice& choice : {RenderChoice{}, RenderChoice{RENDER_STUCKI, 100, SCAN_SERPENTINE},
                                       RenderChoice{RENDER_BAYER_2, 100, SCAN_SERPENTINE}}) {
        const std::vector<double> expected = plain_totals(white.get(), sets, choice);
        for (int keep : {1, 3}) {
            ScoreRanking want;
            merge_scores(expected.data(), int(expected.size()), keep, &want);
            ASSERT_EQ(want.improvements.size(), sets.size() / 2) << describe(choice, white.get());
            for (int threads : {1, 4}) {
                std::vector<double> totals(sets.size());
                ASSERT_EQ(score_sets(white.get(), sets.data(), int(sets.size()), eye_options(choice, keep, threads),
                                     totals.data()),
                          SCORE_OK);
                ScoreRanking got;
                merge_scores(totals.data(), int(totals.size()), keep, &got);
                ASSERT_EQ(got.improvements.size(), want.improvements.size())
                    << describe(choice, white.get()) << ", keep " << keep << ", threads " << threads;
                for (size_t i = 0; i < want.improvements.size(); ++i) {
                    EXPECT_EQ(got.improvements[i].position, want.improvements[i].position);
                    EXPECT_EQ(got.improvements[i].total, want.improvements[i].total);
                }
                ASSERT_EQ(got.best.size(), want.best.size());
                for (size_t b = 0; b < want.best.size(); ++b) {
                    EXPECT_EQ(got.best[b].position, want.best[b].position);
                }
            }
        }
    }
}

// A run scored in two slices, the second bounded by the first's totals, ranks as one call
// does; progress counts every set once; a raised cancel flag ends the call.
TEST(ScoreSetsEye, SlicesProgressAndCancelling)
{
    const std::vector<SetColours> sets = some_sets();
    const RasterPtr picture = std::move(pictures()[0]);
    const int count = int(sets.size());
    const int half = count / 2;
    std::vector<double> whole(sets.size()), sliced(sets.size());
    ASSERT_EQ(score_sets(picture.get(), sets.data(), count, eye_options({}, 3, 2), whole.data()), SCORE_OK);
    ASSERT_EQ(score_sets(picture.get(), sets.data(), half, eye_options({}, 3, 2), sliced.data()), SCORE_OK);
    ScoreOptions second = eye_options({}, 3, 2);
    second.prior_totals = sliced.data();
    second.prior_count = half;
    struct Count {
        int calls = 0;
        int last = 0;
    } heard;
    second.progress = [](void* context, int done) {
        Count* c = static_cast<Count*>(context);
        ++c->calls;
        c->last = done;
    };
    second.progress_context = &heard;
    ASSERT_EQ(score_sets(picture.get(), sets.data() + half, count - half, second, sliced.data() + half), SCORE_OK);
    EXPECT_EQ(heard.calls, count - half);
    EXPECT_EQ(heard.last, count - half);
    ScoreRanking a, b;
    merge_scores(whole.data(), count, 3, &a);
    merge_scores(sliced.data(), count, 3, &b);
    ASSERT_EQ(a.best.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(a.best[i].position, b.best[i].position);
        EXPECT_EQ(a.best[i].total, b.best[i].total);
    }

    std::atomic<bool> cancel{true};
    ScoreOptions cancelled = eye_options({}, 1, 3);
    cancelled.cancel = &cancel;
    EXPECT_EQ(score_sets(picture.get(), sets.data(), count, cancelled, whole.data()), SCORE_CANCELLED);
    EXPECT_EQ(score_eye_sets_plain(picture.get(), sets.data(), count, cancelled, whole.data()), SCORE_CANCELLED);
}

// The picture's side kept from call to call: a call over the same pixels gives the same
// totals from it, and a call over a picture with one pixel changed, of another size, or
// of the same bytes in other proportions, the new picture's, never the old one's.
TEST(ScoreSetsEye, APicturesSideKeptFromCallToCallIsNeverServedStale)
{
    const std::vector<SetColours> sets = some_sets();
    const std::vector<RasterPtr> list = pictures();
    RasterPtr changed = make_rgb(list[0]->width, list[0]->height,
                                 [&](uint32_t x, uint32_t y, int c) { return list[0]->rows[y][3 * x + c]; });
    changed->rows[17][3 * 30 + 1] ^= 0x40;
    // The same bytes in the same order, as a picture of other proportions.
    const uint32_t width = list[0]->width, height = list[0]->height;
    RasterPtr reshaped = make_rgb(height, width, [&](uint32_t x, uint32_t y, int c) {
        const size_t at = size_t(y) * height + x;
        return list[0]->rows[at / width][3 * (at % width) + c];
    });
    const Raster* order[] = {list[0].get(), list[0].get(), changed.get(), list[4].get(), list[0].get(), reshaped.get()};
    EyePicture kept;
    for (const RenderChoice& choice : {RenderChoice{}, RenderChoice{RENDER_BURKES, 100, SCAN_SERPENTINE},
                                       RenderChoice{RENDER_NONE, 100, SCAN_SERPENTINE}}) {
        for (const Raster* picture : order) {
            const std::vector<double> expected = plain_totals(picture, sets, choice);
            ScoreOptions options = eye_options(choice, 0, 2);
            options.eye_picture = &kept;
            std::vector<double> totals(sets.size());
            ASSERT_EQ(score_sets(picture, sets.data(), int(sets.size()), options, totals.data()), SCORE_OK);
            ASSERT_EQ(totals, expected) << describe(choice, picture);
        }
    }
}

// The screen's sets under the eye through the ranking every front end runs, from a palette
// file's colours and with a filter: the plain reference's best; a judge or a rendering out
// of range is refused.
TEST(ScoreSetsEye, RanksTheScreensSetsFromAPaletteFile)
{
    const char text[] = "000000\nffffff\n880000\naaffee\ncc44cc\n00cc55\n0000aa\neeee77\n"
                        "dd8855\n664400\nff7777\n333333\n777777\naaff66\n0088ff\nbbbbbb\n";
    DisplayPalette palette;
    ASSERT_EQ(palette_file_parse(text, sizeof text - 1, &palette).status, PALETTE_FILE_OK);
    const RasterPtr picture = std::move(pictures()[0]);
    SetFilter filter;
    filter.with = 1u << 5;
    const std::vector<int> positions = admitted_sets(filter);
    std::vector<SetColours> sets;
    for (int position : positions) {
        sets.push_back(set_colours(palette_sets()[size_t(position)], &palette));
    }
    const std::vector<double> expected = plain_totals(picture.get(), sets, {});
    ScoreRanking want;
    merge_scores(expected.data(), int(expected.size()), 4, &want);
    ScoreOptions options = eye_options({}, 4, 4);
    options.palette = &palette;
    ScreenRanking got;
    ASSERT_EQ(rank_screen_sets(picture.get(), positions, options, &got), SCORE_OK);
    ASSERT_EQ(got.best.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(got.best[i].position, positions[size_t(want.best[i].position)]);
        EXPECT_EQ(got.best[i].total, want.best[i].total);
    }

    std::vector<double> totals(sets.size());
    ScoreOptions bad = eye_options();
    bad.judge = static_cast<ScoreJudge>(2);
    EXPECT_EQ(score_sets(picture.get(), sets.data(), 3, bad, totals.data()), SCORE_BAD_ARGUMENT);
    bad = eye_options({RENDER_JARVIS, 101, SCAN_SERPENTINE});
    EXPECT_EQ(score_sets(picture.get(), sets.data(), 3, bad, totals.data()), SCORE_BAD_ARGUMENT);
    EXPECT_EQ(score_eye_sets_plain(picture.get(), sets.data(), 3, bad, totals.data()), SCORE_BAD_ARGUMENT);
}

// Every renderer with every set, ranked by the eye renderer after renderer, each bounded by
// the renderers before it: the N best pairs and the improvements of one plain ranking over
// all pairs, with progress counting every pair once.
TEST(ScoreSetsEye, RanksEveryRendererWithEverySetAsOneRanking)
{
    const RasterPtr picture = std::move(pictures()[0]);
    SetFilter filter;
    filter.without = 1u << 0;
    filter.with = 1u << 7;
    const std::vector<int> positions = admitted_sets(filter);
    std::vector<SetColours> sets;
    for (int position : positions) {
        sets.push_back(set_colours(palette_sets()[size_t(position)]));
    }
    std::vector<double> expected;
    for (int r = 0; r < RENDERER_COUNT; ++r) {
        const std::vector<double> one = plain_totals(picture.get(), sets, {static_cast<Renderer>(r), 100, SCAN_SERPENTINE});
        expected.insert(expected.end(), one.begin(), one.end());
    }
    const size_t count = positions.size();
    for (int keep : {1, 5}) {
        ScoreRanking want;
        merge_scores(expected.data(), int(expected.size()), keep, &want);
        ScoreOptions options = eye_options({}, keep, 3);
        struct Count {
            int calls = 0;
            int last = 0;
        } heard;
        options.progress = [](void* context, int done) {
            Count* c = static_cast<Count*>(context);
            ++c->calls;
            c->last = std::max(c->last, done);
        };
        options.progress_context = &heard;
        RendererRanking got;
        ASSERT_EQ(rank_screen_renderers(picture.get(), positions, options, &got), SCORE_OK);
        EXPECT_EQ(heard.calls, int(expected.size()));
        EXPECT_EQ(heard.last, int(expected.size()));
        ASSERT_EQ(got.best.size(), want.best.size());
        for (size_t i = 0; i < want.best.size(); ++i) {
            const size_t pair = size_t(want.best[i].position);
            EXPECT_EQ(int(got.best[i].renderer), int(pair / count)) << keep << " " << i;
            EXPECT_EQ(got.best[i].set.position, positions[pair % count]);
            EXPECT_EQ(got.best[i].set.total, want.best[i].total);
        }
        ASSERT_EQ(got.improvements.size(), want.improvements.size());
        for (size_t i = 0; i < want.improvements.size(); ++i) {
            EXPECT_EQ(int(got.improvements[i].renderer), int(size_t(want.improvements[i].position) / count));
            EXPECT_EQ(got.improvements[i].set.total, want.improvements[i].total);
        }
    }
    ScoreOptions with_priors = eye_options({}, 1);
    with_priors.prior_count = 1;
    with_priors.prior_totals = expected.data();
    RendererRanking refused;
    EXPECT_EQ(rank_screen_renderers(picture.get(), positions, with_priors, &refused), SCORE_BAD_ARGUMENT);
}

// The eye scorer's own row renderer writes render_to_palette's indices, row by row, under
// every renderer, strength and scan, set after set through the same working rows.
TEST(ScoreSetsEye, RowRendererWritesTheRenderersIndices)
{
    const std::vector<SetColours> sets = {set_colours(palette_sets()[0]), set_colours(palette_sets()[641]),
                                          set_colours(palette_sets()[1301]), some_sets().back()};
    const RasterPtr palette(raster_create(4, 1, RASTER_RGB));
    for (const RasterPtr& picture : pictures()) {
        const uint32_t width = picture->width, height = picture->height;
        std::vector<int32_t> linear(size_t(width) * height * 3);
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t i = 0; i < 3 * width; ++i) {
                linear[size_t(y) * 3 * width + i] = linearize(picture->rows[y][i]);
            }
        }
        const RasterPtr index(raster_create(width, height, RASTER_GREY));
        const RasterPtr preview(raster_create(width, height, RASTER_RGB));
        for (const RenderChoice& choice : choices()) {
            EyeRender render;
            ASSERT_TRUE(eye_render_open(render, linear.data(), width, height, choice));
            for (const SetColours& set : sets) {
                std::memcpy(palette->rows[0], set.rgb, sizeof set.rgb);
                render_to_palette(picture.get(), palette.get(), index.get(), preview.get(), choice);
                eye_render_begin(render, set.rgb);
                std::vector<uint8_t> row(width);
                for (uint32_t y = 0; y < height; ++y) {
                    eye_render_row(render, row.data());
                    ASSERT_EQ(0, std::memcmp(row.data(), index->rows[y], width)) << describe(choice, picture.get()) << " row " << y;
                }
            }
        }
    }
}
