#include "search/score_schedule.h"

#include "search/score_threads.h"

namespace score_schedule {

void start_set(LaneGroup& group, int lane, const SetColours& colours, const float* first_row, uint32_t width)
{
    for (int k = 0; k < 4; ++k) {
        for (int c = 0; c < 3; ++c) {
            group.colour[k][c][lane] = static_cast<float>(linearize(colours.rgb[k][c]));
        }
    }
    // Exact in double (integers below 2^53), then rounded once to float.
    for (int q = 0; q < 3; ++q) {
        double offset = 0.0;
        for (int c = 0; c < 3; ++c) {
            const double first = linearize(colours.rgb[COMPARED[q][0]][c]);
            const double second = linearize(colours.rgb[COMPARED[q][1]][c]);
            group.slope[q][c][lane] = static_cast<float>(-2.0 * ERROR_WEIGHT[c] * (first - second));
            offset += ERROR_WEIGHT[c] * (first * first - second * second);
        }
        group.offset[q][lane] = static_cast<float>(offset);
    }
    group.total[lane / (GROUP_LANES / 2)][lane % (GROUP_LANES / 2)] = 0.0;
    group.source_row[lane] = first_row;
    for (size_t i = 0; i < (size_t{width} + 2) * 3; ++i) {
        group.errors[i][lane] = 0.0f;
    }
}

namespace {

double lane_total(const LaneGroup& group, int lane)
{
    return group.total[lane / (GROUP_LANES / 2)][lane % (GROUP_LANES / 2)];
}

// A set is done, complete (total finite: exact, or an estimate to be settled) or cut short
// (+infinity). A complete set bounds the later ones by the most its total can be.
void finish_set(Shared& shared, int set, double total, bool complete)
{
    shared.totals[set] = total;
    shared.finished.finish(set, complete, shared.keep > 0, total * shared.upper, *shared.options);
}

// Takes the next complete set whose estimated total is to be made exact, or returns -1.
// A set that ran to the end only because the sets before it finished beside it, or because
// it ended on the row that would have stopped it, may by now have keep totals before it at
// or below the least its own can be: it is cut short instead, as it would have been, and
// its total stays unused. bound is working memory with room for keep totals.
int take_rescore(Shared& shared, Bound& bound)
{
    size_t at = shared.rescored.load(std::memory_order_relaxed);
    while (at < shared.finished.published.load(std::memory_order_acquire)) {
        if (!shared.rescored.compare_exchange_weak(at, at + 1, std::memory_order_relaxed)) {
            continue;
        }
        const int set = shared.finished.entries[at].position;
        bound.reset(shared.keep);
        const size_t published = shared.finished.published.load(std::memory_order_acquire);
        for (size_t e = 0; e < published; ++e) {
            if (shared.finished.entries[e].position < set) {
                bound.offer(shared.finished.entries[e].total);
            }
        }
        if (shared.totals[set] * shared.lower < bound.value()) {
            return set;
        }
        shared.totals[set] = UNBOUNDED;
        at = shared.rescored.load(std::memory_order_relaxed);
    }
    return -1;
}

// A thread's work is a loop of steps, each one row further for every set in flight:
// stop when asked, start sets in free lanes, run the row kernel over the busy groups, then
// finish, bound and cut short. The phases, in that order:

// Whether this thread is to end now: the caller raised the cancel flag, or another thread
// saw it raised. A thread still estimating counts itself out of those that are.
bool stopping(Shared& shared, Worker& worker)
{
    const std::atomic<bool>* cancel = shared.options->cancel;
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
        shared.stop.store(true, std::memory_order_relaxed);
    }
    if (!shared.stop.load(std::memory_order_relaxed)) {
        return false;
    }
    if (!shared.exact && !worker.rescoring) {
        shared.estimating.fetch_sub(1);
    }
    return true;
}

// Free lanes take sets: the next ones in visiting order, each bounded by the totals before
// it seen so far, or, when rescoring, complete sets to score exactly with no bound.
void start_sets(Shared& shared, Worker& worker)
{
    for (int i = 0; i < shared.lanes; ++i) {
        Lane& lane = worker.lanes[i];
        if (lane.set >= 0) {
            continue;
        }
        int set = -1;
        if (worker.rescoring) {
            set = take_rescore(shared, lane.bound);
        } else if (shared.next.load(std::memory_order_relaxed) < shared.count) {
            set = shared.next.fetch_add(1, std::memory_order_relaxed);
            set = set < shared.count ? set : -1;
        }
        if (set < 0) {
            return;
        }
        lane.set = set;
        lane.row = 0;
        lane.bound.reset(worker.rescoring ? 0 : shared.keep);
        for (size_t e = 0; !worker.rescoring && e < worker.seen; ++e) {
            if (shared.finished.entries[e].position < set) {
                lane.bound.offer(shared.finished.entries[e].total);
            }
        }
        start_set(worker.groups[i / GROUP_LANES], i % GROUP_LANES, shared.sets[set], shared.linear, shared.width);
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
bool more_to_do(Shared& shared, Worker& worker)
{
    if (shared.next.load(std::memory_order_relaxed) < shared.count) {
        return true;  // an odd step with every lane free: the next one starts sets again
    }
    if (shared.exact) {
        return false;
    }
    if (!worker.rescoring) {
        worker.rescoring = true;
        shared.estimating.fetch_sub(1);
        return true;
    }
    if (shared.estimating.load() == 0 && shared.rescored.load() >= shared.finished.published.load(std::memory_order_acquire)) {
        return false;
    }
    std::this_thread::yield();
    return true;
}

// Sets whose last row is done: an exact total settles a set being rescored; otherwise the
// total is published, so that it already bounds the later sets in flight.
void finish_sets(Shared& shared, Worker& worker)
{
    for (int i = 0; i < LANES; ++i) {
        Lane& lane = worker.lanes[i];
        if (lane.set < 0 || ++lane.row < shared.height) {
            continue;
        }
        const double total = lane_total(worker.groups[i / GROUP_LANES], i % GROUP_LANES);
        if (worker.rescoring) {
            shared.totals[lane.set] = total;
        } else {
            finish_set(shared, lane.set, total, true);
        }
        lane.set = -1;
    }
}

// Every total finished since the last step, here or in another thread, bounds the sets
// after it in flight here.
void offer_new_totals(Shared& shared, Worker& worker)
{
    const size_t published = shared.finished.published.load(std::memory_order_acquire);
    for (; worker.seen < published; ++worker.seen) {
        const Finished entry = shared.finished.entries[worker.seen];
        for (Lane& lane : worker.lanes) {
            if (!worker.rescoring && lane.set > entry.position) {
                lane.bound.offer(entry.total);
            }
        }
    }
}

// A set whose running total (at its least, for an estimate) has reached its bound is cut
// short, since totals only grow; the others move on to their next row.
void cut_short_or_advance(Shared& shared, Worker& worker, bool exact)
{
    const double lower = exact ? 1.0 : shared.lower;
    const size_t row_stride = size_t{shared.width} * 4;  // floats a row
    for (int i = 0; i < LANES; ++i) {
        Lane& lane = worker.lanes[i];
        if (lane.set < 0) {
            continue;
        }
        LaneGroup& group = worker.groups[i / GROUP_LANES];
        if (lane_total(group, i % GROUP_LANES) * lower >= lane.bound.value()) {
            finish_set(shared, lane.set, UNBOUNDED, false);
            lane.set = -1;
            continue;
        }
        group.source_row[i % GROUP_LANES] = shared.linear + lane.row * row_stride;
    }
}

void run_worker(Shared& shared, Worker& worker)
{
    for (uint64_t step = 0;; ++step) {
        if (stopping(shared, worker)) {
            return;
        }
        // Every lane must scan in the same direction, so sets only start on even steps,
        // when all lanes are on even rows.
        const bool forward = step % 2 == 0;
        if (forward) {
            start_sets(shared, worker);
        }
        LaneGroup* busy[GROUPS];
        const int busy_count = busy_groups(worker, busy);
        if (busy_count == 0) {
            if (!more_to_do(shared, worker)) {
                return;
            }
            continue;
        }
        const bool exact = shared.exact || worker.rescoring;
        shared.row_kernel(busy, busy_count, shared.width, forward, exact);
        finish_sets(shared, worker);
        offer_new_totals(shared, worker);
        cut_short_or_advance(shared, worker, exact);
    }
}

}  // namespace

void run_workers(Shared& shared, Worker* workers, int threads)
{
    shared.estimating.store(shared.exact ? 0 : threads);
    run_threads(threads, [&](int t) { run_worker(shared, workers[t]); }, [&](int started) {
        // Threads that never started will never be done estimating.
        if (!shared.exact) {
            shared.estimating.fetch_sub(threads - 1 - started);
        }
    });
}

}  // namespace score_schedule
