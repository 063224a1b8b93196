// Inside the set scorer: how one call's sets are handed to threads and lanes, bounded,
// cut short and, after estimates, scored once more exactly. score_sets() sets up Shared
// and the workers; run_workers() does the rest.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "search/score_bound.h"
#include "search/score_lanes.h"
#include "search/score_sets.h"

namespace score_schedule {

// Sixteen sets in flight a thread: enough groups to keep a vector unit busy while one group
// waits on its pixel-to-pixel error chain, few enough that their error rows stay in cache.
constexpr int GROUPS = 16 / GROUP_LANES;
constexpr int LANES = GROUPS * GROUP_LANES;

constexpr double UNBOUNDED = SCORE_UNBOUNDED;

// What the threads of one call share.
struct Shared {
    const SetColours* sets;
    int count;
    size_t keep;
    // Exact totals, or estimates good enough to decide which sets to stop: an estimate
    // times lower is at most the exact total, times upper at least. While estimating, the
    // sets that run to the end are scored once more, exactly: a thread that finds no more
    // sets to estimate takes them from the log as they come.
    bool exact = true;
    double lower = 1.0;
    double upper = 1.0;
    int lanes = LANES;  // sets a thread may have in flight
    std::atomic<int> estimating{0};  // threads not yet done estimating
    std::atomic<size_t> rescored{0};  // log entries taken to score exactly
    const ScoreOptions* options;
    double* totals;
    const float* linear;  // the picture, four floats a pixel
    uint32_t width;
    uint32_t height;
    RowKernel row_kernel;

    std::atomic<int> next{0};  // the next set to hand out
    std::atomic<bool> stop{false};
    FinishedLog finished;  // room for every set and prior total
};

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

// Puts a set in a lane of the group, at the first row with empty error rows.
void start_set(LaneGroup& group, int lane, const SetColours& colours, const float* first_row, uint32_t width);

// Runs the workers, the calling thread among them, until the sets are done. A thread that
// cannot be started leaves its share to the others: sets go to whichever thread is free.
void run_workers(Shared& shared, Worker* workers, int threads);

}  // namespace score_schedule
