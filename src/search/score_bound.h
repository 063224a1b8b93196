// Inside the set scorers: the bound that cuts a set short, shared by the default scorer
// and the rendered one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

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
