// A bar on standard error for runs long enough to wonder about: photos done, the total and
// an estimate of the time left. Drawn only on a terminal, and only after a while.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>

struct ProgressBar {
    bool enabled = false;
    std::FILE* to = stderr;  // where it is drawn
    bool shown = false;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

// Redraws the bar, once the run has gone on for two seconds and while photos are left.
void progress_draw(ProgressBar* bar, size_t done, size_t total);
// Takes the bar off the line, so that the next line printed starts clean.
void progress_clear(ProgressBar* bar);
