// Inside the set scorers: the shell every scorer's step loop runs in. score_sets checks the
// arguments, answers a picture without pixels, and opens the shell (the keep cap, the caller's prior totals at the head of the
// log, the kernels of the path); a scorer then hands out sets, bounds each set it starts by
// the totals before it, offers it every total finished since, cuts it short once its
// running total reaches its bound, publishes the sets that run to the end, and stops when
// the caller cancels. Only how a set's total grows row by row is the scorer's own.
//
// A scorer keeps its sets in flight in records of its own, each with at least
//     int set;      // the set's position among the call's sets, -1 while the place is free
//     Bound bound;  // the keep smallest totals before that set seen so far
// and the shell's templates below work on arrays of them.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <new>

#include "search/score_bound.h"
#include "search/score_kernels.h"
#include "search/score_sets.h"
#include "search/score_threads.h"

// What the threads of one call share, whichever scorer runs it.
struct ScoreShell {
    const SetColours* sets = nullptr;
    int count = 0;
    // How many best sets bound the others: options.keep, 0 for every set to the end, and
    // never more than the call's sets and prior totals together (no bound is reached past
    // that, and each set in flight has room for keep totals).
    size_t keep = 0;
    size_t priors = 0;  // finite prior totals, the first entries of the log
    const ScoreOptions* options = nullptr;
    double* totals = nullptr;  // one result a set
    ScoreKernels kernels{};

    std::atomic<int> next{0};  // the next set to hand out
    std::atomic<bool> stop{false};
    FinishedLog finished;  // the prior totals, then each complete set's, as they come
};

// SCORE_OK when score_sets may run with these arguments: an RGB picture, counts not
// negative, arrays where there are sets, threads in range, a path this processor runs, a
// judge and a valid rendering (else SCORE_BAD_ARGUMENT or SCORE_PATH_UNAVAILABLE).
ScoreStatus check_score_arguments(const Raster* source, const SetColours* sets, int count,
                                  const ScoreOptions& options, const double* totals);

// A picture with no pixels: every set's total is 0, under every scorer.
ScoreStatus score_empty_picture(int count, const ScoreOptions& options, double* totals);

// Makes the shell ready for a call with checked arguments: room in the log for every set
// and prior total, the finite prior totals first in it. SCORE_OUT_OF_MEMORY if the room
// cannot be had.
ScoreStatus open_shell(ScoreShell& shell, const SetColours* sets, int count, const ScoreOptions& options,
                       double* totals);

// How many threads to run when each takes up to sets_per_thread sets at a time: the
// caller's count, never more than would find sets, and 1 where WebAssembly has no threads.
int shell_threads(const ScoreShell& shell, int sets_per_thread);

// Hands out up to most sets, the next in visiting order: the first into *first, and how many
// (0 once none are left).
inline int take_sets(ScoreShell& shell, int most, int* first)
{
    if (shell.next.load(std::memory_order_relaxed) >= shell.count) {
        return 0;
    }
    *first = shell.next.fetch_add(most, std::memory_order_relaxed);
    return *first < shell.count ? std::min(most, shell.count - *first) : 0;
}

// Whether the thread is to end now: the caller raised the cancel flag, or another thread
// saw it raised. Read between rows.
inline bool shell_cancelled(ScoreShell& shell)
{
    const std::atomic<bool>* cancel = shell.options->cancel;
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
        shell.stop.store(true, std::memory_order_relaxed);
    }
    return shell.stop.load(std::memory_order_relaxed);
}

// A running set is starting: its bound is the keep smallest of the first `seen` log
// entries that come before it (the prior totals among them).
template <typename Running>
void begin_set(const ScoreShell& shell, Running& running, int set, size_t seen)
{
    running.set = set;
    running.bound.reset(shell.keep);
    for (size_t e = 0; e < seen; ++e) {
        if (shell.finished.entries[e].position < set) {
            running.bound.offer(shell.finished.entries[e].total);
        }
    }
}

// Every total published since the thread's last look (*seen entries of the log) bounds each
// of its running sets after it.
template <typename Running>
void offer_new_totals(ScoreShell& shell, size_t* seen, Running* running, int count)
{
    const size_t published = shell.finished.published.load(std::memory_order_acquire);
    for (; *seen < published; ++*seen) {
        const Finished entry = shell.finished.entries[*seen];
        for (int i = 0; i < count; ++i) {
            if (running[i].set > entry.position) {
                running[i].bound.offer(entry.total);
            }
        }
    }
}

// A set has run to its last row: its total is its result, and bounding_total (the most
// the total can be, for an estimate) bounds every set after it once published.
inline void finish_set(ScoreShell& shell, int set, double total, double bounding_total)
{
    shell.totals[set] = total;
    shell.finished.finish(set, true, shell.keep > 0, bounding_total, *shell.options);
}

// Cuts the running set short once least_total (the least its running total can be) has
// reached its bound: its result is +infinity, and it frees its place. Totals only grow, so
// such a set can neither beat every set before it nor rank among the keep best.
template <typename Running>
bool cut_if_bounded(ScoreShell& shell, Running& running, double least_total)
{
    if (least_total < running.bound.value()) {
        return false;
    }
    shell.totals[running.set] = SCORE_UNBOUNDED;
    shell.finished.finish(running.set, false, false, SCORE_UNBOUNDED, *shell.options);
    running.set = -1;
    return true;
}

// Room for keep totals in each running set's bound, so that no set in flight allocates:
// false if it cannot be had.
template <typename Running>
bool reserve_bounds(const ScoreShell& shell, Running* running, int count)
{
    try {
        for (int i = 0; i < count; ++i) {
            running[i].bound.heap.reserve(shell.keep);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Runs work(t) on the threads, the calling one as thread 0 (run_threads), and gives the
// call's status: SCORE_CANCELLED if it was stopped, else SCORE_OK.
template <typename Work, typename Started>
ScoreStatus run_shell(ScoreShell& shell, int threads, Work work, Started started)
{
    run_threads(threads, work, started);
    return shell.stop.load() ? SCORE_CANCELLED : SCORE_OK;
}

template <typename Work>
ScoreStatus run_shell(ScoreShell& shell, int threads, Work work)
{
    return run_shell(shell, threads, work, [](int) {});
}
