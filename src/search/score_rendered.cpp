#include "search/score_rendered.h"

#include <algorithm>
#include <array>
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
// Ordered dithering and none take sixty-four sets a batch: each row of the distance table
// then comes from memory once for four times as many sets, which matters once every
// processor streams it.
constexpr int ORDERED_BATCH = 64;
constexpr int ROWS = DIFFUSION_MAX_REACH + 1;

// Ordered dithering and none look each pixel's distances up in a table of every distinct
// colour of the sets; past these sizes (callers with many colours, or a huge picture) each
// distance is worked out as it is needed instead.
constexpr int TABLE_MAX_COLOURS = 64;
constexpr size_t TABLE_MAX_ENTRIES = size_t{1} << 25;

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

    // Error diffusion: pixels a row of accumulators, guards included.
    DiffusionPass pass{};
    size_t span = 0;
    // Ordered and none: each pixel's ordered offset, then either the distance table, or
    // nothing and each distance as needed.
    int pattern = 1;
    int32_t offsets[ORDERED_MAX_SIZE * ORDERED_MAX_SIZE] = {};
    std::vector<std::array<int32_t, 3>> colours;  // distinct linear colours of the table
    std::vector<std::array<int32_t, 4>> columns;  // per set, its colours' places among them
    std::vector<double> table;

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
    double* linear_row = nullptr;  // 3 * width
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

// The corrected value of a pixel under the ordered pattern, the same for every set.
void ordered_value(const Shared& shared, uint32_t x, uint32_t y, int32_t v[3])
{
    const uint8_t* in = shared.source->rows[y] + 3 * size_t{x};
    const int32_t offset = shared.offsets[(y % shared.pattern) * shared.pattern + x % shared.pattern];
    for (int c = 0; c < 3; ++c) {
        v[c] = std::clamp(linearize(in[c]) + offset, 0, 65535);
    }
}

double distance_between(const int32_t v[3], const int32_t p[3])
{
    double distance = 0.0;
    for (int c = 0; c < 3; ++c) {
        const double difference = v[c] - p[c];
        distance += ERROR_WEIGHT[c] * (difference * difference);
    }
    return distance;
}

void order_row(Shared& shared, Worker& worker, uint32_t y)
{
    const uint32_t width = shared.source->width;
    int32_t columns[ORDERED_BATCH][4];
    double totals[ORDERED_BATCH];
    int places[ORDERED_BATCH];
    int count = 0;
    for (int i = 0; i < worker.count; ++i) {
        if (worker.slots[i].alive) {
            places[count] = i;
            totals[count] = worker.slots[i].total;
            std::copy_n(shared.columns[worker.slots[i].set].data(), 4, columns[count]);
            ++count;
        }
    }
    if (!shared.table.empty()) {
        const OrderedPass pass{shared.table.data(), size_t{width} * shared.source->height, size_t{y} * width, width};
        shared.kernels.order(pass, columns, totals, count);
    } else {
        for (int n = 0; n < count; ++n) {
            const SetColours& set = shared.sets[worker.slots[places[n]].set];
            int32_t linear[4][3];
            for (int k = 0; k < 4; ++k) {
                for (int c = 0; c < 3; ++c) {
                    linear[k][c] = linearize(set.rgb[k][c]);
                }
            }
            for (uint32_t x = 0; x < width; ++x) {
                int32_t v[3];
                ordered_value(shared, x, y, v);
                double least = distance_between(v, linear[0]);
                for (int k = 1; k < 4; ++k) {
                    least = std::min(least, distance_between(v, linear[k]));
                }
                totals[n] += least;
            }
        }
    }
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

// The distinct colours of the sets, each set's places among them and room for the table
// of each pixel's distance to each: false when there are too many.
bool build_table(Shared& shared)
{
    shared.columns.resize(size_t(shared.count));
    for (int s = 0; s < shared.count; ++s) {
        for (int k = 0; k < 4; ++k) {
            std::array<int32_t, 3> linear;
            for (int c = 0; c < 3; ++c) {
                linear[c] = linearize(shared.sets[s].rgb[k][c]);
            }
            const auto found = std::find(shared.colours.begin(), shared.colours.end(), linear);
            shared.columns[s][k] = static_cast<int32_t>(found - shared.colours.begin());
            if (found == shared.colours.end()) {
                if (shared.colours.size() == TABLE_MAX_COLOURS) {
                    return false;
                }
                shared.colours.push_back(linear);
            }
        }
    }
    const uint32_t width = shared.source->width;
    const size_t pixels = size_t{width} * shared.source->height;
    if (pixels > TABLE_MAX_ENTRIES / std::max<size_t>(shared.colours.size(), 1)) {
        return false;
    }
    shared.table.resize(pixels * shared.colours.size());
    return true;
    return true;
}

// Fills rows of the distance table, taken one at a time until none are left: the
// corrected values of a row first, then each colour's distances along it.
void fill_table(Shared& shared, std::atomic<uint32_t>& next_row, double* values)
{
    const uint32_t width = shared.source->width;
    const size_t pixels = size_t{width} * shared.source->height;
    double* channel[3] = {values, values + width, values + 2 * size_t{width}};
    for (uint32_t y = next_row++; y < shared.source->height; y = next_row++) {
        for (uint32_t x = 0; x < width; ++x) {
            int32_t v[3];
            ordered_value(shared, x, y, v);
            for (int c = 0; c < 3; ++c) {
                channel[c][x] = v[c];
            }
        }
        for (size_t k = 0; k < shared.colours.size(); ++k) {
            const double p[3] = {double(shared.colours[k][0]), double(shared.colours[k][1]), double(shared.colours[k][2])};
            double* out = shared.table.data() + k * pixels + size_t{y} * width;
            for (uint32_t x = 0; x < width; ++x) {
                // Whole numbers below 2^53 all through: exact in any order, fused or not.
                const double r = channel[0][x] - p[0], g = channel[1][x] - p[1], b = channel[2][x] - p[2];
                out[x] = ERROR_WEIGHT[0] * (r * r) + ERROR_WEIGHT[1] * (g * g) + ERROR_WEIGHT[2] * (b * b);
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
        shared->unrounder_of[b] = ROUNDER - linearize(static_cast<uint8_t>(b));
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
            if (!build_table(*shared)) {
                shared->table.clear();
            }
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
    std::unique_ptr<Quad[]> quads(new (std::nothrow) Quad[accumulators * threads]);
    std::unique_ptr<double[]> rows(new (std::nothrow) double[3 * size_t{width} * threads + 1]);
    std::unique_ptr<Worker[]> workers(new (std::nothrow) Worker[threads]);
    if (!quads || !rows || !workers) {
        return SCORE_OUT_OF_MEMORY;
    }
    try {
        for (int t = 0; t < threads; ++t) {
            workers[t].accumulators = quads.get() + accumulators * t;
            workers[t].linear_row = rows.get() + 3 * size_t{width} * t;
            for (Slot& slot : workers[t].slots) {
                slot.bound.heap.reserve(shared->keep);
            }
        }
    } catch (const std::bad_alloc&) {
        return SCORE_OUT_OF_MEMORY;
    }

    if (!shared->table.empty()) {
        std::atomic<uint32_t> next_row{0};
        run_threads(threads, [&](int t) { fill_table(*shared, next_row, workers[t].linear_row); });
    }
    run_threads(threads, [&](int t) { run_worker(*shared, workers[t]); });
    return shared->stop.load() ? SCORE_CANCELLED : SCORE_OK;
}
