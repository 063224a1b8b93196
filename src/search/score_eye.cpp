#include "search/score_eye.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "dither/eye_judge.h"
#include "dither/render.h"
#include "search/score_bound.h"
#include "search/score_threads.h"

namespace {

constexpr int RING = 5;  // rendered rows kept: the five the blur reads for one screen row

// What the threads of one call share.
struct EyeShared {
    const SetColours* sets = nullptr;
    int count = 0;
    size_t keep = 0;
    const ScoreOptions* options = nullptr;
    double* totals = nullptr;
    const Raster* source = nullptr;
    const EyeLab* picture = nullptr;  // the picture's blurred f values, once for all sets
    const int32_t* tables[3] = {};
    std::atomic<int> next{0};
    std::atomic<bool> stop{false};
    FinishedLog finished;
};

// One thread's working rows, kept from set to set.
struct EyeWorker {
    RenderRows render;
    uint8_t palette_row[4 * 3];
    uint8_t* palette_rows[2] = {palette_row, nullptr};
    Raster palette{4, 1, RASTER_RGB, palette_rows};
    std::unique_ptr<uint8_t[]> padded;   // one rendered row, its edge entries repeated twice
    std::unique_ptr<int64_t[]> across;   // RING rows of X', Y', Z' summed across
    Bound bound;
    size_t seen = 0;
};

bool cancelled(EyeShared& shared)
{
    const std::atomic<bool>* cancel = shared.options->cancel;
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
        shared.stop.store(true, std::memory_order_relaxed);
    }
    return shared.stop.load(std::memory_order_relaxed);
}

void offer_new_totals(EyeShared& shared, EyeWorker& worker, int set)
{
    const size_t published = shared.finished.published.load(std::memory_order_acquire);
    for (; worker.seen < published; ++worker.seen) {
        const Finished entry = shared.finished.entries[worker.seen];
        if (entry.position < set) {
            worker.bound.offer(entry.total);
        }
    }
}

// Renders the next row of the set and sums its colours' X', Y', Z' across, into the ring.
void render_row(EyeWorker& worker, const int64_t xyz[4][3], uint32_t width)
{
    const uint32_t y = worker.render.next_row;
    uint8_t* padded = worker.padded.get();
    render_next_row(&worker.render, padded + 2, nullptr);
    padded[0] = padded[1] = padded[2];
    padded[width + 2] = padded[width + 3] = padded[width + 1];
    int64_t* out = worker.across.get() + size_t(y % RING) * width * 3;
    for (uint32_t x = 0; x < width; ++x) {
        const uint8_t* p = padded + x;
        for (int c = 0; c < 3; ++c) {
            out[3 * x + c] = xyz[p[0]][c] + 4 * xyz[p[1]][c] + 6 * xyz[p[2]][c] + 4 * xyz[p[3]][c] + xyz[p[4]][c];
        }
    }
}

// The screen's row y blurred down from the ring and judged against the picture's.
int64_t judge_row(const EyeShared& shared, const EyeWorker& worker, uint32_t y, uint32_t width, uint32_t height)
{
    const int64_t* rows[5];
    for (int j = 0; j < 5; ++j) {
        const int64_t row = std::clamp<int64_t>(int64_t{y} + j - 2, 0, int64_t{height} - 1);
        rows[j] = worker.across.get() + size_t(row % RING) * width * 3;
    }
    const EyeLab* picture = shared.picture + size_t(y) * width;
    int64_t sum = 0;
    for (uint32_t x = 0; x < width; ++x) {
        EyeLab shown;
        for (int c = 0; c < 3; ++c) {
            const size_t at = 3 * size_t(x) + c;
            const int64_t blurred = rows[0][at] + 4 * rows[1][at] + 6 * rows[2][at] + 4 * rows[3][at] + rows[4][at];
            shown.f[c] = eye_f_from(shared.tables[c], blurred);
        }
        sum += eye_distance(picture[x], shown);
    }
    return sum;
}

// One set from its first row to its last, or until its total reaches its bound: false if
// the call was cancelled.
bool score_one(EyeShared& shared, EyeWorker& worker, int set)
{
    const uint32_t width = shared.source->width;
    const uint32_t height = shared.source->height;
    worker.bound.reset(shared.keep);
    worker.seen = 0;
    offer_new_totals(shared, worker, set);
    int64_t xyz[4][3];
    for (int k = 0; k < 4; ++k) {
        int32_t linear[3];
        for (int c = 0; c < 3; ++c) {
            worker.palette_row[3 * k + c] = shared.sets[set].rgb[k][c];
            linear[c] = linearize(shared.sets[set].rgb[k][c]);
        }
        eye_xyz(linear, xyz[k]);
    }
    // The choice and the palette were checked, and the working rows are there already.
    render_rows_begin(&worker.render, shared.source, &worker.palette, shared.options->render);
    int64_t total = 0;
    for (uint32_t y = 0; y < height; ++y) {
        if (cancelled(shared)) {
            return false;
        }
        while (worker.render.next_row < height && worker.render.next_row <= y + 2) {
            render_row(worker, xyz, width);
        }
        total += judge_row(shared, worker, y, width, height);
        if (shared.keep > 0 && y + 1 < height) {
            offer_new_totals(shared, worker, set);
            if (!(double(total) < worker.bound.value())) {
                shared.totals[set] = SCORE_UNBOUNDED;
                shared.finished.finish(set, false, false, SCORE_UNBOUNDED, *shared.options);
                return true;
            }
        }
    }
    shared.totals[set] = double(total);
    shared.finished.finish(set, true, shared.keep > 0, double(total), *shared.options);
    return true;
}

