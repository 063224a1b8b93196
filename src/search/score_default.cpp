#include "search/score_default.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <thread>

#include "dither/dither.h"
#include "search/score_lanes.h"
#include "search/score_shell.h"

namespace {

// Sixteen sets in flight a thread: enough groups to keep a vector unit busy while one group
// waits on its pixel-to-pixel error chain, few enough that their error rows stay in cache.
constexpr int GROUPS = 16 / GROUP_LANES;
constexpr int LANES = GROUPS * GROUP_LANES;

// One pixel of the picture in linear light, plus one half so that the kernels' floor()
// rounds the carried error to nearest as the plain ditherer's shift does; then padding.
struct alignas(16) LinearPixel {
    float channel[4];
};

// What the threads of one call share beside the shell.
struct DefaultRun {
    ScoreShell* shell;
    int lanes = LANES;  // sets a thread may have in flight
    const float* linear;  // the picture, four floats a pixel
    uint32_t width;
    uint32_t height;
};

// A set in flight in one vector lane, at its own row.
struct Lane {
    int set = -1;  // -1 while idle
    uint32_t row = 0;
    Bound bound;
};

// One thread's sets in flight.
struct Worker {
    LaneGroup groups[GROUPS] = {};
    Lane lanes[LANES];
    Lanes* errors = nullptr;  // GROUPS rows of (width + 2) * 3
    size_t seen = 0;  // log entries already offered to every lane in flight
    // While estimating, this thread first estimates, then scores complete sets exactly.
    bool rescoring = false;
};

double lane_total(const LaneGroup& group, int lane)
{
    return group.total[lane / (GROUP_LANES / 2)][lane % (GROUP_LANES / 2)];
}

// A thread's work is a loop of steps, each one row further for every set in flight:
// stop when asked, start sets in free lanes, run the row kernel over the busy groups, then
// finish, bound and cut short. The phases, in that order:

// Whether this thread is to end now (shell_cancelled). A thread still estimating counts
// itself out of those that are.
bool stopping(DefaultRun& run, Worker& worker)
{
    if (!shell_cancelled(*run.shell)) {
        return false;
    }
    if (run.shell->estimates.on && !worker.rescoring) {
        done_estimating(*run.shell);
    }
    return true;
}

// Free lanes take sets: the next ones in visiting order, each bounded by the totals before
// it seen so far, or, when rescoring, complete sets to score exactly with no bound.
void start_sets(DefaultRun& run, Worker& worker)
{
    ScoreShell& shell = *run.shell;
    for (int i = 0; i < run.lanes; ++i) {
        Lane& lane = worker.lanes[i];
        if (lane.set >= 0) {
            continue;
        }
        int set = -1;
        if (worker.rescoring) {
            set = take_rescore(shell, lane.bound);
            if (set < 0) {
                return;
            }
            lane.set = set;
            lane.bound.reset(0);
        } else {
            if (take_sets(shell, 1, &set) == 0) {
                return;
            }
            begin_set(shell, lane, set, worker.seen);
        }
        lane.row = 0;
        start_lane(worker.groups[i / GROUP_LANES], i % GROUP_LANES, shell.sets[set], run.linear, run.width);
    }
}

// The groups with at least one set in flight, into busy; returns how many.
int busy_groups(Worker& worker, LaneGroup** busy)
{
    int count = 0;
    for (int g = 0; g < GROUPS; ++g) {
        for (int l = 0; l < GROUP_LANES; ++l) {
            if (worker.lanes[g * GROUP_LANES + l].set >= 0) {
                busy[count++] = &worker.groups[g];
                break;
            }
        }
    }
    return count;
}

// Every lane is free: whether this thread has more to do. It goes from estimating to
// rescoring once no sets are left to hand out, and ends once no thread can complete
// another set for it to rescore.
bool more_to_do(DefaultRun& run, Worker& worker)
{
    ScoreShell& shell = *run.shell;
    if (shell.next.load(std::memory_order_relaxed) < shell.count) {
        return true;  // an odd step with every lane free: the next one starts sets again
    }
    if (!shell.estimates.on) {
        return false;
    }
    if (!worker.rescoring) {
        worker.rescoring = true;
        done_estimating(shell);
        return true;
    }
    if (rescoring_over(shell)) {
        return false;
    }
    std::this_thread::yield();
    return true;
}

// Sets whose last row is done: an exact total settles a set being rescored; otherwise the
// total is published, so that it already bounds the later sets in flight (by the most it
// can be, for an estimate to be settled).
void finish_sets(DefaultRun& run, Worker& worker)
{
    ScoreShell& shell = *run.shell;
    for (int i = 0; i < LANES; ++i) {
        Lane& lane = worker.lanes[i];
        if (lane.set < 0 || ++lane.row < run.height) {
            continue;
        }
        const double total = lane_total(worker.groups[i / GROUP_LANES], i % GROUP_LANES);
        if (worker.rescoring) {
            shell.totals[lane.set] = total;
        } else {
            finish_set(shell, lane.set, total, total * shell.estimates.upper);
        }
        lane.set = -1;
    }
}

// A set whose running total (at its least, for an estimate) has reached its bound is cut
// short, since totals only grow; the others move on to their next row.
void cut_short_or_advance(DefaultRun& run, Worker& worker, bool exact)
{
    const double lower = exact ? 1.0 : run.shell->estimates.lower;
    const size_t row_stride = size_t{run.width} * 4;  // floats a row
    for (int i = 0; i < LANES; ++i) {
        Lane& lane = worker.lanes[i];
        if (lane.set < 0) {
            continue;
        }
        LaneGroup& group = worker.groups[i / GROUP_LANES];
        if (cut_if_bounded(*run.shell, lane, lane_total(group, i % GROUP_LANES) * lower)) {
            continue;
        }
        group.source_row[i % GROUP_LANES] = run.linear + lane.row * row_stride;
    }
}

void run_worker(DefaultRun& run, Worker& worker)
{
    ScoreShell& shell = *run.shell;
    for (uint64_t step = 0;; ++step) {
        if (stopping(run, worker)) {
            return;
        }
        // Every lane must scan in the same direction, so sets only start on even steps,
        // when all lanes are on even rows.
        const bool forward = step % 2 == 0;
        if (forward) {
            start_sets(run, worker);
        }
        LaneGroup* busy[GROUPS];
        const int busy_count = busy_groups(worker, busy);
        if (busy_count == 0) {
            if (!more_to_do(run, worker)) {
                return;
            }
            continue;
        }
        const bool exact = !shell.estimates.on || worker.rescoring;
        shell.kernels.default_row(busy, busy_count, run.width, forward, exact);
        finish_sets(run, worker);
        if (!worker.rescoring) {
            offer_new_totals(shell, &worker.seen, worker.lanes, LANES);
        }
        cut_short_or_advance(run, worker, exact);
    }
}

// Every lane starts with empty error rows. A lane that never gets a set still runs beside
// the others, so it holds four far-apart colours: with all its distances equal, every pixel
// would be a close call to settle.
void prepare_workers(Worker* workers, int threads, Lanes* errors, size_t span, const float* first_row,
                     uint32_t width)
{
    const SetColours idle = {{{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}}};
    for (int t = 0; t < threads; ++t) {
        Worker& worker = workers[t];
        worker.errors = errors + span * GROUPS * t;
        for (int g = 0; g < GROUPS; ++g) {
            worker.groups[g].errors = worker.errors + g * span;
            for (int l = 0; l < GROUP_LANES; ++l) {
                start_lane(worker.groups[g], l, idle, first_row, width);
            }
        }
    }
}

}  // namespace

