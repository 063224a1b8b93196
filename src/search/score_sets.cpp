#include "search/score_sets.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

#include "dither/dither.h"
#include "search/score_bound.h"
#include "search/score_eye.h"
#include "search/score_lanes.h"
#include "search/score_rendered.h"
#include "search/score_schedule.h"

using score_schedule::GROUPS;
using score_schedule::LANES;
using score_schedule::Lane;
using score_schedule::Shared;
using score_schedule::UNBOUNDED;
using score_schedule::Worker;
using score_schedule::run_workers;
using score_schedule::start_set;

namespace {

// One pixel of the picture in linear light, plus one half so that the kernels' floor()
// rounds the carried error to nearest as the plain ditherer's shift does; then padding.
struct alignas(16) LinearPixel {
    float channel[4];
};

// How far, relative to itself, an estimated running total can be from the exact one: the
// float row sums are within (width + 5) * 2^-24 of the exact ones (five roundings of each
// pixel's positive terms, up to width - 1 of the sum), the double additions of rows and the
// plain ditherer's own pixel by pixel ones within one 2^-53 each; doubled, to cover the
// products of these factors and the multiplication by the result. Negative when the
// pictures are too wide for estimates to be of use.
double estimate_margin(uint32_t width, uint32_t height)
{
    const double row = (double(width) + 6.0) * 0x1p-24;
    if (row >= 0x1p-8) {
        return -1.0;
    }
    const double additions = (double(width) + 1.0) * double(height) * 0x1p-53;
    return 2.0 * (row / (1.0 - row) + additions);
}

RowKernel kernel_for(ScorePath path)
{
#if defined(__x86_64__) || defined(__i386__)
    if (path == SCORE_PATH_AVX2) {
        return score_row_avx2;
    }
#endif
    (void)path;
    return score_row_baseline;
}

}  // namespace

const char* score_strerror(ScoreStatus status)
{
    switch (status) {
    case SCORE_OK: return "no error";
    case SCORE_BAD_ARGUMENT: return "bad argument";
    case SCORE_PATH_UNAVAILABLE: return "the scoring path does not run on this processor";
    case SCORE_OUT_OF_MEMORY: return "out of memory";
    case SCORE_CANCELLED: return "cancelled";
    }
    return "unknown status";
}

bool score_path_runs(ScorePath path)
{
    switch (path) {
    case SCORE_PATH_PORTABLE: return true;
    case SCORE_PATH_AVX2:
#if defined(__x86_64__) || defined(__i386__)
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
        return false;
#endif
    }
    return false;
}

ScorePath score_path_fastest()
{
    return score_path_runs(SCORE_PATH_AVX2) ? SCORE_PATH_AVX2 : SCORE_PATH_PORTABLE;
}

int score_threads_available()
{
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    return 1;
#else
    int count = 0;
#if defined(__linux__)
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        count = CPU_COUNT(&allowed);
    }
#endif
    if (count <= 0) {
        count = static_cast<int>(std::thread::hardware_concurrency());
    }
    return std::clamp(count, 1, SCORE_MAX_THREADS);
#endif
}

