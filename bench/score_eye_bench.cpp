// The eye judge's searches timed against today's dither search on the same picture in the
// same iterations, so that each "ratio" counter (eye's time over the dither search's)
// holds up on a busy machine:
//
// - eye_against_dither: all 1302 sets, keep 1, under Floyd-Steinberg, on one thread and
//   on every thread the process may use;
// - best_against_dither: every renderer with every set ("--dither best"), keep 1;
// - eye_exact_against_plain: every set scored to the end by the fast path and by the plain
//   reference; "mismatches" counts the sets whose totals differ (always 0).
//
//     build/release/bin/score_eye_bench [picture base names...] [--benchmark_... options]
//
// Without picture names it uses the bundled sample.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "raster/raster.h"
#include "screen/palette.h"
#include "search/score_eye.h"
#include "search/screen_renderers.h"
#include "search/screen_sets.h"

namespace {

// Entry i here and entry i of loaded are the same picture, and the benchmarks' picture argument
// indexes both. main fills both lists before it registers any benchmark and stops at the first
// picture that fails, so the indices stay in step.
std::vector<std::string> picture_names;
std::vector<RasterPtr> loaded;

const std::vector<SetColours>& all_sets()
{
    // Built on the first call and shared afterwards. The benchmarks size their totals from it
    // before their loops, which keeps the building out of the timings.
    static const std::vector<SetColours> sets = screen_set_colours();
    return sets;
}

std::vector<int> all_positions()
{
    return admitted_sets(SetFilter{});
}

// Calls run exactly once and returns its wall time, so work spread over several threads counts as
// elapsed time, not as the sum over threads. The steady clock cannot jump when the system time is
// set.
template <typename Run>
double seconds(Run run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Wall time of one whole score_sets call. totals needs room for one score per set, since only its
// bare pointer is passed on. Callers reuse one vector for both judges, so it ends up holding the
// later search's scores.
double search_seconds(const Raster* picture, ScoreJudge judge, int threads, std::vector<double>& totals)
{
    ScoreOptions options;
    options.threads = threads;
    options.judge = judge;
    return seconds([&] { score_sets(picture, all_sets().data(), int(all_sets().size()), options, totals.data()); });
}

void label(benchmark::State& state, const char* what, int picture, int threads)
{
    char text[256];
    // A long picture name is cut to fit the buffer, never written past it.
    std::snprintf(text, sizeof text, "%s %s, %d thread%s", what, picture_names[size_t(picture)].c_str(), threads,
                  threads == 1 ? "" : "s");
    state.SetLabel(text);
}

// Arguments: threads (0: all), picture.
void eye_against_dither(benchmark::State& state)
{
    // Resolved here so that the label shows the real number of threads, not 0.
    const int threads = state.range(0) == 0 ? score_threads_available() : int(state.range(0));
    const Raster* picture = loaded[size_t(state.range(1))].get();
    std::vector<double> totals(all_sets().size());
    double eye = 0.0, dither = 0.0;
    // Both searches run in every iteration and only their sums are divided: dither times of 10 and
    // 12 ms with eye times of 30 and 36 ms give 66 / 22 = 3.
    for (auto _ : state) {
        dither += search_seconds(picture, SCORE_JUDGE_DITHER, threads, totals);
        eye += search_seconds(picture, SCORE_JUDGE_EYE, threads, totals);
        benchmark::DoNotOptimize(totals.data());
    }
    label(state, "eye", int(state.range(1)), threads);
    state.counters["ratio"] = eye / dither;
    state.counters["dither_ms"] = 1000.0 * dither / double(state.iterations());
    state.counters["eye_ms"] = 1000.0 * eye / double(state.iterations());
}

// Arguments: threads (0: all), picture.
void best_against_dither(benchmark::State& state)
{
    const int threads = state.range(0) == 0 ? score_threads_available() : int(state.range(0));
    const Raster* picture = loaded[size_t(state.range(1))].get();
    const std::vector<int> positions = all_positions();
    std::vector<double> totals(all_sets().size());
    double best = 0.0, dither = 0.0;
    for (auto _ : state) {
        dither += search_seconds(picture, SCORE_JUDGE_DITHER, threads, totals);
        // The options and an empty ranking are made afresh outside the timed call, so setting them
        // up does not count towards best.
        ScoreOptions options;
        options.threads = threads;
        options.judge = SCORE_JUDGE_EYE;
        RendererRanking ranking;
        best += seconds([&] { rank_screen_renderers(picture, positions, options, &ranking); });
        benchmark::DoNotOptimize(ranking.best.data());
    }
    label(state, "every renderer", int(state.range(1)), threads);
    state.counters["ratio"] = best / dither;
    state.counters["dither_ms"] = 1000.0 * dither / double(state.iterations());
    state.counters["best_ms"] = 1000.0 * best / double(state.iterations());
}

// Arguments: picture.
void eye_exact_against_plain(benchmark::State& state)
{
    const Raster* picture = loaded[size_t(state.range(0))].get();
    const int count = int(all_sets().size());
    std::vector<double> fast(all_sets().size()), plain(all_sets().size());
    // Summed over both paths and every iteration, so a set that differs on both paths counts
    // twice.
    int mismatches = 0;
    for (auto _ : state) {
        ScoreOptions options;
        options.judge = SCORE_JUDGE_EYE;
        // With 0 nothing is pruned, so every total is complete and can be compared with the plain
        // one.
        options.keep = 0;
        options.threads = score_threads_available();
        for (ScorePath path : {SCORE_PATH_PORTABLE, score_path_fastest()}) {
            options.path = path;
            score_sets(picture, all_sets().data(), count, options, fast.data());
            score_eye_sets_plain(picture, all_sets().data(), count, options, plain.data());
            for (int s = 0; s < count; ++s) {
                // Compared exactly, with no tolerance: a difference in the last bit counts as 1.
                mismatches += fast[size_t(s)] != plain[size_t(s)];
            }
        }
    }
    label(state, "exact", int(state.range(0)), score_threads_available());
    state.counters["mismatches"] = mismatches;
}

}  // namespace

int main(int argc, char** argv)
{
    // Must come first: it takes the options it recognises out of argv and lowers argc, and
    // whatever remains is read as a picture name.
    benchmark::Initialize(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        picture_names.push_back(argv[i]);
    }
    if (picture_names.empty()) {
        picture_names.push_back(SAMPLE_PICTURE);
    }
    for (const std::string& name : picture_names) {
        RasterPtr picture(raster_load(name.c_str()));
        if (picture == nullptr || picture->kind != RASTER_RGB) {
            std::fprintf(stderr, "score_eye_bench: %s does not load as an RGB picture\n", name.c_str());
            return 1;
        }
        loaded.push_back(std::move(picture));
    }
    for (int p = 0; p < int(loaded.size()); ++p) {
        // The 0 is turned into the available thread count inside the benchmark.
        for (int threads : {1, 0}) {
            benchmark::RegisterBenchmark("eye_against_dither", eye_against_dither)
                ->Args({threads, p})
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
        for (int threads : {1, 0}) {
            // Real time is reported because the main thread's CPU time would miss the work of
            // other threads. With one iteration, the ratio rests on a single pair of timings.
            benchmark::RegisterBenchmark("best_against_dither", best_against_dither)
                ->Args({threads, p})
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(1);
        }
        benchmark::RegisterBenchmark("eye_exact_against_plain", eye_exact_against_plain)
            ->Args({p})
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