void start_lane(LaneGroup& group, int lane, const SetColours& colours, const float* first_row, uint32_t width)
{
    put_set_in_lane(group, lane, colours);
    group.total[lane / (GROUP_LANES / 2)][lane % (GROUP_LANES / 2)] = 0.0;
    group.source_row[lane] = first_row;
    for (size_t i = 0; i < (size_t{width} + 2) * 3; ++i) {
        group.errors[i][lane] = 0.0f;
    }
}

void linear_lane_picture(const Raster& source, float* linear)
{
    float linear_of[256];
    for (int b = 0; b < 256; ++b) {
        linear_of[b] = static_cast<float>(linearize(static_cast<uint8_t>(b))) + 0.5f;
    }
    for (uint32_t y = 0; y < source.height; ++y) {
        const uint8_t* in = source.rows[y];
        for (uint32_t x = 0; x < source.width; ++x) {
            float* pixel = linear + 4 * (size_t{y} * source.width + x);
            for (int c = 0; c < 3; ++c) {
                pixel[c] = linear_of[in[3 * x + c]];
            }
            pixel[3] = 0.0f;
        }
    }
}

ScoreStatus score_default_sets(ScoreShell& shell, const Raster& source)
{
    const uint32_t width = source.width;
    const uint32_t height = source.height;
    const int threads = shell_threads(shell, LANES);
    const size_t pixels = size_t{width} * height;
    const size_t span = (size_t{width} + 2) * 3;
    if (height > SIZE_MAX / sizeof(LinearPixel) / width || span > SIZE_MAX / sizeof(Lanes) / GROUPS / SCORE_MAX_THREADS) {
        return SCORE_OUT_OF_MEMORY;
    }
    std::unique_ptr<LinearPixel[]> linear(new (std::nothrow) LinearPixel[pixels]);
    std::unique_ptr<Lanes[]> errors(new (std::nothrow) Lanes[span * GROUPS * threads]);
    std::unique_ptr<Worker[]> workers(new (std::nothrow) Worker[threads]);
    if (!linear || !errors || !workers) {
        return SCORE_OUT_OF_MEMORY;
    }
    for (int t = 0; t < threads; ++t) {
        if (!reserve_bounds(shell, workers[t].lanes, LANES)) {
            return SCORE_OUT_OF_MEMORY;
        }
    }
    linear_lane_picture(source, linear[0].channel);
    prepare_workers(workers.get(), threads, errors.get(), span, linear[0].channel, width);

    DefaultRun run;
    run.shell = &shell;
    run.linear = linear[0].channel;
    run.width = width;
    run.height = height;
    choose_estimates(shell, width, height);
    // Sets started side by side get their bounds only from sets finished before them, so
    // with many threads each keeps half as many in flight: less work wasted on sets that
    // later bounds would have stopped, for a little speed of each thread.
    run.lanes = threads >= 4 ? LANES / 2 : LANES;
    return run_shell(shell, threads, [&](int t) { run_worker(run, workers[t]); });
}
