/*
 * Redraws a single terminal line in place and remembers in shown whether there is one to wipe.
 */
#include "screenpick/progress_bar.h"

#include <cstdio>
#include <string>

namespace {

constexpr auto DELAY = std::chrono::seconds(2);
constexpr int WIDTH = 30;

}  // namespace

void progress_draw(ProgressBar* bar, size_t done, size_t total)
{
    const auto elapsed = std::chrono::steady_clock::now() - bar->start;
    // The done == total test also stops an empty run, 0 of 0, before the division below.
    if (!bar->enabled || done == total || elapsed < DELAY) {
        return;
    }
    // Rounds down: 15 of 60 fills 7 of the 30 cells.
    const int filled = static_cast<int>(WIDTH * done / total);
    std::string line = "\r[" + std::string(static_cast<size_t>(filled), '#') +
                       std::string(static_cast<size_t>(WIDTH - filled), '.') + "] " + std::to_string(done) + "/" +
                       std::to_string(total) + " pictures";
    if (done > 0) {
        // Assumes the pace so far holds: 10 of 40 in 20 seconds leaves 20 * 30 / 10 = 60, shown as
        // 1:00.
        const double seconds = std::chrono::duration<double>(elapsed).count() * double(total - done) / double(done);
        const long left = static_cast<long>(seconds + 0.5);
        char text[48];
        std::snprintf(text, sizeof text, ", about %ld:%02ld left", left / 60, left % 60);
        line += text;
    }
    std::fprintf(bar->to, "%s\033[K", line.c_str());
    std::fflush(bar->to);
    bar->shown = true;
}

void progress_clear(ProgressBar* bar)
{
    if (bar->shown) {
        std::fputs("\r\033[K", bar->to);
        std::fflush(bar->to);
        bar->shown = false;
    }
}
