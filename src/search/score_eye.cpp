#include "search/score_eye.h"

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "dither/eye_judge.h"
#include "dither/render.h"
#include "search/eye_render.h"
#include "search/score_shell.h"

namespace {

constexpr int RING = 5;  // rendered rows kept: the five the blur reads for one screen row

// What the threads of one call share beside the shell.
struct EyeShared {
    ScoreShell* shell = nullptr;
    const Raster* source = nullptr;
    // The picture's blurred f_X, f_Y, f_Z, once for all sets: each a row in turn, row by row.
    const int32_t* picture_f = nullptr;
    // Each row's f_Y values in ascending order, and the sums of the first k of them
    // (width + 1 a row): how far the row's lightness lies outside a range, at once.
    const int32_t* sorted_y = nullptr;
    const int64_t* sums_y = nullptr;
    const int32_t* tables[3] = {};
};

// The set a thread is scoring.
struct EyeLane {
    int set = -1;
    Bound bound;
};

// One thread's working rows, kept from set to set.
struct EyeWorker {
    EyeRender render;
    std::unique_ptr<uint8_t[]> padded;  // one rendered row, its edge entries repeated twice
    // RING rendered rows, each as three rows of weights: how much of the kernel's row
    // (1 4 6 4 1, 16 in all) around each pixel is colour 0, 1 and 2 (colour 3 the rest).
    std::unique_ptr<uint8_t[]> across;
    // One judged row's working values: each pixel's weights of colours 0 to 2 (of 256),
    // its X', Y', Z' and its f_X, f_Y, f_Z, each a row in turn.
    std::unique_ptr<uint16_t[]> weights;
    std::unique_ptr<double[]> sums;
    std::unique_ptr<int32_t[]> f;
    std::unique_ptr<int64_t[]> rest;    // the least the rows from y on can add, y = 0 ... height
    EyeLane lane;
    size_t seen = 0;  // log entries already offered to the set
};

// Renders the next row of the set and weighs its colours across, into the ring.
void render_row(EyeWorker& worker, uint32_t width)
{
    const uint32_t y = worker.render.next_row;
    uint8_t* padded = worker.padded.get();
    eye_render_row(worker.render, padded + 2);
    padded[0] = padded[1] = padded[2];
    padded[width + 2] = padded[width + 3] = padded[width + 1];
    uint8_t* out = worker.across.get() + size_t(y % RING) * width * 3;
    for (int k = 0; k < 3; ++k) {
        uint8_t* row = out + size_t(k) * width;
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = padded + x;
            row[x] = uint8_t((p[0] == k) + 4 * (p[1] == k) + 6 * (p[2] == k) + 4 * (p[3] == k) + (p[4] == k));
        }
    }
}

// The screen's row y blurred down from the ring and judged against the picture's. The
// blurred X' of a pixel is sum over the colours of weight * X' (the weights add up to
// 256), worked out as 256 X'_3 + sum over k < 3 of weight_k (X'_k - X'_3): integers below
// 2^38, exact in doubles, as are the squares and sums below 2^53 of the distance.
int64_t judge_row(const EyeShared& shared, EyeWorker& worker, const int64_t xyz[3][4], uint32_t y, uint32_t width,
                  uint32_t height)
{
    const uint8_t* rows[5];
    for (int j = 0; j < 5; ++j) {
        const int64_t row = std::clamp<int64_t>(int64_t{y} + j - 2, 0, int64_t{height} - 1);
        rows[j] = worker.across.get() + size_t(row % RING) * width * 3;
    }
    uint16_t* weights = worker.weights.get();
    for (size_t at = 0; at < size_t(width) * 3; ++at) {
        weights[at] = uint16_t(rows[0][at] + 4 * rows[1][at] + 6 * rows[2][at] + 4 * rows[3][at] + rows[4][at]);
    }
    double* sums = worker.sums.get();
    for (int c = 0; c < 3; ++c) {
        const double base = 256.0 * double(xyz[c][3]);
        const double d0 = double(xyz[c][0] - xyz[c][3]);
        const double d1 = double(xyz[c][1] - xyz[c][3]);
        const double d2 = double(xyz[c][2] - xyz[c][3]);
        double* out = sums + size_t(c) * width;
        const uint16_t* w0 = weights;
        const uint16_t* w1 = weights + width;
        const uint16_t* w2 = weights + 2 * size_t(width);
        for (uint32_t x = 0; x < width; ++x) {
            out[x] = base + double(w0[x]) * d0 + double(w1[x]) * d1 + double(w2[x]) * d2;
        }
    }
    int32_t* f = worker.f.get();
    for (int c = 0; c < 3; ++c) {
        const int32_t* table = shared.tables[c];
        const double* in = sums + size_t(c) * width;
        int32_t* out = f + size_t(c) * width;
        for (uint32_t x = 0; x < width; ++x) {
            out[x] = eye_f_from(table, static_cast<int64_t>(in[x]));
        }
    }
    const int32_t* seen = shared.picture_f + size_t(y) * width * 3;
    double sum = 0.0;
    for (uint32_t x = 0; x < width; ++x) {
        const double dx = double(f[x] - seen[x]);
        const double dy = double(f[width + x] - seen[width + x]);
        const double dz = double(f[2 * width + x] - seen[2 * width + x]);
        const double dl = 116.0 * dy;
        const double da = 500.0 * (dx - dy);
        const double db = 200.0 * (dy - dz);
        sum += eye_whole_root(dl * dl + da * da + db * db);
    }
    return static_cast<int64_t>(sum);
}

