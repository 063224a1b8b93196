#include "search/score_eye.h"

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "dither/eye_judge.h"
#include "dither/render.h"
#include "search/eye_render.h"
#include "search/score_eye_row.h"
#include "search/score_lanes.h"
#include "search/score_rendered_lanes.h"
#include "search/score_shell.h"

namespace {

constexpr int RING = 5;  // rendered rows kept: the five the blur reads for one screen row

// Sixteen sets in flight a thread where the sets run in float lanes, as in the dither
// scorers: the default rendering in the default scorer's lanes (score_sets_kernel.h), each
// lane at its own row and taking the next set as soon as its own stops; every other
// error diffusion, at any strength, in the rendered scorer's (score_rendered_kernel.h), a
// batch of sets all on the same row. Ordered patterns and none one set at a time in the
// eye scorer's own row renderer (eye_render.h).
constexpr int GROUPS = 16 / GROUP_LANES;
constexpr int LANES = GROUPS * GROUP_LANES;
constexpr int ROWS = DIFFUSION_MAX_REACH + 1;  // the rendered lanes' rows of errors

enum EyeRendering { EYE_ONE_BY_ONE, EYE_DEFAULT_LANES, EYE_RENDERED_LANES };

// The picture as the lanes read it: four floats a pixel, aligned for the kernel's loads.
struct alignas(16) LanePixel {
    float channel[4];
};

// What the threads of one call share beside the shell.
struct EyeShared {
    ScoreShell* shell = nullptr;
    const Raster* source = nullptr;
    // The picture's blurred f_X, f_Y, f_Z, once for all sets: each a row in turn, row by
    // row, stride apart (the width rounded up to four, zero past it).
    const int32_t* picture_f = nullptr;
    uint32_t stride = 0;
    // Each row's f_Y values in ascending order, and the sums of the first k of them
    // (width + 1 a row): how far the row's lightness lies outside a range, at once.
    const int32_t* sorted_y = nullptr;
    const int64_t* sums_y = nullptr;
    const int32_t* tables[3] = {};
    const EyeTableEntry* entries[3] = {};  // the same tables, each entry beside its step
    EyeRendering rendering = EYE_ONE_BY_ONE;
    // The default lanes: the picture as they read it.
    const float* lane_picture = nullptr;
    // The rendered lanes: each 8-bit value's 1.5 * 2^23 less its linear one.
    float unrounder_of[256] = {};
};

// A set in flight: its rendered rows so far and its running total.
struct EyeSet {
    int set = -1;
    Bound bound;
    uint32_t row = 0;  // lanes: the row rendered next
    int64_t total = 0;
    int64_t xyz[3][4] = {};  // the four colours' X', Y', Z'
    // RING rendered rows, each as three rows of weights: how much of the kernel's row
    // (1 4 6 4 1, 16 in all) around each pixel is colour 0, 1 and 2 (colour 3 the rest).
    uint8_t* across = nullptr;
    int64_t* rest = nullptr;  // the least the rows from y on can add, y = 0 ... height
};

// One thread's sets in flight and working rows, kept from set to set.
struct EyeWorker {
    EyeSet sets[LANES];  // one at a time but in lanes
    size_t seen = 0;     // log entries already offered to the sets in flight
    std::unique_ptr<uint8_t[]> set_rows;  // each set's across, then its rest
    std::unique_ptr<uint8_t[]> padded;  // one rendered row, its edge entries repeated twice, then room
    // One judged row's weights of colours 0 to 2 (of 256), stride a colour, zero past width.
    std::unique_ptr<uint16_t[]> weights;
    // One set at a time: the eye scorer's own row renderer.
    EyeRender render;
    // Either lanes: their groups, error rows and rows of choices; the rendered lanes' row
    // of the picture.
    LaneGroup groups[GROUPS] = {};
    FloatGroup float_groups[GROUPS] = {};
    std::unique_ptr<Lanes[]> errors;
    std::unique_ptr<LaneMask[]> choices;
    std::unique_ptr<float[]> unrounder;
};

// Sixteen bytes side by side, on every processor's vector unit.
typedef uint8_t Bytes __attribute__((vector_size(16)));

// A rendered row of indices (at padded + 2, room for 16 more after) weighed across into
// the set's ring as row y, sixteen pixels at a time.
void weigh_row(EyeSet& set, uint8_t* padded, uint32_t y, uint32_t width)
{
    padded[0] = padded[1] = padded[2];
    padded[width + 2] = padded[width + 3] = padded[width + 1];
    uint8_t* out = set.across + size_t(y % RING) * width * 3;
    uint32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        Bytes p[5];
        for (int i = 0; i < 5; ++i) {
            std::memcpy(&p[i], padded + x + i, sizeof p[i]);
        }
        for (int k = 0; k < 3; ++k) {
            // Comparisons give all ones where equal: masked to each tap's weight.
            const Bytes key = Bytes{} + uint8_t(k);
            auto tap = [&](int i, uint8_t weight) { return Bytes(p[i] == key) & (Bytes{} + weight); };
            const Bytes sum = tap(0, 1) + tap(1, 4) + tap(2, 6) + tap(3, 4) + tap(4, 1);
            std::memcpy(out + size_t(k) * width + x, &sum, sizeof sum);
        }
    }
    for (; x < width; ++x) {
        const uint8_t* p = padded + x;
        for (int k = 0; k < 3; ++k) {
            out[size_t(k) * width + x] =
                uint8_t((p[0] == k) + 4 * (p[1] == k) + 6 * (p[2] == k) + 4 * (p[3] == k) + (p[4] == k));
        }
    }
}

