#include "search/score_rendered.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "dither/dither.h"
#include "search/score_bound.h"
#include "search/score_threads.h"
#include "search/score_rendered_lanes.h"

namespace {

constexpr double UNBOUNDED = SCORE_UNBOUNDED;

// Sixteen sets a batch, four groups of four lanes: enough error chains side by side to
// keep the processor busy, few enough that a batch's accumulators stay in cache.
constexpr int BATCH_GROUPS = 4;
constexpr int BATCH = BATCH_GROUPS * QUAD_LANES;
// Ordered dithering and none take sixty-four sets a batch: each distance a pixel's tile
// holds is then worked out once for many sets.
constexpr int ORDERED_BATCH = 64;
static_assert(4 * ORDERED_BATCH <= ORDERED_MAX_COLOURS, "a batch's colours fit the tile's list");
constexpr int ROWS = DIFFUSION_MAX_REACH + 1;

struct Shared {
    const Raster* source;
    const SetColours* sets;
    int count;
    size_t keep;
    const ScoreOptions* options;
    RenderChoice choice;
    RenderedKernels kernels;
    double* totals;
    double unrounder_of[256];  // 1.5 * 2^52 less each 8-bit value's linear one
    int32_t linear_of[256];    // each 8-bit value's linear one

    // Error diffusion: pixels a row of accumulators, guards included.
    DiffusionPass pass{};
    size_t span = 0;
    // Ordered and none: each pixel's ordered offset.
    int pattern = 1;
    int32_t offsets[ORDERED_MAX_SIZE * ORDERED_MAX_SIZE] = {};

