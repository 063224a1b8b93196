#include "search/score_rendered.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "dither/dither.h"
#include "search/score_kernels.h"
#include "search/score_rendered_lanes.h"
#include "search/score_shell.h"

namespace {

// Error diffusion takes sixteen sets a batch, two float groups of eight lanes on x86 and
// four of four elsewhere: enough error chains side by side to keep the processor busy, few
// enough that a batch's error rows stay in cache. On fewer than four threads twice as
// many: a batch's survivors, packed, then fill more of their lanes; on more, the sets side
// by side in all threads, none of which bounds another, would be too many.
constexpr int BATCH = 16;
constexpr int FLOAT_GROUPS = BATCH / GROUP_LANES;
static_assert(FLOAT_GROUPS * GROUP_LANES == BATCH, "a batch fills its float groups");
constexpr int FLOAT_GROUPS_MOST = 2 * FLOAT_GROUPS;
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
    int32_t linear_of[256];  // each 8-bit value's linear one

    // Error diffusion, in float lanes: pixels a row of error rows, guards included; the
    // pass's strength and its scale; each 8-bit value's 1.5 * 2^23 less its linear one, and
    // so each pixel's three channels, the whole picture worked out once for every thread.
    size_t span = 0;
    int strength = RENDER_STRENGTH_MAX;
    float strength_scale = 0.0f;
    float float_unrounder_of[256];
    float* float_picture = nullptr;
    int float_groups = FLOAT_GROUPS;  // float groups a batch
    // Ordered and none: each pixel's ordered offset.
    int pattern = 1;
    int32_t offsets[ORDERED_MAX_SIZE * ORDERED_MAX_SIZE] = {};
};

// A set of the batch, running or, once cut short or done, with set -1.
struct Lane {
    int set = -1;
    int place = 0;  // diffusing: its group times GROUP_LANES plus its lane
    double total = 0.0;
    Bound bound;
};

// One thread's batch: count sets in visiting order, diffusing in groups of float lanes or
// ordered one by one.
struct Worker {
    Lane lanes[ORDERED_BATCH];
    int count = 0;
    size_t seen = 0;  // log entries already offered to every set of the batch
    // While estimating, this thread first estimates, then scores complete sets exactly.
    bool rescoring = false;
    FloatGroup float_groups[FLOAT_GROUPS_MOST];
    Lanes* float_accumulators = nullptr;  // float_groups * ROWS * 3 * span
    double* linear_row = nullptr;         // ordered: 4 * width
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
    for (int g = 0; g < run.float_groups; ++g) {
        FloatGroup& group = worker.float_groups[g];
        for (int lane = 0; lane < GROUP_LANES; ++lane) {
            // Lanes past the last set repeat the batch's first, and count for nothing.
            const int first = g * GROUP_LANES + lane < worker.count ? g * GROUP_LANES + lane : 0;
            worker.lanes[first].place = first;
            const SetColours& set = run.shell->sets[worker.lanes[first].set];
            for (int k = 0; k < 4; ++k) {
                for (int c = 0; c < 3; ++c) {
                    group.colour[k][c][lane] = static_cast<float>(linearize(set.rgb[k][c]));
                }
            }
            // Exact in double (integers below 2^53), then rounded once to float.
            for (int q = 0; q < 3; ++q) {
                double offset = 0.0;
                for (int c = 0; c < 3; ++c) {
                    const double first_p = linearize(set.rgb[COMPARED[q][0]][c]);
                    const double second_p = linearize(set.rgb[COMPARED[q][1]][c]);
                    group.slope[q][c][lane] = static_cast<float>(-2.0 * ERROR_WEIGHT[c] * (first_p - second_p));
                    offset += ERROR_WEIGHT[c] * (first_p * first_p - second_p * second_p);
                }
                group.offset[q][lane] = static_cast<float>(offset);
            }
        }
        group.total[0] = HalfTotals{};
        group.total[1] = HalfTotals{};
        Lanes* base = worker.float_accumulators + size_t(g) * ROWS * 3 * span;
        std::fill(base, base + ROWS * 3 * span, Lanes{});
        for (int r = 0; r < ROWS; ++r) {
            group.errors[r] = base + r * 3 * span + 3 * DIFFUSION_MAX_REACH;
        }
    }
}

// Each pointer of a group's error rows one row on: this row becomes the one above; the
// furthest, no longer read, is written next.
template <class Row>
void rotate(Row** errors)
{
    Row* furthest = errors[ROWS - 1];
    for (int r = ROWS - 1; r > 0; --r) {
        errors[r] = errors[r - 1];
    }
    errors[0] = furthest;
}