ScoreStatus score_sets(const Raster* source, const SetColours* sets, int count, const ScoreOptions& options,
                       double* totals)
{
    if (source == nullptr || source->kind != RASTER_RGB || count < 0 || (count > 0 && (sets == nullptr || totals == nullptr)) ||
        options.prior_count < 0 || (options.prior_count > 0 && options.prior_totals == nullptr) ||
        options.threads < 1 || options.threads > SCORE_MAX_THREADS) {
        return SCORE_BAD_ARGUMENT;
    }
    if (!score_path_runs(options.path)) {
        return SCORE_PATH_UNAVAILABLE;
    }
    if (options.judge == SCORE_JUDGE_EYE) {
        return score_eye_sets(source, sets, count, options, totals);
    }
    if (options.judge != SCORE_JUDGE_DITHER) {
        return SCORE_BAD_ARGUMENT;
    }
    if (!render_is_default(options.render)) {
        return score_rendered_sets(source, sets, count, options, totals);
    }
    const uint32_t width = source->width;
    const uint32_t height = source->height;
    if (width == 0 || height == 0) {
        for (int j = 0; j < count; ++j) {
            totals[j] = 0.0;
            if (options.progress != nullptr) {
                options.progress(options.progress_context, j + 1);
            }
        }
        return SCORE_OK;
    }
    if (count == 0) {
        return SCORE_OK;
    }

#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    // WebAssembly without shared memory has no threads: the calling one does all the work.
    const int threads = 1;
#else
    // A thread takes up to LANES sets at a time; more threads than that would find none.
    const int threads = std::min(options.threads, (count + LANES - 1) / LANES);
#endif
    const size_t pixels = size_t{width} * height;
    const size_t span = (size_t{width} + 2) * 3;
    if (height > SIZE_MAX / sizeof(LinearPixel) / width || span > SIZE_MAX / sizeof(Lanes) / GROUPS / SCORE_MAX_THREADS) {
        return SCORE_OUT_OF_MEMORY;
    }
    // More than count + prior_count best are never needed: such a bound is never reached.
    const size_t keep =
        options.keep <= 0 ? 0 : std::min<size_t>(size_t(options.keep), size_t(count) + size_t(options.prior_count));

    Shared shared;
    std::unique_ptr<LinearPixel[]> linear(new (std::nothrow) LinearPixel[pixels]);
    std::unique_ptr<Lanes[]> errors(new (std::nothrow) Lanes[span * GROUPS * threads]);
    std::unique_ptr<Worker[]> workers(new (std::nothrow) Worker[threads]);
    if (!linear || !errors || !workers) {
        return SCORE_OUT_OF_MEMORY;
    }
    // The vectors below are the rest of the working memory: the log and each lane's bound.
    try {
        shared.finished.entries.resize(size_t(count) + size_t(options.prior_count));
        for (int t = 0; t < threads; ++t) {
            for (Lane& lane : workers[t].lanes) {
                lane.bound.heap.reserve(keep);
            }
        }
    } catch (const std::bad_alloc&) {
        return SCORE_OUT_OF_MEMORY;
    }

    // The picture in linear light once for all sets, through a table of the 256 values.
    float linear_of[256];
    for (int b = 0; b < 256; ++b) {
        linear_of[b] = static_cast<float>(linearize(static_cast<uint8_t>(b))) + 0.5f;
    }
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* in = source->rows[y];
        for (uint32_t x = 0; x < width; ++x) {
            LinearPixel& pixel = linear[size_t{y} * width + x];
            for (int c = 0; c < 3; ++c) {
                pixel.channel[c] = linear_of[in[3 * x + c]];
            }
            pixel.channel[3] = 0.0f;
        }
    }
    // Every lane starts with empty error rows. A lane that never gets a set still runs
    // beside the others, so it holds four far-apart colours: with all its distances equal,
    // every pixel would be a close call to settle.
    const SetColours idle = {{{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}}};
    for (int t = 0; t < threads; ++t) {
        Worker& worker = workers[t];
        worker.errors = errors.get() + span * GROUPS * t;
        for (int g = 0; g < GROUPS; ++g) {
            worker.groups[g].errors = worker.errors + g * span;
            for (int l = 0; l < GROUP_LANES; ++l) {
                start_set(worker.groups[g], l, idle, linear[0].channel, width);
            }
        }
    }

    shared.sets = sets;
    shared.count = count;
    shared.keep = keep;
    shared.options = &options;
    shared.totals = totals;
    shared.linear = linear[0].channel;
    shared.width = width;
    shared.height = height;
    shared.row_kernel = kernel_for(options.path);
    size_t priors = 0;
    for (int p = 0; p < options.prior_count; ++p) {
        if (options.prior_totals[p] < UNBOUNDED) {
            shared.finished.entries[priors++] = Finished{-1, options.prior_totals[p]};
        }
    }
    shared.finished.published.store(priors, std::memory_order_relaxed);

    // Estimates decide which sets to stop for a good part less work; the sets that run to
    // the end are then scored once more, exactly. Worth it when few sets are kept, so that
    // few run to the end.
    const double margin = estimate_margin(width, height);
    const bool estimate = keep > 0 && margin > 0.0 && keep * 16 <= size_t(count);
    // Sets started side by side get their bounds only from sets finished before them, so
    // with many threads each keeps half as many in flight: less work wasted on sets that
    // later bounds would have stopped, for a little speed of each thread.
    shared.lanes = threads >= 4 ? LANES / 2 : LANES;
    if (estimate) {
        shared.exact = false;
        shared.lower = 1.0 - margin;
        shared.upper = 1.0 + margin;
        shared.rescored.store(priors);
    }
    run_workers(shared, workers.get(), threads);
    return shared.stop.load() ? SCORE_CANCELLED : SCORE_OK;
}

void merge_scores(const double* totals, int count, int keep, ScoreRanking* ranking)
{
    ranking->improvements.clear();
    ranking->best.clear();
    // The first set, then only a strictly smaller total: the earliest of equal sets wins.
    for (int j = 0; j < count; ++j) {
        if (j == 0 || totals[j] < ranking->improvements.back().total) {
            ranking->improvements.push_back(RankedSet{j, totals[j]});
        }
    }
    for (int j = 0; j < count; ++j) {
        if (totals[j] < UNBOUNDED) {
            ranking->best.push_back(RankedSet{j, totals[j]});
        }
    }
    const auto before = [](const RankedSet& a, const RankedSet& b) {
        return a.total < b.total || (a.total == b.total && a.position < b.position);
    };
    const size_t wanted = keep <= 0 ? ranking->best.size() : std::min(ranking->best.size(), size_t(keep));
    std::partial_sort(ranking->best.begin(), ranking->best.begin() + ptrdiff_t(wanted), ranking->best.end(), before);
    ranking->best.resize(wanted);
}

ScoreStatus rank_sets(const Raster* source, const SetColours* sets, int count, const ScoreOptions& options,
                      ScoreRanking* ranking)
{
    if (ranking == nullptr || count < 0) {
        return SCORE_BAD_ARGUMENT;
    }
    std::unique_ptr<double[]> totals(new (std::nothrow) double[size_t(count) + 1]);
    if (!totals) {
        return SCORE_OUT_OF_MEMORY;
    }
    const ScoreStatus status = score_sets(source, sets, count, options, totals.get());
    if (status != SCORE_OK) {
        return status;
    }
    merge_scores(totals.get(), count, options.keep, ranking);
    return SCORE_OK;
}
