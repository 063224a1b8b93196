// Many photos side by side: a pool of workers, a memory budget they share, and the lines
// printed in the order the photos were given, whichever finishes first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

// What one photo printed, and whether it counts as done.
struct Outcome {
    bool ok = false;  // done, or skipped on purpose: not a failure
    std::string out;  // for standard output
    std::string err;  // for standard error
};

struct BatchSettings {
    size_t count = 0;   // photos
    int workers = 1;    // at most this many in flight
    // Bytes the photos in flight may take together by their estimates. A photo waits until
    // there is room for it; one that alone is over the budget runs once nothing else does.
    uint64_t budget = 0;
    bool progress = false;  // draw the bar on messages
    std::FILE* messages = stderr;  // where the lines for standard error and the bar go
};

// Runs work(i) for every photo, each only once cost(i) fits beside the others in flight,
// and prints each outcome in order of i. True when every outcome is ok.
bool run_batch(const BatchSettings& settings, const std::function<uint64_t(size_t)>& cost,
               const std::function<Outcome(size_t)>& work);