    std::atomic<int> next{0};
    std::atomic<bool> stop{false};
    FinishedLog finished;  // room for every set
};

struct Slot {
    int set = -1;
    bool alive = false;
    int place = 0;  // diffusing: its group times four plus its lane
    double total = 0.0;
    Bound bound;
};

struct Worker {
    Slot slots[ORDERED_BATCH];
    int count = 0;
    size_t seen = 0;
    DiffusionGroup groups[BATCH_GROUPS];
    Quad* accumulators = nullptr;  // BATCH_GROUPS * ROWS * 3 * span
    double* linear_row = nullptr;  // 4 * width
    // Ordered and none: the batch's distinct linear colours, each slot's four among them,
    // and the kernel's tile.
    double colours[ORDERED_MAX_COLOURS][3];
    int colour_count = 0;
    int32_t columns[ORDERED_BATCH][4];
    double* tile = nullptr;  // ORDERED_TILE
};

void finish_set(Shared& shared, int set, double total, bool complete)
{
    shared.totals[set] = complete ? total : UNBOUNDED;
    shared.finished.finish(set, complete, shared.keep > 0, total, *shared.options);
}

// Offers the totals finished since the last look to every set of the batch after them.
void refresh_bounds(Shared& shared, Worker& worker)
{
    const size_t published = shared.finished.published.load(std::memory_order_acquire);
    for (; worker.seen < published; ++worker.seen) {
        const Finished& finished = shared.finished.entries[worker.seen];
        for (int i = 0; i < worker.count; ++i) {
            if (worker.slots[i].alive && finished.position < worker.slots[i].set) {
                worker.slots[i].bound.offer(finished.total);
            }
        }
    }
}

void start_diffusion(const Shared& shared, Worker& worker)
{
    const size_t span = shared.span;
    for (int g = 0; g < BATCH_GROUPS; ++g) {
        DiffusionGroup& group = worker.groups[g];
        for (int lane = 0; lane < QUAD_LANES; ++lane) {
            // Lanes past the last set repeat the batch's first, and count for nothing.
            const int slot = g * QUAD_LANES + lane < worker.count ? g * QUAD_LANES + lane : 0;
            worker.slots[slot].place = slot;
            const SetColours& set = shared.sets[worker.slots[slot].set];
            for (int k = 0; k < 4; ++k) {
                double norm = 0.0;
                for (int c = 0; c < 3; ++c) {
                    const double p = linearize(set.rgb[k][c]);
                    group.colour[k][c][lane] = p;
                    group.slope[k][c][lane] = -2.0 * ERROR_WEIGHT[c] * p;
                    norm += ERROR_WEIGHT[c] * p * p;
                }
                group.norm[k][lane] = norm;
            }
        }
        group.total = Quad{};
        Quad* base = worker.accumulators + size_t(g) * ROWS * 3 * span;
        std::fill(base, base + ROWS * 3 * span, Quad{});
        for (int r = 0; r < ROWS; ++r) {
            group.errors[r] = base + r * 3 * span + 3 * DIFFUSION_MAX_REACH;
        }
    }
}

void diffuse_row(Shared& shared, Worker& worker, uint32_t y)
{
    DiffusionPass pass = shared.pass;
    pass.unrounder = worker.linear_row;
    pass.serpentine = shared.choice.scan == SCAN_SERPENTINE;
    pass.forward = !pass.serpentine || y % 2 == 0;
    bool occupied[BATCH_GROUPS] = {};
    for (int i = 0; i < worker.count; ++i) {
        if (worker.slots[i].alive) {
            occupied[worker.slots[i].place / QUAD_LANES] = true;
        }
    }
    DiffusionGroup* live[BATCH_GROUPS];
    int count = 0;
    for (int g = 0; g < BATCH_GROUPS; ++g) {
        if (occupied[g]) {
            live[count++] = &worker.groups[g];
        }
    }
    shared.kernels.diffuse(shared.choice.renderer, live, count, pass);
    for (int n = 0; n < count; ++n) {
        // This row becomes the one above; the furthest, no longer read, is written next.
        DiffusionGroup& group = *live[n];
        Quad* furthest = group.errors[ROWS - 1];
        for (int r = ROWS - 1; r > 0; --r) {
            group.errors[r] = group.errors[r - 1];
        }
        group.errors[0] = furthest;
    }
    for (int i = 0; i < worker.count; ++i) {
        const int place = worker.slots[i].place;
        worker.slots[i].total = worker.groups[place / QUAD_LANES].total[place % QUAD_LANES];
    }
}

// One set's lane moved to another place, colours, total and error rows, row for row.
void move_lane(const Shared& shared, Worker& worker, int from, int to)
{
    const DiffusionGroup& source = worker.groups[from / QUAD_LANES];
    DiffusionGroup& target = worker.groups[to / QUAD_LANES];
    const int s = from % QUAD_LANES, t = to % QUAD_LANES;
    for (int k = 0; k < 4; ++k) {
        target.norm[k][t] = source.norm[k][s];
        for (int c = 0; c < 3; ++c) {
            target.slope[k][c][t] = source.slope[k][c][s];
            target.colour[k][c][t] = source.colour[k][c][s];
        }
    }
    target.total[t] = source.total[s];
    for (int r = 0; r < ROWS; ++r) {
        const Quad* in = source.errors[r] - 3 * DIFFUSION_MAX_REACH;
        Quad* out = target.errors[r] - 3 * DIFFUSION_MAX_REACH;
        for (size_t i = 0; i < 3 * shared.span; ++i) {
            out[i][t] = in[i][s];
        }
    }
}

// The sets still running packed into as few groups as hold them, so that a group of
// mostly stopped sets is not carried row after row for the one still going. Live sets keep
// their order, each moving only to a lower place, never onto one still to be moved.
void repack(const Shared& shared, Worker& worker)
{
    int alive = 0;
    bool occupied[BATCH_GROUPS] = {};
    for (int i = 0; i < worker.count; ++i) {
        if (worker.slots[i].alive) {
            ++alive;
            occupied[worker.slots[i].place / QUAD_LANES] = true;
        }
    }
    const int groups = int(std::count(occupied, occupied + BATCH_GROUPS, true));
    if ((alive + QUAD_LANES - 1) / QUAD_LANES >= groups) {
        return;
    }
    int next = 0;
    for (int i = 0; i < worker.count; ++i) {
        Slot& slot = worker.slots[i];
        if (slot.alive) {
            if (slot.place != next) {
                move_lane(shared, worker, slot.place, next);
                slot.place = next;
            }
            ++next;
        }
    }
}

// The batch's distinct colours, and each slot's four among them.
void start_order(const Shared& shared, Worker& worker)
{
    worker.colour_count = 0;
    for (int i = 0; i < worker.count; ++i) {
        const SetColours& set = shared.sets[worker.slots[i].set];
        for (int k = 0; k < 4; ++k) {
            double linear[3];
            for (int c = 0; c < 3; ++c) {
                linear[c] = linearize(set.rgb[k][c]);
            }
            int found = 0;
            while (found < worker.colour_count && !std::equal(linear, linear + 3, worker.colours[found])) {
                ++found;
            }
            if (found == worker.colour_count) {
                std::copy_n(linear, 3, worker.colours[worker.colour_count++]);
            }
            worker.columns[i][k] = found;
        }
    }
}

// The row's corrected values under the ordered pattern, the same for every set, then
// each set still running one row further.
void order_row(Shared& shared, Worker& worker, uint32_t y)
{
    const uint32_t width = shared.source->width;
    const uint8_t* in = shared.source->rows[y];
    const int32_t* offsets = shared.offsets + (y % shared.pattern) * shared.pattern;
    const uint32_t column_mask = uint32_t(shared.pattern) - 1;  // the pattern's size is a power of two
    double* plane[4];
    for (int c = 0; c < 4; ++c) {
        plane[c] = worker.linear_row + c * size_t{width};
    }
    for (uint32_t x = 0; x < width; ++x) {
        const int32_t offset = offsets[x & column_mask];
        double own = 0.0;
        for (int c = 0; c < 3; ++c) {
            const double v = std::clamp(shared.linear_of[in[3 * x + c]] + offset, 0, 65535);
            plane[c][x] = v;
            own += ERROR_WEIGHT[c] * (v * v);
        }
        plane[3][x] = own;
    }
    int32_t columns[ORDERED_BATCH][4];
    double totals[ORDERED_BATCH];
    int places[ORDERED_BATCH];
    int count = 0;
    for (int i = 0; i < worker.count; ++i) {
        if (worker.slots[i].alive) {
            places[count] = i;
            totals[count] = worker.slots[i].total;
            std::copy_n(worker.columns[i], 4, columns[count]);
            ++count;
        }
    }
    const OrderedPass pass{worker.linear_row, worker.colours, worker.colour_count, worker.tile, width};
    shared.kernels.order(pass, columns, totals, count);
    for (int n = 0; n < count; ++n) {
        worker.slots[places[n]].total = totals[n];
    }
}

// Scores batches of sets, taken in visiting order, until none are left or the run stops.
void run_worker(Shared& shared, Worker& worker)
{
    const bool diffusing = renderer_info(shared.choice.renderer).kernel != nullptr;
    const int batch = diffusing ? BATCH : ORDERED_BATCH;
    const Raster* source = shared.source;
    const ScoreOptions& options = *shared.options;
    for (;;) {
        const int first = shared.next.fetch_add(batch, std::memory_order_relaxed);
        if (first >= shared.count || shared.stop.load(std::memory_order_relaxed)) {
            return;
        }
        worker.count = std::min(batch, shared.count - first);
        worker.seen = 0;
        for (int i = 0; i < worker.count; ++i) {
            Slot& slot = worker.slots[i];
            slot.set = first + i;
            slot.alive = true;
            slot.total = 0.0;
            slot.bound.reset(shared.keep);
            for (int p = 0; p < options.prior_count; ++p) {
                slot.bound.offer(options.prior_totals[p]);
            }
        }
        refresh_bounds(shared, worker);
        if (diffusing) {
            start_diffusion(shared, worker);
        } else {
            start_order(shared, worker);
        }
        int alive = worker.count;
        for (uint32_t y = 0; y < source->height && alive > 0; ++y) {
            if ((options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed)) ||
                shared.stop.load(std::memory_order_relaxed)) {
                shared.stop.store(true, std::memory_order_relaxed);
                return;
            }
            if (diffusing) {
                const uint8_t* in = source->rows[y];
                for (size_t i = 0; i < 3 * size_t{source->width}; ++i) {
                    worker.linear_row[i] = shared.unrounder_of[in[i]];
                }
                diffuse_row(shared, worker, y);
            } else {
                order_row(shared, worker, y);
            }
            refresh_bounds(shared, worker);
            for (int i = 0; i < worker.count; ++i) {
                Slot& slot = worker.slots[i];
                if (slot.alive && !(slot.total < slot.bound.value())) {
                    slot.alive = false;
                    --alive;
                    finish_set(shared, slot.set, UNBOUNDED, false);
                }
            }
            if (diffusing) {
                repack(shared, worker);
            }
        }
        for (int i = 0; i < worker.count; ++i) {
            if (worker.slots[i].alive) {
                finish_set(shared, worker.slots[i].set, worker.slots[i].total, true);
            }
        }
    }
}

}  // namespace

