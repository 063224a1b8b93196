// The whole pruned search (keep 1, all 1302 sets) under each renderer, timed against the
// default Floyd-Steinberg search on the same picture in the same iterations, so that the
// "ratio" counter (renderer's time over the default's) holds up on a busy machine; each
// renderer's kernel scoring every set to the end; and the adjustments, timed against the
// search they precede.
//
//     build/release/bin/score_rendered_bench [--strength PERCENT] [picture base names...] [--benchmark_... options]
//
// Without picture names it uses the bundled sample; the renderers run at full strength
// unless --strength says otherwise (the default search is always at full strength).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dither/adjust.h"
#include "dither/render.h"
#include "raster/raster.h"
#include "screen/palette.h"
#include "search/screen_sets.h"

namespace {

std::vector<std::string> picture_names;
std::vector<RasterPtr> loaded;
int strength = RENDER_STRENGTH_MAX;

// Built on the first call. Both benchmarks size their totals from it before their loops, so
// building the list is never timed.
const std::vector<SetColours>& all_sets()
{
    static const std::vector<SetColours> sets = screen_set_colours();
    return sets;
}

// Returns the wall time of one search. totals needs a slot for each set, and the caller reuses it
// so that allocating it stays out of the time.
double seconds_of(const Raster* picture, const RenderChoice& choice, int threads, std::vector<double>& totals)
{
    ScoreOptions options;
    options.threads = threads;
    options.render = choice;
    const auto start = std::chrono::steady_clock::now();
    score_sets(picture, all_sets().data(), int(all_sets().size()), options, totals.data());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Arguments: renderer, threads (0: all), picture.
void renderer_against_default(benchmark::State& state)
{
    const RenderChoice choice{static_cast<Renderer>(state.range(0)), strength, SCAN_SERPENTINE};
    const int threads = state.range(1) == 0 ? score_threads_available() : int(state.range(1));
    const Raster* picture = loaded[size_t(state.range(2))].get();
    std::vector<double> totals(all_sets().size());
    double ours = 0.0, fs = 0.0;
    for (auto _ : state) {
        fs += seconds_of(picture, RenderChoice{}, threads, totals);
        ours += seconds_of(picture, choice, threads, totals);
        benchmark::DoNotOptimize(totals.data());
    }
    char label[256];
    std::snprintf(label, sizeof label, "%s %d%% %s, %d thread%s", renderer_info(choice.renderer).name, strength,
                  picture_names[size_t(state.range(2))].c_str(), threads, threads == 1 ? "" : "s");
    state.SetLabel(label);
    state.counters["ratio"] = ours / fs;
    state.counters["default_ms"] = 1000.0 * fs / double(state.iterations());
    state.counters["renderer_ms"] = 1000.0 * ours / double(state.iterations());
}

// Every set to the end under one renderer (keep 0, one thread), on the first picture: the
// kernel's own cost per pixel and set, with no pruning to stand in for work. Under
// `perf stat -e instructions`, instructions over iterations * sets * pixels are the
// kernel's instructions per pixel and set.
void renderer_unpruned(benchmark::State& state)
{
    const Raster* picture = loaded[0].get();
    ScoreOptions options;
    options.keep = 0;
    options.render = RenderChoice{static_cast<Renderer>(state.range(0)), strength, SCAN_SERPENTINE};
    std::vector<double> totals(all_sets().size());
    for (auto _ : state) {
        score_sets(picture, all_sets().data(), int(all_sets().size()), options, totals.data());
        benchmark::DoNotOptimize(totals.data());
    }
    state.SetLabel(std::string(renderer_info(options.render.renderer).name) + " " + std::to_string(strength) + "%");
    const double pixel_sets = double(picture->width) * picture->height * double(all_sets().size());
    state.counters["per_pixel_set"] =
        benchmark::Counter(pixel_sets, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The adjustments on a copy of the picture, against the default search that follows them.
void adjustments_against_search(benchmark::State& state)
{
    const Raster* picture = loaded[size_t(state.range(0))].get();
    // The adjustments work in place, while the loaded picture is shared with the other benchmarks
    // and must stay as it was.
    RasterPtr copy(raster_create(picture->width, picture->height, RASTER_RGB));
    Adjustments adjustments;
    adjustments.brightness = 20;
    adjustments.contrast = 15;
    adjustments.saturation = -30;
    adjustments.gamma = 140;
    std::vector<double> totals(all_sets().size());
    double adjusting = 0.0, searching = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Copied afresh in each iteration, or the adjustments would pile up on one another. The
        // copying counts towards the adjusting time.
        for (uint32_t y = 0; y < picture->height; ++y) {
            // Three bytes a pixel, which holds because main accepts only RGB pictures; a row 320
            // wide is 960 bytes.
            std::copy_n(picture->rows[y], 3 * size_t{picture->width}, copy->rows[y]);
        }
        adjust_picture(copy.get(), adjustments);
        adjusting += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Searches the adjusted copy on one thread, so a ratio below 1 means that adjusting costs
        // less than a single-threaded search.
        searching += seconds_of(copy.get(), RenderChoice{}, 1, totals);
    }
    state.SetLabel("adjustments " + picture_names[size_t(state.range(0))]);
    state.counters["ratio"] = adjusting / searching;
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--strength" && i + 1 < argc) {
            strength = std::atoi(argv[++i]);
            if (strength < 0 || strength > RENDER_STRENGTH_MAX) {
                std::fprintf(stderr, "score_rendered_bench: --strength takes 0 to 100\n");
                return 1;
            }
        } else {
            picture_names.push_back(argv[i]);
        }
    }
    if (picture_names.empty()) {
        picture_names.push_back(SAMPLE_PICTURE);
    }
    for (const std::string& name : picture_names) {
        RasterPtr picture(raster_load(name.c_str()));
        if (picture == nullptr || picture->kind != RASTER_RGB) {
            std::fprintf(stderr, "score_rendered_bench: %s does not load as an RGB picture\n", name.c_str());
            return 1;
        }
        loaded.push_back(std::move(picture));
    }
    for (int r = 0; r < RENDERER_COUNT; ++r) {
        benchmark::RegisterBenchmark("renderer_unpruned", renderer_unpruned)->Arg(r)->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    for (int p = 0; p < int(loaded.size()); ++p) {
        for (int threads : {1, 0}) {
            for (int r = 0; r < RENDERER_COUNT; ++r) {
                benchmark::RegisterBenchmark("renderer_against_default", renderer_against_default)
                    ->Args({r, threads, p})
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
            }
        }
        benchmark::RegisterBenchmark("adjustments_against_search", adjustments_against_search)
            ->Args({p})
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