// The least the row's distances can add up to for a screen whose f_Y stays within
// [low, high]: 116 times how far each pixel's f_Y lies outside it (a distance is at least
// its lightness difference, dL = 116 dY).
int64_t lightness_gap(const EyeShared& shared, uint32_t y, int64_t low, int64_t high)
{
    const uint32_t width = shared.source->width;
    const int32_t* sorted = shared.sorted_y + size_t(y) * width;
    const int64_t* sums = shared.sums_y + size_t(y) * (width + 1);
    const int64_t below = std::lower_bound(sorted, sorted + width, low) - sorted;
    const int64_t above = sorted + width - std::upper_bound(sorted, sorted + width, high);
    return 116 * ((below * low - sums[below]) + (sums[width] - sums[width - above] - above * high));
}

// The least each set's rows from y on can add, whatever the renderer does: the blurred
// screen's Y' is a mixture of its colours' (the blur's weights add up to 256), so its f_Y
// lies between theirs.
void lightness_floor(const EyeShared& shared, EyeWorker& worker, const int64_t y_of[4])
{
    const int64_t low = eye_f_from(shared.tables[1], 256 * *std::min_element(y_of, y_of + 4));
    const int64_t high = eye_f_from(shared.tables[1], 256 * *std::max_element(y_of, y_of + 4));
    const uint32_t height = shared.source->height;
    worker.rest[height] = 0;
    for (uint32_t y = height; y-- > 0;) {
        worker.rest[y] = worker.rest[y + 1] + lightness_gap(shared, y, low, high);
    }
}

// One set from its first row to its last, or until its total reaches its bound: false if
// the call was cancelled.
bool score_one(EyeShared& shared, EyeWorker& worker, int set)
{
    ScoreShell& shell = *shared.shell;
    const uint32_t width = shared.source->width;
    const uint32_t height = shared.source->height;
    EyeLane& lane = worker.lane;
    begin_set(shell, lane, set, 0);
    worker.seen = 0;
    offer_new_totals(shell, &worker.seen, &lane, 1);
    int64_t xyz[3][4];
    for (int k = 0; k < 4; ++k) {
        int32_t linear[3];
        for (int c = 0; c < 3; ++c) {
            linear[c] = linearize(shell.sets[set].rgb[k][c]);
        }
        int64_t one[3];
        eye_xyz(linear, one);
        for (int c = 0; c < 3; ++c) {
            xyz[c][k] = one[c];
        }
    }
    int64_t total = 0;
    if (shell.keep > 0) {
        lightness_floor(shared, worker, xyz[1]);
        if (cut_if_bounded(shell, lane, double(worker.rest[0]))) {
            return true;
        }
    }
    eye_render_begin(worker.render, shell.sets[set].rgb);
    for (uint32_t y = 0; y < height; ++y) {
        if (shell_cancelled(shell)) {
            return false;
        }
        while (worker.render.next_row < height && worker.render.next_row <= y + 2) {
            render_row(worker, width);
        }
        total += judge_row(shared, worker, xyz, y, width, height);
        if (shell.keep > 0 && y + 1 < height) {
            offer_new_totals(shell, &worker.seen, &lane, 1);
            if (cut_if_bounded(shell, lane, double(total + worker.rest[y + 1]))) {
                return true;
            }
        }
    }
    finish_set(shell, set, double(total), double(total));
    return true;
}