ScoreStatus score_rendered_sets(const Raster* source, const SetColours* sets, int count, const ScoreOptions& options,
                                double* totals)
{
    const RenderChoice& choice = options.render;
    if (!render_choice_valid(choice)) {
        return SCORE_BAD_ARGUMENT;
    }
    if (count == 0) {
        return SCORE_OK;
    }

    std::unique_ptr<Shared> shared(new (std::nothrow) Shared);
    if (!shared) {
        return SCORE_OUT_OF_MEMORY;
    }
    shared->source = source;
    shared->sets = sets;
    shared->count = count;
    shared->keep = options.keep > 0 ? size_t(options.keep) : 0;
    shared->options = &options;
    shared->choice = choice;
    shared->totals = totals;
#if defined(__x86_64__) || defined(__i386__)
    shared->kernels = options.path == SCORE_PATH_AVX2 ? rendered_kernels_avx2() : rendered_kernels_baseline();
#else
    shared->kernels = rendered_kernels_baseline();
#endif
    for (int b = 0; b < 256; ++b) {
        shared->linear_of[b] = linearize(static_cast<uint8_t>(b));
        shared->unrounder_of[b] = ROUNDER - shared->linear_of[b];
    }
    const RendererInfo& info = renderer_info(choice.renderer);
    const uint32_t width = source->width;
    const size_t span = size_t{width} + 2 * DIFFUSION_MAX_REACH;
    try {
        shared->finished.entries.resize(size_t(count));
        if (info.kernel != nullptr) {
            const double scale = 100.0 * info.kernel->divisor;
            shared->pass.width = width;
            shared->span = span;
            shared->pass.scale_inverse = 1.0 / scale;
            shared->pass.half_step = 0.5 / scale;
            for (int t = 0; t < info.kernel->tap_count; ++t) {
                shared->pass.tap_weight[t] = double(info.kernel->taps[t].weight) * choice.strength;
            }
        } else {
            shared->pattern = info.pattern_size;
            ordered_offsets(info.pattern_size, choice.strength, shared->offsets);
        }
    } catch (const std::bad_alloc&) {
        return SCORE_OUT_OF_MEMORY;
    }

#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    const int threads = 1;
#else
    const int batch = info.kernel != nullptr ? BATCH : ORDERED_BATCH;
    const int threads = std::min(options.threads, (count + batch - 1) / batch);
#endif
    const size_t accumulators = info.kernel != nullptr ? size_t(BATCH_GROUPS) * ROWS * 3 * span : 0;
    const size_t tile = info.kernel != nullptr ? 0 : ORDERED_TILE;
    std::unique_ptr<Quad[]> quads(new (std::nothrow) Quad[accumulators * threads]);
    std::unique_ptr<double[]> rows(new (std::nothrow) double[(4 * size_t{width} + tile) * threads + 1]);
    std::unique_ptr<Worker[]> workers(new (std::nothrow) Worker[threads]);
    if (!quads || !rows || !workers) {
        return SCORE_OUT_OF_MEMORY;
    }
    try {
        for (int t = 0; t < threads; ++t) {
            workers[t].accumulators = quads.get() + accumulators * t;
            workers[t].linear_row = rows.get() + (4 * size_t{width} + tile) * t;
            workers[t].tile = workers[t].linear_row + 4 * size_t{width};
            for (Slot& slot : workers[t].slots) {
                slot.bound.heap.reserve(shared->keep);
            }
        }
    } catch (const std::bad_alloc&) {
        return SCORE_OUT_OF_MEMORY;
    }

    run_threads(threads, [&](int t) { run_worker(*shared, workers[t]); });
    return shared->stop.load() ? SCORE_CANCELLED : SCORE_OK;
}
