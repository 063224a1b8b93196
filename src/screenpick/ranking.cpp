/*
 * Hands the picture to the search engine and copies its ranking, order kept, as sets and totals;
 * old contents of *best go whatever the status.
 */
#include "screenpick/ranking.h"

ScoreStatus rank_picture(const Raster* source, const std::vector<int>& sets, int keep, int threads,
                         std::vector<PickedSet>* best)
{
    ScoreOptions options;
    options.keep = keep;
    options.threads = threads;
    ScreenRanking ranking;
    const ScoreStatus status = rank_screen_sets(source, sets, options, &ranking);
    best->clear();
    for (const ScreenSet& ranked : ranking.best) {
        best->push_back({ranked.set, ranked.total});
    }
    return status;
}
