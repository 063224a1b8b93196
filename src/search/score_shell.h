// Inside the set scorers: the shell every scorer's step loop runs in. score_sets checks the
// arguments, answers a picture without pixels, and opens the shell (the keep cap, the caller's prior totals at the head of the
// log, the kernels of the path); a scorer then hands out sets, bounds each set it starts by
// the totals before it, offers it every total finished since, cuts it short once its
// running total reaches its bound, publishes the sets that run to the end, and stops when
// the caller cancels; a scorer whose kernel can estimate totals may decide all that on
// estimates and score the survivors again exactly (ShellEstimates). Only how a set's total
// grows row by row is the scorer's own.
//
// A scorer keeps its sets in flight in records of its own, each with at least
//     int set;      // the set's position among the call's sets, -1 while the place is free
//     Bound bound;  // the keep smallest totals before that set seen so far
// and the shell's templates below work on arrays of them.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#include "search/score_bound.h"
#include "search/score_kernels.h"
#include "search/score_sets.h"
#include "search/score_threads.h"

// A scorer whose kernel can estimate totals (float row sums, say, within a relative margin
// worked out from the number of roundings) may decide on the estimates which sets to stop,
// for a good part less work, and then score the sets that run to the end once more,
// exactly: a thread that finds no more sets to estimate takes them from the log as they
// come. An estimate times lower is at most the exact total, times upper at least.
struct ShellEstimates {
    bool on = false;
    double lower = 1.0;
    double upper = 1.0;
    std::atomic<int> estimating{0};   // threads not yet done estimating
    std::atomic<size_t> rescored{0};  // log entries taken to score exactly
};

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
    ShellEstimates estimates;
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

// How far, relative to itself, an estimated running total over a picture of width by
// height pixels can be from the exact one, for a kernel that sums each row's distances in
// float and adds the row's sum to a double total; negative when the picture is too wide
// for estimates to be of use. The argument is beside the definition.
double estimate_margin(uint32_t width, uint32_t height);

// Turns estimates on, for a kernel that can make them over a picture of width by height
// pixels, when they pay: when few sets are kept, so that few run to the end to be scored
// again.
void choose_estimates(ScoreShell& shell, uint32_t width, uint32_t height);

// Takes the next complete set whose estimated total is to be made exact, or returns -1.
// A set that ran to the end only because the sets before it finished beside it, or because
// it ended on the row that would have stopped it, may by now have keep totals before it at
// or below the least its own can be: it is cut short instead, as it would have been, and
// its total stays unused. bound is working memory with room for keep totals.
int take_rescore(ScoreShell& shell, Bound& bound);

// A thread has no more sets to estimate (none left to hand out, or the call is cancelled).
inline void done_estimating(ScoreShell& shell)
{
    shell.estimates.estimating.fetch_sub(1);
}

// Whether every set that ran to the end has been taken to score exactly, and no thread
// still estimating can add another.
inline bool rescoring_over(ScoreShell& shell)
{
    return shell.estimates.estimating.load() == 0 &&
           shell.estimates.rescored.load() >= shell.finished.published.load(std::memory_order_acquire);
}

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
// call's status: SCORE_CANCELLED if it was stopped, else SCORE_OK. While estimating, every
// thread that starts counts as estimating until it says it is done.
template <typename Work>
ScoreStatus run_shell(ScoreShell& shell, int threads, Work work)
{
    shell.estimates.estimating.store(shell.estimates.on ? threads : 0);
    run_threads(threads, work, [&](int started) {
        // Threads that never started will never be done estimating.
        if (shell.estimates.on) {
            shell.estimates.estimating.fetch_sub(threads - 1 - started);
        }
    });
    return shell.stop.load() ? SCORE_CANCELLED : SCORE_OK;
}