// The screen's row y blurred down from the ring and judged against the picture's
// (score_eye_kernel.h): the blurred X' of a pixel is sum over the colours of weight * X'
// (the weights add up to 256), worked out as 256 X'_3 + sum over k < 3 of
// weight_k (X'_k - X'_3).
int64_t judge_row(const EyeShared& shared, EyeWorker& worker, const EyeSet& set, uint32_t y)
{
    const uint32_t width = shared.source->width;
    const uint32_t height = shared.source->height;
    EyeRowPass pass;
    for (int j = 0; j < 5; ++j) {
        const int64_t row = std::clamp<int64_t>(int64_t{y} + j - 2, 0, int64_t{height} - 1);
        pass.across[j] = set.across + size_t(row % RING) * width * 3;
    }
    for (int c = 0; c < 3; ++c) {
        pass.base[c] = 256.0 * double(set.xyz[c][3]);
        for (int k = 0; k < 3; ++k) {
            pass.step[c][k] = double(set.xyz[c][k] - set.xyz[c][3]);
        }
        pass.tables[c] = shared.entries[c];
    }
    pass.picture_f = shared.picture_f + size_t(y) * shared.stride * 3;
    pass.width = width;
    pass.stride = shared.stride;
    pass.weights = worker.weights.get();
    return shared.shell->kernels.eye_row(pass);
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
void lightness_floor(const EyeShared& shared, EyeSet& set)
{
    const int64_t* y_of = set.xyz[1];
    const int64_t low = eye_f_from(shared.tables[1], 256 * *std::min_element(y_of, y_of + 4));
    const int64_t high = eye_f_from(shared.tables[1], 256 * *std::max_element(y_of, y_of + 4));
    const uint32_t height = shared.source->height;
    set.rest[height] = 0;
    for (uint32_t y = height; y-- > 0;) {
        set.rest[y] = set.rest[y + 1] + lightness_gap(shared, y, low, high);
    }
}

// Starts a set, bounded by the first `seen` log entries before it: its colours' X', Y', Z'
// and its floor. False if the floor alone already reaches its bound (the set is cut short
// before a row of it is rendered).
bool open_set(EyeShared& shared, EyeSet& set, int position, size_t seen)
{
    ScoreShell& shell = *shared.shell;
    begin_set(shell, set, position, seen);
    set.row = 0;
    set.total = 0;
    for (int k = 0; k < 4; ++k) {
        int32_t linear[3];
        for (int c = 0; c < 3; ++c) {
            linear[c] = linearize(shell.sets[position].rgb[k][c]);
        }
        int64_t one[3];
        eye_xyz(linear, one);
        for (int c = 0; c < 3; ++c) {
            set.xyz[c][k] = one[c];
        }
    }
    if (shell.keep > 0) {
        lightness_floor(shared, set);
        if (cut_if_bounded(shell, set, double(set.rest[0]))) {
            return false;
        }
    }
    return true;
}

// Row r of the set is rendered into its ring: judges the rows whose blur that completes
// (r - 2, or every row left once r is the last), then finishes the set after its last row,
// or cuts it short once its total so far and the floor of the rows left reach its bound.
// True once the set is done either way.
bool judge_rendered(EyeShared& shared, EyeWorker& worker, EyeSet& set, uint32_t r)
{
    ScoreShell& shell = *shared.shell;
    const uint32_t height = shared.source->height;
    const bool last = r + 1 == height;
    if (!last && r < 2) {
        return false;
    }
    const uint32_t first = r >= 2 ? r - 2 : 0;
    const uint32_t end = last ? height : r - 1;
    for (uint32_t y = first; y < end; ++y) {
        set.total += judge_row(shared, worker, set, y);
    }
    if (last) {
        finish_set(shell, set.set, double(set.total), double(set.total));
        set.set = -1;
        return true;
    }
    return shell.keep > 0 && cut_if_bounded(shell, set, double(set.total + set.rest[end]));
}

// One set at a time through the eye scorer's own renderer, from its first row to its last
// or until it is cut short: false if the call was cancelled.
bool score_one(EyeShared& shared, EyeWorker& worker, int position)
{
    ScoreShell& shell = *shared.shell;
    const uint32_t width = shared.source->width;
    const uint32_t height = shared.source->height;
    EyeSet& set = worker.sets[0];
    worker.seen = shell.finished.published.load(std::memory_order_acquire);
    if (!open_set(shared, set, position, worker.seen)) {
        return true;
    }
    eye_render_begin(worker.render, shell.sets[position].rgb);
    for (uint32_t y = 0; y < height; ++y) {
        if (shell_cancelled(shell)) {
            return false;
        }
        eye_render_row(worker.render, worker.padded.get() + 2);
        weigh_row(set, worker.padded.get(), y, width);
        offer_new_totals(shell, &worker.seen, &set, 1);
        if (judge_rendered(shared, worker, set, y)) {
            return true;
        }
    }
    return true;
}

void work_one_by_one(EyeShared& shared, EyeWorker& worker)
{
    int set = 0;
    while (take_sets(*shared.shell, 1, &set) == 1 && score_one(shared, worker, set)) {
    }
}

// The default rendering in the default scorer's lanes: each step renders one row of every
// busy group (the row of each lane's own set, all in one direction, so sets start only on
// even steps), then each set in flight weighs its row, judges what it completes and is
// finished or cut short, freeing its lane for the next set. A free lane runs on beside the
// others with the colours it had, and its rows count for nothing.
void work_in_lanes(EyeShared& shared, EyeWorker& worker, int in_flight)
{
    ScoreShell& shell = *shared.shell;
    const uint32_t width = shared.source->width;
    const size_t row_stride = size_t{width} * 4;
    uint8_t* padded = worker.padded.get();
    for (uint64_t step = 0;; ++step) {
        if (shell_cancelled(shell)) {
            return;
        }
        const bool forward = step % 2 == 0;
        if (forward) {
            offer_new_totals(shell, &worker.seen, worker.sets, LANES);
            for (int i = 0; i < in_flight; ++i) {
                EyeSet& set = worker.sets[i];
                int position = 0;
                while (set.set < 0 && take_sets(shell, 1, &position) == 1) {
                    if (open_set(shared, set, position, worker.seen)) {
                        start_lane(worker.groups[i / GROUP_LANES], i % GROUP_LANES, shell.sets[position],
                                   shared.lane_picture, width);
                    }
                }
            }
        }
        LaneGroup* busy[GROUPS];
        int busy_count = 0;
        for (int g = 0; g < GROUPS; ++g) {
            for (int l = 0; l < GROUP_LANES; ++l) {
                if (worker.sets[g * GROUP_LANES + l].set >= 0) {
                    busy[busy_count++] = &worker.groups[g];
                    break;
                }
            }
        }
        if (busy_count == 0) {
            if (shell.next.load(std::memory_order_relaxed) >= shell.count) {
                return;
            }
            continue;  // an odd step with every lane free: the next one starts sets again
        }
        shell.kernels.default_choices(busy, busy_count, width, forward);
        offer_new_totals(shell, &worker.seen, worker.sets, LANES);
        for (int i = 0; i < LANES; ++i) {
            EyeSet& set = worker.sets[i];
            if (set.set < 0) {
                continue;
            }
            LaneGroup& group = worker.groups[i / GROUP_LANES];
            const int lane = i % GROUP_LANES;
            for (uint32_t x = 0; x < width; ++x) {
                padded[x + 2] = uint8_t(group.choices[x][lane]);
            }
            weigh_row(set, padded, set.row, width);
            if (!judge_rendered(shared, worker, set, set.row)) {
                ++set.row;
                group.source_row[lane] = shared.lane_picture + set.row * row_stride;
            }
        }
    }
}

// Puts the batch's count sets in the first groups of float lanes, with empty error rows:
// lanes past the last set repeat the batch's first, and count for nothing.
void start_batch(const EyeShared& shared, EyeWorker& worker, int count)
{
    const size_t span = size_t{shared.source->width} + 2 * DIFFUSION_MAX_REACH;
    const int groups = (count + GROUP_LANES - 1) / GROUP_LANES;
    for (int g = 0; g < groups; ++g) {
        FloatGroup& group = worker.float_groups[g];
        for (int l = 0; l < GROUP_LANES; ++l) {
            const int i = g * GROUP_LANES + l < count ? g * GROUP_LANES + l : 0;
            put_set_in_lane(group, l, shared.shell->sets[worker.sets[i].set]);
        }
        Lanes* base = worker.errors.get() + size_t(g) * ROWS * 3 * span;
        std::fill(base, base + ROWS * 3 * span, Lanes{});
        for (int r = 0; r < ROWS; ++r) {
            group.errors[r] = base + r * 3 * span + 3 * DIFFUSION_MAX_REACH;
        }
    }
}

// Renders row y of every group of the batch with a set still running, each pixel's entry
// into its group's choices: false when no set runs any more.
bool render_batch_row(const EyeShared& shared, EyeWorker& worker, int count, uint32_t y)
{
    const ScoreShell& shell = *shared.shell;
    const uint32_t width = shared.source->width;
    const RenderChoice& choice = shell.options->render;
    FloatGroup* live[GROUPS];
    int live_count = 0;
    for (int g = 0; g * GROUP_LANES < count; ++g) {
        for (int l = 0; l < GROUP_LANES && g * GROUP_LANES + l < count; ++l) {
            if (worker.sets[g * GROUP_LANES + l].set >= 0) {
                live[live_count++] = &worker.float_groups[g];
                break;
            }
        }
    }
    if (live_count == 0) {
        return false;
    }
    const uint8_t* in = shared.source->rows[y];
    for (size_t i = 0; i < 3 * size_t{width}; ++i) {
        worker.unrounder[i] = shared.unrounder_of[in[i]];
    }
    FloatPass pass{};
    pass.unrounder = worker.unrounder.get();
    pass.width = width;
    pass.serpentine = choice.scan == SCAN_SERPENTINE;
    pass.forward = !pass.serpentine || y % 2 == 0;
    pass.strength = choice.strength;
    pass.strength_scale = strength_scale(choice.strength, renderer_info(choice.renderer).kernel->divisor);
    shell.kernels.rendered.diffuse_float_choices(choice.renderer, live, live_count, pass);
    for (int n = 0; n < live_count; ++n) {
        // This row becomes the one above; the furthest, no longer read, is written next.
        Lanes** errors = live[n]->errors;
        Lanes* furthest = errors[ROWS - 1];
        for (int r = ROWS - 1; r > 0; --r) {
            errors[r] = errors[r - 1];
        }
        errors[0] = furthest;
    }
    return true;
}

// Every other error diffusion in the rendered scorer's lanes, at the choice's strength: a
// batch of the next sets in visiting order that their floors do not rule out, all on the
// same row; each row renders every group with a set still running, then each such set
// weighs its row, judges what it completes and is finished or cut short.
void work_in_batches(EyeShared& shared, EyeWorker& worker)
{
    ScoreShell& shell = *shared.shell;
    const uint32_t width = shared.source->width;
    const uint32_t height = shared.source->height;
    uint8_t* padded = worker.padded.get();
    for (;;) {
        offer_new_totals(shell, &worker.seen, worker.sets, LANES);
        int count = 0;
        int position = 0;
        while (count < LANES && take_sets(shell, 1, &position) == 1) {
            count += open_set(shared, worker.sets[count], position, worker.seen) ? 1 : 0;
        }
        if (count == 0) {
            return;
        }
        start_batch(shared, worker, count);
        for (uint32_t y = 0; y < height; ++y) {
            if (shell_cancelled(shell)) {
                return;
            }
            if (!render_batch_row(shared, worker, count, y)) {
                break;
            }
            offer_new_totals(shell, &worker.seen, worker.sets, count);
            for (int i = 0; i < count; ++i) {
                EyeSet& set = worker.sets[i];
                if (set.set < 0) {
                    continue;
                }
                const LaneMask* choices = worker.float_groups[i / GROUP_LANES].choices;
                const int lane = i % GROUP_LANES;
                for (uint32_t x = 0; x < width; ++x) {
                    padded[x + 2] = uint8_t(choices[x][lane]);
                }
                weigh_row(set, padded, y, width);
                judge_rendered(shared, worker, set, y);
            }
        }
    }
}

// Each thread's working rows, and the lanes' or the row renderer's.
bool prepare_worker(const ScoreShell& shell, const EyeShared& shared, EyeWorker& worker, const int32_t* linear)
{
    const uint32_t width = shared.source->width;
    const uint32_t height = shared.source->height;
    const int sets = shared.rendering == EYE_ONE_BY_ONE ? 1 : LANES;
    const size_t across = size_t(RING) * width * 3;
    const size_t per_set = across + (size_t(height) + 1) * sizeof(int64_t);
    // Each set's rows, the floors first so that they stay aligned.
    worker.set_rows.reset(new (std::nothrow) uint8_t[per_set * size_t(sets)]);
    worker.padded.reset(new (std::nothrow) uint8_t[size_t(width) + 4 + 16]);
    worker.weights.reset(new (std::nothrow) uint16_t[size_t(shared.stride) * 3]());
    if (!worker.set_rows || !worker.padded || !worker.weights ||
        !reserve_bounds(shell, worker.sets, sets)) {
        return false;
    }
    uint8_t* floors = worker.set_rows.get();
    uint8_t* rings = floors + (size_t(height) + 1) * sizeof(int64_t) * size_t(sets);
    for (int i = 0; i < sets; ++i) {
        worker.sets[i].rest = reinterpret_cast<int64_t*>(floors) + (size_t(height) + 1) * size_t(i);
        worker.sets[i].across = rings + across * size_t(i);
    }
    if (shared.rendering == EYE_ONE_BY_ONE) {
        return eye_render_open(worker.render, linear, width, height, shell.options->render);
    }
    const size_t span = shared.rendering == EYE_DEFAULT_LANES ? (size_t{width} + 2) * 3
                                                              : ROWS * 3 * (size_t{width} + 2 * DIFFUSION_MAX_REACH);
    worker.errors.reset(new (std::nothrow) Lanes[span * GROUPS]);
    worker.choices.reset(new (std::nothrow) LaneMask[size_t{width} * GROUPS]);
    worker.unrounder.reset(new (std::nothrow) float[3 * size_t{width}]);
    if (!worker.errors || !worker.choices || !worker.unrounder) {
        return false;
    }
    for (int g = 0; g < GROUPS; ++g) {
        worker.groups[g].choices = worker.choices.get() + g * size_t{width};
        worker.float_groups[g].choices = worker.choices.get() + g * size_t{width};
    }
    if (shared.rendering == EYE_RENDERED_LANES) {
        return true;
    }
    // Every lane starts with empty error rows and four far-apart colours: with all its
    // distances equal, every pixel of a lane never given a set would be a close call.
    const SetColours idle = {{{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}}};
    for (int g = 0; g < GROUPS; ++g) {
        worker.groups[g].errors = worker.errors.get() + g * span;
        for (int l = 0; l < GROUP_LANES; ++l) {
            start_lane(worker.groups[g], l, idle, shared.lane_picture, width);
        }
    }
    return true;
}

// Whether eye holds the picture side of a picture with exactly source's pixels.
bool picture_matches(const EyePicture& eye, const Raster& source)
{
    if (!eye.pixels || eye.width != source.width || eye.height != source.height) {
        return false;
    }
    const size_t row = size_t{source.width} * 3;
    for (uint32_t y = 0; y < source.height; ++y) {
        if (std::memcmp(eye.pixels.get() + y * row, source.rows[y], row) != 0) {
            return false;
        }
    }
    return true;
}

// Works out source's side of the judge into eye, once for all sets: false, with eye
// emptied, when memory runs out.
bool prepare_picture(const Raster& source, EyePicture& eye)
{
    const uint32_t width = source.width;
    const uint32_t height = source.height;
    const size_t pixels = size_t{width} * height;
    eye = EyePicture{};
    const uint32_t stride = (width + 3) & ~3u;
    std::unique_ptr<EyeLab[]> lab(new (std::nothrow) EyeLab[pixels]);
    EyePicture made;
    made.pixels.reset(new (std::nothrow) uint8_t[3 * pixels]);
    made.f.reset(new (std::nothrow) int32_t[3 * size_t{stride} * height]());
    made.sorted_y.reset(new (std::nothrow) int32_t[pixels]);
    made.sums_y.reset(new (std::nothrow) int64_t[pixels + height]);
    if (!lab || !made.pixels || !made.f || !made.sorted_y || !made.sums_y ||
        eye_picture_lab(&source, lab.get()) != DITHER_OK) {
        return false;
    }
    for (uint32_t y = 0; y < height; ++y) {
        std::memcpy(made.pixels.get() + size_t(y) * width * 3, source.rows[y], size_t(width) * 3);
        int32_t* sorted = made.sorted_y.get() + size_t(y) * width;
        int64_t* sums = made.sums_y.get() + size_t(y) * (width + 1);
        for (uint32_t x = 0; x < width; ++x) {
            sorted[x] = lab[size_t(y) * width + x].f[1];
        }
        std::sort(sorted, sorted + width);
        sums[0] = 0;
        for (uint32_t x = 0; x < width; ++x) {
            sums[x + 1] = sums[x] + sorted[x];
        }
        for (int c = 0; c < 3; ++c) {
            for (uint32_t x = 0; x < width; ++x) {
                made.f[(size_t(y) * 3 + c) * stride + x] = lab[size_t(y) * width + x].f[c];
            }
        }
    }
    made.width = width;
    made.height = height;
    made.stride = stride;
    eye = std::move(made);
    return true;
}

// How the sets are rendered for the judge: in the default scorer's lanes, in the rendered
// scorer's, or one at a time where no lanes carry the renderer.
EyeRendering rendering_of(const RenderChoice& choice)
{
    if (render_is_default(choice)) {
        return EYE_DEFAULT_LANES;
    }
    return renderer_info(choice.renderer).kernel != nullptr ? EYE_RENDERED_LANES : EYE_ONE_BY_ONE;
}

// The picture in linear light as the sets' renderers read it: the default lanes' four
// floats a pixel, the one-by-one renderer's three integers; the rendered lanes take each
// 8-bit value's unrounder.
void linear_pictures(const Raster& source, EyeShared& shared, LanePixel* lane_picture, int32_t* linear)
{
    for (int b = 0; b < 256; ++b) {
        shared.unrounder_of[b] = FLOAT_ROUNDER - float(linearize(static_cast<uint8_t>(b)));
    }
    if (shared.rendering == EYE_DEFAULT_LANES) {
        linear_lane_picture(source, lane_picture[0].channel);
        shared.lane_picture = lane_picture[0].channel;
    } else if (shared.rendering == EYE_ONE_BY_ONE) {
        int32_t linear_of[256];
        for (int b = 0; b < 256; ++b) {
            linear_of[b] = linearize(static_cast<uint8_t>(b));
        }
        const size_t row = size_t{source.width} * 3;
        for (uint32_t y = 0; y < source.height; ++y) {
            for (size_t i = 0; i < row; ++i) {
                linear[y * row + i] = linear_of[source.rows[y][i]];
            }
        }
    }
}

// Every entry of f's tables that a blurred X', Y' or Z' sum, at most white's, reads, each
// beside its step to the next: false when memory runs out.
bool make_table_entries(std::unique_ptr<EyeTableEntry[]> (&entries)[3])
{
    const int32_t white_linear[3] = {65535, 65535, 65535};
    int64_t white[3];
    eye_xyz(white_linear, white);
    for (int c = 0; c < 3; ++c) {
        const int64_t last = (256 * white[c]) >> EYE_STEP_BITS;
        const int32_t* table = eye_f_table(c);
        entries[c].reset(new (std::nothrow) EyeTableEntry[size_t(last) + 1]);
        if (!entries[c]) {
            return false;
        }
        for (int64_t i = 0; i <= last; ++i) {
            entries[c][i] = {table[i], table[i + 1] - table[i]};
        }
    }
    return true;
}

}  // namespace