void work(EyeShared& shared, EyeWorker& worker)
{
    for (;;) {
        const int set = shared.next.fetch_add(1, std::memory_order_relaxed);
        if (set >= shared.count || !score_one(shared, worker, set)) {
            return;
        }
    }
}

}  // namespace

ScoreStatus score_eye_sets(const Raster* source, const SetColours* sets, int count, const ScoreOptions& options,
                           double* totals)
{
    if (!render_choice_valid(options.render)) {
        return SCORE_BAD_ARGUMENT;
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
    const int threads = 1;  // WebAssembly without shared memory has no threads
#else
    const int threads = std::min(options.threads, count);
#endif
    const size_t pixels = size_t{width} * height;
    EyeShared shared;
    std::unique_ptr<EyeLab[]> picture(new (std::nothrow) EyeLab[pixels]);
    std::unique_ptr<EyeWorker[]> workers(new (std::nothrow) EyeWorker[size_t(threads)]);
    if (!picture || !workers) {
        return SCORE_OUT_OF_MEMORY;
    }
    shared.keep = options.keep <= 0 ? 0
                                    : std::min<size_t>(size_t(options.keep), size_t(count) + size_t(options.prior_count));
    try {
        shared.finished.entries.resize(size_t(count) + size_t(options.prior_count));
        for (int t = 0; t < threads; ++t) {
            workers[t].bound.heap.reserve(shared.keep);
        }
    } catch (const std::bad_alloc&) {
        return SCORE_OUT_OF_MEMORY;
    }
    for (int t = 0; t < threads; ++t) {
        EyeWorker& worker = workers[t];
        worker.padded.reset(new (std::nothrow) uint8_t[size_t(width) + 4]);
        worker.across.reset(new (std::nothrow) int64_t[size_t(RING) * width * 3]);
        // A first begin makes the renderer's working rows, which every set then reuses.
        worker.palette_row[0] = 0;
        std::fill(worker.palette_row, worker.palette_row + 12, uint8_t{0});
        if (!worker.padded || !worker.across ||
            render_rows_begin(&worker.render, source, &worker.palette, options.render) != DITHER_OK) {
            return SCORE_OUT_OF_MEMORY;
        }
    }
    if (eye_picture_lab(source, picture.get()) != DITHER_OK) {
        return SCORE_OUT_OF_MEMORY;
    }
    size_t priors = 0;
    for (int p = 0; p < options.prior_count; ++p) {
        if (options.prior_totals[p] < SCORE_UNBOUNDED) {
            shared.finished.entries[priors++] = Finished{-1, options.prior_totals[p]};
        }
    }
    shared.finished.published.store(priors, std::memory_order_relaxed);
    shared.sets = sets;
    shared.count = count;
    shared.options = &options;
    shared.totals = totals;
    shared.source = source;
    shared.picture = picture.get();
    for (int c = 0; c < 3; ++c) {
        shared.tables[c] = eye_f_table(c);
    }
    run_threads(threads, [&](int t) { work(shared, workers[t]); });
    return shared.stop.load() ? SCORE_CANCELLED : SCORE_OK;
}

ScoreStatus score_eye_sets_plain(const Raster* source, const SetColours* sets, int count,
                                 const ScoreOptions& options, double* totals)
{
    if (source == nullptr || source->kind != RASTER_RGB || count < 0 || (count > 0 && (sets == nullptr || totals == nullptr)) ||
        !render_choice_valid(options.render)) {
        return SCORE_BAD_ARGUMENT;
    }
    const uint32_t width = source->width;
    const uint32_t height = source->height;
    RasterPtr index(raster_create(width, height, RASTER_GREY));
    RasterPtr preview(raster_create(width, height, RASTER_RGB));
    if (!index || !preview) {
        return SCORE_OUT_OF_MEMORY;
    }
    uint8_t palette_row[4 * 3];
    uint8_t* palette_rows[2] = {palette_row, nullptr};
    Raster palette{4, 1, RASTER_RGB, palette_rows};
    for (int j = 0; j < count; ++j) {
        if (options.cancel != nullptr && options.cancel->load()) {
            return SCORE_CANCELLED;
        }
        for (int k = 0; k < 4; ++k) {
            std::copy(sets[j].rgb[k], sets[j].rgb[k] + 3, palette_row + 3 * k);
        }
        DitherStatus status = DITHER_OK;
        render_to_palette(source, &palette, index.get(), preview.get(), options.render, &status);
        if (status == DITHER_OK) {
            totals[j] = eye_total(source, preview.get(), &status);
        }
        if (status != DITHER_OK) {
            return status == DITHER_OUT_OF_MEMORY ? SCORE_OUT_OF_MEMORY : SCORE_BAD_ARGUMENT;
        }
        if (options.progress != nullptr) {
            options.progress(options.progress_context, j + 1);
        }
    }
    return SCORE_OK;
}