void diffuse_row(RenderedRun& run, Worker& worker, uint32_t y)
{
    FloatPass pass{};
    pass.unrounder = run.float_picture + 3 * size_t{run.source->width} * y;
    pass.width = run.source->width;
    pass.serpentine = run.choice.scan == SCAN_SERPENTINE;
    pass.forward = !pass.serpentine || y % 2 == 0;
    pass.exact = !run.shell->estimates.on || worker.rescoring;
    pass.strength = run.strength;
    pass.strength_scale = run.strength_scale;
    bool occupied[FLOAT_GROUPS_MOST] = {};
    for (int i = 0; i < worker.count; ++i) {
        if (worker.lanes[i].set >= 0) {
            occupied[worker.lanes[i].place / GROUP_LANES] = true;
        }
    }
    FloatGroup* live[FLOAT_GROUPS_MOST];
    int count = 0;
    for (int g = 0; g < run.float_groups; ++g) {
        if (occupied[g]) {
            live[count++] = &worker.float_groups[g];
        }
    }
    run.shell->kernels.rendered.diffuse_float(run.choice.renderer, live, count, pass);
    for (int n = 0; n < count; ++n) {
        rotate(live[n]->errors);
    }
    constexpr int half = GROUP_LANES / 2;
    for (int i = 0; i < worker.count; ++i) {
        const int place = worker.lanes[i].place;
        const int lane = place % GROUP_LANES;
        worker.lanes[i].total = worker.float_groups[place / GROUP_LANES].total[lane / half][lane % half];
    }
}

