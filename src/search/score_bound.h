// Inside the set scorers: the bound that cuts a set short and the log of finished totals
// that feeds it, shared by the default scorer and the rendered one.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <limits>
#include <mutex>
#include <vector>

#include "search/score_sets.h"

constexpr double SCORE_UNBOUNDED = std::numeric_limits<double>::infinity();

// The N smallest complete totals offered so far, as a max-heap: once it holds N, its top
// is the bound a running total must stay below.
struct Bound {
    std::vector<double> heap;
    size_t keep = 0;

    void reset(size_t n)
    {
        keep = n;
        heap.clear();
    }
    void offer(double total)
    {
        if (keep == 0 || !(total < SCORE_UNBOUNDED)) {
            return;
        }
        if (heap.size() < keep) {
            heap.push_back(total);
            std::push_heap(heap.begin(), heap.end());
        } else if (total < heap.front()) {
            std::pop_heap(heap.begin(), heap.end());
            heap.back() = total;
            std::push_heap(heap.begin(), heap.end());
        }
    }
    double value() const { return keep != 0 && heap.size() == keep ? heap.front() : SCORE_UNBOUNDED; }
};

// A complete total, for every set after it; position -1 for the caller's prior totals.
struct Finished {
    int position;
    double total;
};

// Finished totals in an append-only log under the mutex; readers take the entries below
// `published` without it. Room for every entry is made before any thread starts, so the
// log is never reallocated while it is read.
struct FinishedLog {
    std::mutex mutex;
    std::vector<Finished> entries;
    std::atomic<size_t> published{0};
    int done = 0;  // sets done, under the mutex

    // A set is done: a complete one goes into the log (when sets are kept at all) with the
    // total that bounds the sets after it, and the caller's progress hears of it.
    void finish(int set, bool complete, bool logged, double bounding_total, const ScoreOptions& options)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (complete && logged) {
            const size_t at = published.load(std::memory_order_relaxed);
            entries[at] = Finished{set, bounding_total};
            published.store(at + 1, std::memory_order_release);
        }
        ++done;
        if (options.progress != nullptr) {
            options.progress(options.progress_context, done);
        }
    }
};