void work(EyeShared& shared, EyeWorker& worker)
{
    int set = 0;
    while (take_sets(*shared.shell, 1, &set) == 1 && score_one(shared, worker, set)) {
    }
}

}  // namespace

ScoreStatus score_eye_sets(ScoreShell& shell, const Raster& source)
{
    const uint32_t width = source.width;
    const uint32_t height = source.height;
    const int threads = shell_threads(shell, 1);
    const size_t pixels = size_t{width} * height;
    EyeShared shared;
    std::unique_ptr<EyeLab[]> picture(new (std::nothrow) EyeLab[pixels]);
    std::unique_ptr<int32_t[]> picture_f(new (std::nothrow) int32_t[3 * pixels]);
    std::unique_ptr<int32_t[]> linear(new (std::nothrow) int32_t[3 * pixels]);
    std::unique_ptr<int32_t[]> sorted_y(new (std::nothrow) int32_t[pixels]);
    std::unique_ptr<int64_t[]> sums_y(new (std::nothrow) int64_t[pixels + height]);
    std::unique_ptr<EyeWorker[]> workers(new (std::nothrow) EyeWorker[size_t(threads)]);
    if (!picture || !picture_f || !linear || !sorted_y || !sums_y || !workers) {
        return SCORE_OUT_OF_MEMORY;
    }
    for (int t = 0; t < threads; ++t) {
        EyeWorker& worker = workers[t];
        worker.padded.reset(new (std::nothrow) uint8_t[size_t(width) + 4]);
        worker.across.reset(new (std::nothrow) uint8_t[size_t(RING) * width * 3]);
        worker.weights.reset(new (std::nothrow) uint16_t[size_t(width) * 3]);
        worker.sums.reset(new (std::nothrow) double[size_t(width) * 3]);
        worker.f.reset(new (std::nothrow) int32_t[size_t(width) * 3]);
        worker.rest.reset(new (std::nothrow) int64_t[size_t(height) + 1]);
        if (!worker.padded || !worker.across || !worker.weights || !worker.sums || !worker.f || !worker.rest || !reserve_bounds(shell, &worker.lane, 1) ||
            !eye_render_open(worker.render, linear.get(), width, height, shell.options->render)) {
            return SCORE_OUT_OF_MEMORY;
        }
    }
    if (eye_picture_lab(&source, picture.get()) != DITHER_OK) {
        return SCORE_OUT_OF_MEMORY;
    }
    for (uint32_t y = 0; y < height; ++y) {
        int32_t* sorted = sorted_y.get() + size_t(y) * width;
        int64_t* sums = sums_y.get() + size_t(y) * (width + 1);
        for (uint32_t x = 0; x < width; ++x) {
            sorted[x] = picture[size_t(y) * width + x].f[1];
        }
        std::sort(sorted, sorted + width);
        sums[0] = 0;
        for (uint32_t x = 0; x < width; ++x) {
            sums[x + 1] = sums[x] + sorted[x];
        }
    }
    int32_t linear_of[256];
    for (int b = 0; b < 256; ++b) {
        linear_of[b] = linearize(static_cast<uint8_t>(b));
    }
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t i = 0; i < 3 * width; ++i) {
            linear[size_t(y) * 3 * width + i] = linear_of[source.rows[y][i]];
        }
    }
    shared.shell = &shell;
    shared.source = &source;
    for (uint32_t y = 0; y < height; ++y) {
        for (int c = 0; c < 3; ++c) {
            for (uint32_t x = 0; x < width; ++x) {
                picture_f[(size_t(y) * 3 + c) * width + x] = picture[size_t(y) * width + x].f[c];
            }
        }
    }
    shared.picture_f = picture_f.get();
    shared.sorted_y = sorted_y.get();
    shared.sums_y = sums_y.get();
    for (int c = 0; c < 3; ++c) {
        shared.tables[c] = eye_f_table(c);
    }
    return run_shell(shell, threads, [&](int t) { work(shared, workers[t]); });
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