ScoreStatus score_eye_sets(ScoreShell& shell, const Raster& source)
{
    const uint32_t width = source.width;
    const uint32_t height = source.height;
    EyeShared shared;
    shared.shell = &shell;
    shared.source = &source;
    shared.rendering = rendering_of(shell.options->render);
    const int threads = shell_threads(shell, shared.rendering == EYE_ONE_BY_ONE ? 1 : LANES);
    const size_t pixels = size_t{width} * height;
    if (height > SIZE_MAX / sizeof(LanePixel) / width) {
        return SCORE_OUT_OF_MEMORY;
    }
    EyePicture own;
    EyePicture& eye = shell.options->eye_picture != nullptr ? *shell.options->eye_picture : own;
    if (!picture_matches(eye, source) && !prepare_picture(source, eye)) {
        return SCORE_OUT_OF_MEMORY;
    }
    std::unique_ptr<int32_t[]> linear(new (std::nothrow) int32_t[shared.rendering == EYE_ONE_BY_ONE ? 3 * pixels : 1]);
    std::unique_ptr<LanePixel[]> lane_picture(
        new (std::nothrow) LanePixel[shared.rendering == EYE_DEFAULT_LANES ? pixels : 1]);
    std::unique_ptr<EyeWorker[]> workers(new (std::nothrow) EyeWorker[size_t(threads)]);
    std::unique_ptr<EyeTableEntry[]> entries[3];
    if (!linear || !lane_picture || !workers || !make_table_entries(entries)) {
        return SCORE_OUT_OF_MEMORY;
    }
    linear_pictures(source, shared, lane_picture.get(), linear.get());
    shared.stride = eye.stride;
    for (int t = 0; t < threads; ++t) {
        if (!prepare_worker(shell, shared, workers[t], linear.get())) {
            return SCORE_OUT_OF_MEMORY;
        }
    }
    shared.picture_f = eye.f.get();
    shared.sorted_y = eye.sorted_y.get();
    shared.sums_y = eye.sums_y.get();
    for (int c = 0; c < 3; ++c) {
        shared.tables[c] = eye_f_table(c);
        shared.entries[c] = entries[c].get();
    }
    // Sets started side by side get their bounds only from sets finished before them, and
    // here a set's rows cost the judge far more than the lanes' rendering: so each thread
    // keeps only half of its lanes busy, and a quarter with many threads (which measured
    // faster than full lanes by 4 and 10 per cent).
    const int in_flight = threads >= 4 ? LANES / 4 : LANES / 2;
    if (shared.rendering == EYE_DEFAULT_LANES) {
        return run_shell(shell, threads, [&](int t) { work_in_lanes(shared, workers[t], in_flight); });
    }
    if (shared.rendering == EYE_RENDERED_LANES) {
        return run_shell(shell, threads, [&](int t) { work_in_batches(shared, workers[t]); });
    }
    return run_shell(shell, threads, [&](int t) { work_one_by_one(shared, workers[t]); });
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
