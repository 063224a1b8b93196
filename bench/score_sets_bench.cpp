// Time per pixel and set of the plain ditherer and of the set scorer on each path, over
// the bundled sample photograph. Run build/release/bin/score_sets_bench; the counter
// "per_pixel_set" is the time for one pixel of one set.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "dither/dither.h"
#include "search/score_sets.h"
#include "search/screen_sets.h"
#include "raster/raster.h"
#include "screen/palette.h"

namespace {

const Raster* sample()
{
    static const Raster* picture = raster_load(SAMPLE_PICTURE);
    return picture;
}

const std::vector<SetColours>& all_sets()
{
    static const std::vector<SetColours> sets = screen_set_colours();
    return sets;
}

void count_pixel_sets(benchmark::State& state, double sets_per_iteration)
{
    const double pixels = static_cast<double>(sample()->width) * sample()->height;
    state.counters["per_pixel_set"] =
        benchmark::Counter(pixels * sets_per_iteration, benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
}

// One set per iteration, cycling through all of them.
void plain_ditherer(benchmark::State& state)
{
    const Raster* picture = sample();
    Raster* palette = raster_create(4, 1, RASTER_RGB);
    Raster* index = raster_create(picture->width, picture->height, RASTER_GREY);
    Raster* preview = raster_create(picture->width, picture->height, RASTER_RGB);
    size_t next = 0;
    for (auto _ : state) {
        std::memcpy(palette->rows[0], all_sets()[next].rgb, sizeof(SetColours::rgb));
        next = (next + 1) % all_sets().size();
        benchmark::DoNotOptimize(dither_to_palette(picture, palette, index, preview));
    }
    count_pixel_sets(state, 1.0);
    raster_destroy(palette);
    raster_destroy(index);
    raster_destroy(preview);
}

// All 1302 sets per iteration, as the search scores them. With pruning the figure is the
// cost of the search per pixel and set it stands for, not per pixel actually dithered.
void set_scorer(benchmark::State& state)
{
    const auto path = static_cast<ScorePath>(state.range(0));
    const bool prune = state.range(1) != 0;
    const int threads = static_cast<int>(state.range(2));
    if (!score_path_runs(path)) {
        state.SkipWithError("this processor does not run the path");
        return;
    }
    std::vector<double> totals(all_sets().size());
    for (auto _ : state) {
        ScoreOptions options;
        options.keep = prune ? 1 : 0;
        options.path = path;
        options.threads = threads;
        score_sets(sample(), all_sets().data(), static_cast<int>(all_sets().size()), options, totals.data());
        benchmark::DoNotOptimize(totals.data());
    }
    count_pixel_sets(state, static_cast<double>(all_sets().size()));
}

BENCHMARK(plain_ditherer)->Unit(benchmark::kMillisecond);
BENCHMARK(set_scorer)
    ->ArgNames({"path", "prune", "threads"})
    ->Args({SCORE_PATH_PORTABLE, 0, 1})
    ->Args({SCORE_PATH_PORTABLE, 1, 1})
    ->Args({SCORE_PATH_AVX2, 0, 1})
    ->Args({SCORE_PATH_AVX2, 1, 1})
    ->Args({SCORE_PATH_AVX2, 1, 15})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
