/*
 * Turns a scoring call into totals and the totals into an answer. score_sets rejects bad arguments
 * and answers empty input first, then opens a shell holding the call's settings and passes it to
 * one of three scorers, which does the real work. rank_sets runs that over a private array and
 * gives the result to merge_scores, which only reads totals and so works equally on several
 * slices' results laid end to end. Outcomes travel as a ScoreStatus, and a ranking is filled only
 * after SCORE_OK.
 */
#include "search/score_sets.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

#include "search/score_default.h"
#include "search/score_eye.h"
#include "search/score_rendered.h"
#include "search/score_shell.h"

const char* score_strerror(ScoreStatus status)
{
    switch (status) {
    case SCORE_OK: return "no error";
    case SCORE_BAD_ARGUMENT: return "bad argument";
    case SCORE_PATH_UNAVAILABLE: return "the scoring path does not run on this processor";
    case SCORE_OUT_OF_MEMORY: return "out of memory";
    case SCORE_CANCELLED: return "cancelled";
    }
    return "unknown status";
}

bool score_path_runs(ScorePath path)
{
    switch (path) {
    case SCORE_PATH_PORTABLE: return true;
    case SCORE_PATH_AVX2:
#if defined(__x86_64__) || defined(__i386__)
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
        return false;
#endif
    }
    return false;
}

ScorePath score_path_fastest()
{
    return score_path_runs(SCORE_PATH_AVX2) ? SCORE_PATH_AVX2 : SCORE_PATH_PORTABLE;
}

int score_threads_available()
{
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    return 1;
#else
    int count = 0;
#if defined(__linux__)
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        count = CPU_COUNT(&allowed);
    }
#endif
    // Reached with 0 where there is no affinity mask or the call for it failed.
    // hardware_concurrency may itself return 0 when it cannot tell, which the clamp raises to 1.
    if (count <= 0) {
        count = static_cast<int>(std::thread::hardware_concurrency());
    }
    return std::clamp(count, 1, SCORE_MAX_THREADS);
#endif
}

ScoreStatus score_sets(const Raster* source, const SetColours* sets, int count, const ScoreOptions& options,
                       double* totals)
{
    const ScoreStatus checked = check_score_arguments(source, sets, count, options, totals);
    if (checked != SCORE_OK || count == 0) {
        return checked;
    }
    if (source->width == 0 || source->height == 0) {
        return score_empty_picture(count, options, totals);
    }
    ScoreShell shell;
    const ScoreStatus opened = open_shell(shell, sets, count, options, totals);
    if (opened != SCORE_OK) {
        return opened;
    }
    // Tested before the render choice, so the eye judge takes default renderings too.
    if (options.judge == SCORE_JUDGE_EYE) {
        return score_eye_sets(shell, *source);
    }
    if (render_is_default(options.render)) {
        return score_default_sets(shell, *source);
    }
    return score_rendered_sets(shell, *source);
}

void merge_scores(const double* totals, int count, int keep, ScoreRanking* ranking)
{
    ranking->improvements.clear();
    ranking->best.clear();
    // The first set, then only a strictly smaller total: the earliest of equal sets wins.
    for (int j = 0; j < count; ++j) {
        // The j == 0 test must come first: it keeps back() off an empty list. Totals 9, 7, 7,
        // +infinity, 5 give positions 0, 1 and 4.
        if (j == 0 || totals[j] < ranking->improvements.back().total) {
            ranking->improvements.push_back(RankedSet{j, totals[j]});
        }
    }
    for (int j = 0; j < count; ++j) {
        if (totals[j] < SCORE_UNBOUNDED) {
            ranking->best.push_back(RankedSet{j, totals[j]});
        }
    }
    const auto before = [](const RankedSet& a, const RankedSet& b) {
        // partial_sort is not stable, so the position has to break ties. With keep 2, totals 9, 7,
        // 7, +infinity, 5 rank position 4, then 1.
        return a.total < b.total || (a.total == b.total && a.position < b.position);
    };
    const size_t wanted = keep <= 0 ? ranking->best.size() : std::min(ranking->best.size(), size_t(keep));
    std::partial_sort(ranking->best.begin(), ranking->best.begin() + ptrdiff_t(wanted), ranking->best.end(), before);
    ranking->best.resize(wanted);
}

ScoreStatus rank_sets(const Raster* source, const SetColours* sets, int count, const ScoreOptions& options,
                      ScoreRanking* ranking)
{
    // A negative count has to be caught here, before the cast to size_t below makes it huge.
    if (ranking == nullptr || count < 0) {
        return SCORE_BAD_ARGUMENT;
    }
    std::unique_ptr<double[]> totals(new (std::nothrow) double[size_t(count) + 1]);
    if (!totals) {
        return SCORE_OUT_OF_MEMORY;
    }
    const ScoreStatus status = score_sets(source, sets, count, options, totals.get());
    if (status != SCORE_OK) {
        return status;
    }
    merge_scores(totals.get(), count, options.keep, ranking);
    return SCORE_OK;
}