// One set's lane moved to another place, colours, total and error rows, row for row.
void move_lane(const RenderedRun& run, Worker& worker, int from, int to)
{
    const FloatGroup& source = worker.float_groups[from / GROUP_LANES];
    FloatGroup& target = worker.float_groups[to / GROUP_LANES];
    const int s = from % GROUP_LANES, t = to % GROUP_LANES;
    for (int q = 0; q < 3; ++q) {
        target.offset[q][t] = source.offset[q][s];
        for (int c = 0; c < 3; ++c) {
            target.slope[q][c][t] = source.slope[q][c][s];
        }
    }
    for (int k = 0; k < 4; ++k) {
        for (int c = 0; c < 3; ++c) {
            target.colour[k][c][t] = source.colour[k][c][s];
        }
    }
    constexpr int half = GROUP_LANES / 2;
    target.total[t / half][t % half] = source.total[s / half][s % half];
    for (int r = 0; r < ROWS; ++r) {
        const Lanes* in = source.errors[r] - 3 * DIFFUSION_MAX_REACH;
        Lanes* out = target.errors[r] - 3 * DIFFUSION_MAX_REACH;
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
    constexpr int lanes = GROUP_LANES;
    int alive = 0;
    bool occupied[FLOAT_GROUPS_MOST] = {};
    for (int i = 0; i < worker.count; ++i) {
        if (worker.lanes[i].set >= 0) {
            ++alive;
            occupied[worker.lanes[i].place / lanes] = true;
        }
    }
    const int groups = int(std::count(occupied, occupied + run.float_groups, true));
    if ((alive + lanes - 1) / lanes >= groups) {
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

// Starts a batch of complete sets whose estimates are to be made exact, as many as the log
// offers now up to a batch, each running to the end; false if it offers none.
bool start_rescores(RenderedRun& run, Worker& worker)
{
    worker.count = 0;
    while (worker.count < run.float_groups * GROUP_LANES) {
        Lane& lane = worker.lanes[worker.count];
        const int set = take_rescore(*run.shell, lane.bound);
        if (set < 0) {
            break;
        }
        lane.set = set;
        lane.total = 0.0;
        ++worker.count;
    }
    if (worker.count == 0) {
        return false;
    }
    start_diffusion(run, worker);
    return true;
}

// Every set of the batch one row further; returns how many are still running. A set being
// rescored is never cut short: it has already run to the end on its estimate.
int step_batch(RenderedRun& run, Worker& worker, uint32_t y, bool diffusing)
{
    ScoreShell& shell = *run.shell;
    if (diffusing) {
        diffuse_row(run, worker, y);
    } else {
        order_row(run, worker, y);
    }
    if (worker.rescoring) {
        return worker.count;
    }
    offer_new_totals(shell, &worker.seen, worker.lanes, worker.count);
    // While estimating, a set is cut short by the least its total can be.
    const double lower = shell.estimates.lower;
    int running = 0;
    for (int i = 0; i < worker.count; ++i) {
        Lane& lane = worker.lanes[i];
        if (lane.set >= 0 && !cut_if_bounded(shell, lane, lane.total * lower)) {
            ++running;
        }
    }
    if (diffusing) {
        repack(run, worker);
    }
    return running;
}

// Runs the batch to its last row, or until none of its sets is running, and then finishes
// the sets that ran to the end: a total being rescored settles its set; otherwise it is
// published, so that it bounds the later sets (by the most it can be, for an estimate).
// False if the call was cancelled first.
bool run_batch(RenderedRun& run, Worker& worker, bool diffusing)
{
    ScoreShell& shell = *run.shell;
    int running = worker.count;
    for (uint32_t y = 0; y < run.source->height && running > 0; ++y) {
        if (shell_cancelled(shell)) {
            return false;
        }
        running = step_batch(run, worker, y, diffusing);
    }
    for (int i = 0; i < worker.count; ++i) {
        Lane& lane = worker.lanes[i];
        if (lane.set < 0) {
            continue;
        }
        if (worker.rescoring) {
            shell.totals[lane.set] = lane.total;
        } else {
            finish_set(shell, lane.set, lane.total, lane.total * shell.estimates.upper);
        }
        lane.set = -1;
    }
    return true;
}

// Scores batches of sets, taken in visiting order, until none are left or the run stops.
// A batch's sets all run on the same row. While estimating, the thread then scores the
// sets that ran to the end once more, exactly, as they come, until no thread can complete
// another.
void run_worker(RenderedRun& run, Worker& worker)
{
    ScoreShell& shell = *run.shell;
    const bool diffusing = renderer_info(run.choice.renderer).kernel != nullptr;
    const int batch = diffusing ? run.float_groups * GROUP_LANES : ORDERED_BATCH;
    bool going = true;
    while (going && start_batch(run, worker, batch, diffusing)) {
        going = run_batch(run, worker, diffusing);
    }
    if (!shell.estimates.on) {
        return;
    }
    done_estimating(shell);
    worker.rescoring = true;
    while (going && !shell_cancelled(shell)) {
        if (start_rescores(run, worker)) {
            going = run_batch(run, worker, diffusing);
        } else if (rescoring_over(shell)) {
            return;
        } else {
            std::this_thread::yield();
        }
    }
}

// The renderer's constants: the diffusion's taps, or the ordered pattern's offsets.
void prepare_run(RenderedRun& run)
{
    const RenderChoice& choice = run.choice;
    for (int b = 0; b < 256; ++b) {
        run.linear_of[b] = linearize(static_cast<uint8_t>(b));
        run.float_unrounder_of[b] = FLOAT_ROUNDER - float(run.linear_of[b]);
    }
    const RendererInfo& info = renderer_info(choice.renderer);
    if (info.kernel != nullptr) {
        run.span = size_t{run.source->width} + 2 * DIFFUSION_MAX_REACH;
        run.strength = choice.strength;
        run.strength_scale = strength_scale(choice.strength, info.kernel->divisor);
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
    if (diffusing) {
        choose_estimates(shell, source.width, source.height);
    }
    const int threads = shell_threads(shell, diffusing ? BATCH : ORDERED_BATCH);
    const size_t width = source.width;
    if (diffusing && threads < 4) {
        run->float_groups = FLOAT_GROUPS_MOST;
    }
    const size_t float_accumulators = diffusing ? size_t(run->float_groups) * ROWS * 3 * run->span : 0;
    if (diffusing && source.height > SIZE_MAX / sizeof(float) / 3 / width) {
        return SCORE_OUT_OF_MEMORY;
    }
    const size_t float_picture = diffusing ? 3 * width * source.height : 0;
    const size_t row = diffusing ? 0 : 4 * width + ORDERED_TILE;  // doubles a thread: the row's values, then the tile
    std::unique_ptr<double[]> rows(new (std::nothrow) double[row * threads + 1]);
    std::unique_ptr<Lanes[]> lanes(new (std::nothrow) Lanes[float_accumulators * threads + 1]);
    std::unique_ptr<float[]> float_values(new (std::nothrow) float[float_picture + 1]);
    std::unique_ptr<Worker[]> workers(new (std::nothrow) Worker[threads]);
    if (!rows || !lanes || !float_values || !workers) {
        return SCORE_OUT_OF_MEMORY;
    }
    run->float_picture = float_values.get();
    if (diffusing) {
        for (uint32_t y = 0; y < source.height; ++y) {
            for (size_t i = 0; i < 3 * width; ++i) {
                run->float_picture[3 * width * y + i] = run->float_unrounder_of[source.rows[y][i]];
            }
        }
    }
    for (int t = 0; t < threads; ++t) {
        workers[t].float_accumulators = lanes.get() + float_accumulators * t;
        workers[t].linear_row = rows.get() + row * t;
        workers[t].tile = diffusing ? nullptr : workers[t].linear_row + 4 * width;
        if (!reserve_bounds(shell, workers[t].lanes, ORDERED_BATCH)) {
            return SCORE_OUT_OF_MEMORY;
        }
    }
    return run_shell(shell, threads, [&](int t) { run_worker(*run, workers[t]); });
}

void rendered_carried_errors(ScorePath path, Renderer renderer, int strength, const int32_t* sums, int32_t* carried,
                             size_t count)
{
    score_kernels(path).rendered.carry(renderer, strength, sums, carried, count);
}
