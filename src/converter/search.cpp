/*
 * Finds the palette set with the smallest dithering total. The fast search has the sets ranked in
 * one call and then prints the improvements it gets back; if the ranking does not succeed, the
 * plain search does the whole job, loading and dithering one set at a time. The thread count comes
 * from the environment or, failing that, from the processors available.
 */
#include "converter/search.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "dither/dither.h"
#include "search/screen_sets.h"

namespace {

// The best set so far. The first set scored, and afterwards only a strictly smaller total,
// takes its place and prints its line, so the earliest of equal sets wins.
struct BestSet {
    bool scored = false;
    PaletteSet set{};
    double dist = 0.0;
};

void offer(BestSet& best, const PaletteSet& set, double dist, std::FILE* progress)
{
    // The flag is needed because dist starts at 0.0, which no sum of squared distances could
    // undercut.
    if (!best.scored || dist < best.dist) {
        best = BestSet{true, set, dist};
        print_progress_line(progress, set, dist);
    }
}

}  // namespace

PaletteSet palette_search_plain(const Raster* source, Raster* palette, Raster* index, Raster* preview,
                                std::FILE* progress)
{
    BestSet best;
    for (const PaletteSet& set : palette_sets()) {
        load_palette_raster(palette, set);
        offer(best, set, dither_to_palette(source, palette, index, preview), progress);
    }
    return best.set;
}

PaletteSet palette_search(const Raster* source, Raster* palette, Raster* index, Raster* preview, std::FILE* progress,
                          ScorePath path, int threads)
{
    ScoreOptions options;
    options.keep = 1;
    options.path = path;
    options.threads = threads;
    ScreenRanking ranking;
    if (rank_screen_sets(source, admitted_sets(SetFilter{}), options, &ranking) != SCORE_OK) {
        return palette_search_plain(source, palette, index, preview, progress);
    }
    for (const ScreenSet& line : ranking.improvements) {
        print_progress_line(progress, line.set, line.total);
    }
    // Improvements run from the first set scored to the best, so the last one is the answer.
    return ranking.improvements.back().set;
}

int parse_thread_count(const char* text)
{
    if (text == nullptr || *text == '\0') {
        return 0;
    }
    long count = 0;
    for (const char* digit = text; *digit != '\0'; ++digit) {
        if (*digit < '0' || *digit > '9') {
            return 0;
        }
        // Capping after every digit keeps a long number from overflowing, while the loop still
        // reads on and rejects a later non-digit.
        count = std::min<long>(count * 10 + (*digit - '0'), SCORE_MAX_THREADS);
    }
    return static_cast<int>(count);
}

int search_thread_count()
{
    const int asked = parse_thread_count(std::getenv("SCREENCONV_THREADS"));
    return asked > 0 ? asked : score_threads_available();
}
