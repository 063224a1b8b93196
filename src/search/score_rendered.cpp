#include "search/score_rendered.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "dither/dither.h"
#include "search/score_rendered_lanes.h"
#include "search/score_shell.h"

namespace {

// Sixteen sets a batch, four groups of four lanes: enough error chains side by side to
// keep the processor busy, few enough that a batch's accumulators stay in cache.
constexpr int BATCH_GROUPS = 4;
constexpr int BATCH = BATCH_GROUPS * QUAD_LANES;
// Ordered dithering and none take sixty-four sets a batch: each distance a pixel's tile
// holds is then worked out once for many sets.
constexpr int ORDERED_BATCH = 64;
static_assert(4 * ORDERED_BATCH <= ORDERED_MAX_COLOURS, "a batch's colours fit the tile's list");
constexpr int ROWS = DIFFUSION_MAX_REACH + 1;

// What the threads of one call share beside the shell.
struct RenderedRun {
    ScoreShell* shell;
    const Raster* source;
    RenderChoice choice;
    double unrounder_of[256];  // 1.5 * 2^52 less each 8-bit value's linear one
    int32_t linear_of[256];    // each 8-bit value's linear one

    // Error diffusion: pixels a row of accumulators, guards included.
    DiffusionPass pass{};
    size_t span = 0;
    // Ordered and none: each pixel's ordered offset.
    int pattern = 1;
    int32_t offsets[ORDERED_MAX_SIZE * ORDERED_MAX_SIZE] = {};
};

// A set of the batch, running or, once cut short or done, with set -1.
struct Lane {
    int set = -1;
    int place = 0;  // diffusing: its group times four plus its lane
    double total = 0.0;
    Bound bound;
};

// One thread's batch: count sets in visiting order, diffusing in groups of four lanes or
// ordered one by one.
struct Worker {
    Lane lanes[ORDERED_BATCH];
    int count = 0;
    size_t seen = 0;  // log entries already offered to every set of the batch
    DiffusionGroup groups[BATCH_GROUPS];
    Quad* accumulators = nullptr;  // BATCH_GROUPS * ROWS * 3 * span
    double* linear_row = nullptr;  // 4 * width
    // Ordered and none: the batch's distinct linear colours, each lane's four among them,
    // and the kernel's tile.
    double colours[ORDERED_MAX_COLOURS][3];
    int colour_count = 0;
    int32_t columns[ORDERED_BATCH][4];
    double* tile = nullptr;  // ORDERED_TILE
};

void start_diffusion(const RenderedRun& run, Worker& worker)
{
    const size_t span = run.span;
    for (int g = 0; g < BATCH_GROUPS; ++g) {
        DiffusionGroup& group = worker.groups[g];
        for (int lane = 0; lane < QUAD_LANES; ++lane) {
            // Lanes past the last set repeat the batch's first, and count for nothing.
            const int first = g * QUAD_LANES + lane < worker.count ? g * QUAD_LANES + lane : 0;
            worker.lanes[first].place = first;
            const SetColours& set = run.shell->sets[worker.lanes[first].set];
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

void diffuse_row(RenderedRun& run, Worker& worker, uint32_t y)
{
    DiffusionPass pass = run.pass;
    pass.unrounder = worker.linear_row;
    pass.serpentine = run.choice.scan == SCAN_SERPENTINE;
    pass.forward = !pass.serpentine || y % 2 == 0;
    bool occupied[BATCH_GROUPS] = {};
    for (int i = 0; i < worker.count; ++i) {
        if (worker.lanes[i].set >= 0) {
            occupied[worker.lanes[i].place / QUAD_LANES] = true;
        }
    }
    DiffusionGroup* live[BATCH_GROUPS];
    int count = 0;
    for (int g = 0; g < BATCH_GROUPS; ++g) {
        if (occupied[g]) {
            live[count++] = &worker.groups[g];
        }
    }
    run.shell->kernels.rendered.diffuse(run.choice.renderer, live, count, pass);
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
        const int place = worker.lanes[i].place;
        worker.lanes[i].total = worker.groups[place / QUAD_LANES].total[place % QUAD_LANES];
    }
}

// One set's lane moved to another place, colours, total and error rows, row for row.
void move_lane(const RenderedRun& run, Worker& worker, int from, int to)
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
        for (size_t i = 0; i < 3 * run.span; ++i) {
            out[i][t] = in[i][s];
        }
    }
}

// The sets still running packed into as few groups as hold them, so that a group of
// mostly stopped sets is not carried row after row for the one still going. Live sets keep
// their order, each moving only to a lower place, never onto one still to be moved.
void repack(const RenderedRun& run, Worker& worker)
{
    int alive = 0;
    bool occupied[BATCH_GROUPS] = {};
    for (int i = 0; i < worker.count; ++i) {
        if (worker.lanes[i].set >= 0) {
            ++alive;
            occupied[worker.lanes[i].place / QUAD_LANES] = true;
        }
    }
    const int groups = int(std::count(occupied, occupied + BATCH_GROUPS, true));
    if ((alive + QUAD_LANES - 1) / QUAD_LANES >= groups) {
        return;
    }
    int next = 0;
    for (int i = 0; i < worker.count; ++i) {
        Lane& lane = worker.lanes[i];
        if (lane.set >= 0) {
            if (lane.place != next) {
                move_lane(run, worker, lane.place, next);
                lane.place = next;
            }
            ++next;
        }
    }
}

// The batch's distinct colours, and each lane's four among them.
void start_order(const RenderedRun& run, Worker& worker)
{
    worker.colour_count = 0;
    for (int i = 0; i < worker.count; ++i) {
        const SetColours& set = run.shell->sets[worker.lanes[i].set];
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
void order_row(RenderedRun& run, Worker& worker, uint32_t y)
{
    const uint32_t width = run.source->width;
    const uint8_t* in = run.source->rows[y];
    const int32_t* offsets = run.offsets + (y % run.pattern) * run.pattern;
    const uint32_t column_mask = uint32_t(run.pattern) - 1;  // the pattern's size is a power of two
    double* plane[4];
    for (int c = 0; c < 4; ++c) {
        plane[c] = worker.linear_row + c * size_t{width};
    }
    for (uint32_t x = 0; x < width; ++x) {
        const int32_t offset = offsets[x & column_mask];
        double own = 0.0;
        for (int c = 0; c < 3; ++c) {
            const double v = std::clamp(run.linear_of[in[3 * x + c]] + offset, 0, 65535);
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
        if (worker.lanes[i].set >= 0) {
            places[count] = i;
            totals[count] = worker.lanes[i].total;
            std::copy_n(worker.columns[i], 4, columns[count]);
            ++count;
        }
    }
    const OrderedPass pass{worker.linear_row, worker.colours, worker.colour_count, worker.tile, width};
    run.shell->kernels.rendered.order(pass, columns, totals, count);
    for (int n = 0; n < count; ++n) {
        worker.lanes[places[n]].total = totals[n];
    }
}

// Starts a batch of sets, the next in visiting order, each bounded by every total before it
// published so far; false once none are left.
bool start_batch(RenderedRun& run, Worker& worker, int batch, bool diffusing)
{
    ScoreShell& shell = *run.shell;
    int first = 0;
    worker.count = take_sets(shell, batch, &first);
    if (worker.count == 0 || shell.stop.load(std::memory_order_relaxed)) {
        return false;
    }
    worker.seen = 0;
    for (int i = 0; i < worker.count; ++i) {
        begin_set(shell, worker.lanes[i], first + i, 0);
        worker.lanes[i].total = 0.0;
    }
    offer_new_totals(shell, &worker.seen, worker.lanes, worker.count);
    if (diffusing) {
        start_diffusion(run, worker);
    } else {
        start_order(run, worker);
    }
    return true;
}

// Every set of the batch one row further; returns how many are still running.
int step_batch(RenderedRun& run, Worker& worker, uint32_t y, bool diffusing)
{
    ScoreShell& shell = *run.shell;
    if (diffusing) {
        const uint8_t* in = run.source->rows[y];
        for (size_t i = 0; i < 3 * size_t{run.source->width}; ++i) {
            worker.linear_row[i] = run.unrounder_of[in[i]];
        }
        diffuse_row(run, worker, y);
    } else {
        order_row(run, worker, y);
    }
    offer_new_totals(shell, &worker.seen, worker.lanes, worker.count);
    int running = 0;
    for (int i = 0; i < worker.count; ++i) {
        Lane& lane = worker.lanes[i];
        if (lane.set >= 0 && !cut_if_bounded(shell, lane, lane.total)) {
            ++running;
        }
    }
    if (diffusing) {
        repack(run, worker);
    }
    return running;
}

// Scores batches of sets, taken in visiting order, until none are left or the run stops.
// A batch's sets all run on the same row.
void run_worker(RenderedRun& run, Worker& worker)
{
    const bool diffusing = renderer_info(run.choice.renderer).kernel != nullptr;
    const int batch = diffusing ? BATCH : ORDERED_BATCH;
    while (start_batch(run, worker, batch, diffusing)) {
        int running = worker.count;
        for (uint32_t y = 0; y < run.source->height && running > 0; ++y) {
            if (shell_cancelled(*run.shell)) {
                return;
            }
            running = step_batch(run, worker, y, diffusing);
        }
        for (int i = 0; i < worker.count; ++i) {
            Lane& lane = worker.lanes[i];
            if (lane.set >= 0) {
                finish_set(*run.shell, lane.set, lane.total, lane.total);
                lane.set = -1;
            }
        }
    }
}

// The renderer's constants: the diffusion's taps, or the ordered pattern's offsets.
void prepare_run(RenderedRun& run)
{
    const RenderChoice& choice = run.choice;
    for (int b = 0; b < 256; ++b) {
        run.linear_of[b] = linearize(static_cast<uint8_t>(b));
        run.unrounder_of[b] = ROUNDER - run.linear_of[b];
    }
    const RendererInfo& info = renderer_info(choice.renderer);
    if (info.kernel != nullptr) {
        const double scale = 100.0 * info.kernel->divisor;
        run.pass.width = run.source->width;
        run.span = size_t{run.source->width} + 2 * DIFFUSION_MAX_REACH;
        run.pass.scale_inverse = 1.0 / scale;
        run.pass.half_step = 0.5 / scale;
        for (int t = 0; t < info.kernel->tap_count; ++t) {
            run.pass.tap_weight[t] = double(info.kernel->taps[t].weight) * choice.strength;
        }
    } else {
        run.pattern = info.pattern_size;
        ordered_offsets(info.pattern_size, choice.strength, run.offsets);
    }
}

}  // namespace

ScoreStatus score_rendered_sets(ScoreShell& shell, const Raster& source)
{
    std::unique_ptr<RenderedRun> run(new (std::nothrow) RenderedRun);
    if (!run) {
        return SCORE_OUT_OF_MEMORY;
    }
    run->shell = &shell;
    run->source = &source;
    run->choice = shell.options->render;
    prepare_run(*run);
    const bool diffusing = renderer_info(run->choice.renderer).kernel != nullptr;
    const int threads = shell_threads(shell, diffusing ? BATCH : ORDERED_BATCH);
    const size_t width = source.width;
    const size_t accumulators = diffusing ? size_t(BATCH_GROUPS) * ROWS * 3 * run->span : 0;
    const size_t tile = diffusing ? 0 : ORDERED_TILE;
    const size_t row = 4 * width + tile;  // doubles a thread: the row's values, then the tile
    std::unique_ptr<Quad[]> quads(new (std::nothrow) Quad[accumulators * threads]);
    std::unique_ptr<double[]> rows(new (std::nothrow) double[row * threads + 1]);
    std::unique_ptr<Worker[]> workers(new (std::nothrow) Worker[threads]);
    if (!quads || !rows || !workers) {
        return SCORE_OUT_OF_MEMORY;
    }
    for (int t = 0; t < threads; ++t) {
        workers[t].accumulators = quads.get() + accumulators * t;
        workers[t].linear_row = rows.get() + row * t;
        workers[t].tile = workers[t].linear_row + 4 * width;
        if (!reserve_bounds(shell, workers[t].lanes, ORDERED_BATCH)) {
            return SCORE_OUT_OF_MEMORY;
        }
    }
    return run_shell(shell, threads, [&](int t) { run_worker(*run, workers[t]); });
}
