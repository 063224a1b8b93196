/*
 * Ranks palette sets under several renderers as one list of pairs. Each renderer in turn scores
 * all the positions into its own stretch of a shared totals array, with the stretches before it
 * passed as prior totals. The filled array is then merged into one ranking, whose flat indices are
 * turned back into renderer and set.
 */
#include "search/screen_renderers.h"

#include <memory>
#include <new>

#include "search/score_eye.h"

namespace {

// The caller's progress, told the pairs of the renderers before this one as well.
struct Progress {
    const ScoreOptions* options;
    int before;
};

void report(void* context, int done)
{
    const Progress* progress = static_cast<const Progress*>(context);
    // Progress runs on across renderers: with 100 positions, 5 done under the second renderer is
    // reported as 105.
    progress->options->progress(progress->options->progress_context, progress->before + done);
}

std::vector<RenderedSet> rendered_sets(const std::vector<RankedSet>& ranked, const std::vector<int>& positions,
                                       const double* totals)
{
    const size_t count = positions.size();
    std::vector<RenderedSet> pairs;
    pairs.reserve(ranked.size());
    for (const RankedSet& entry : ranked) {
        const size_t pair = size_t(entry.position);
        // Undoes the layout renderer * count + index: with 100 positions, pair 130 is renderer 1
        // and positions[30].
        const int position = positions[pair % count];
        pairs.push_back(RenderedSet{static_cast<Renderer>(pair / count),
                                    ScreenSet{position, palette_sets()[size_t(position)], totals[pair]}});
    }
    return pairs;
}

}  // namespace

ScoreStatus rank_screen_renderers(const Raster* source, const std::vector<int>& positions, const ScoreOptions& options,
                                  RendererRanking* ranking)
{
    // The prior fields are refilled for each renderer below, so a caller's own priors would be
    // lost.
    if (ranking == nullptr || options.prior_count != 0) {
        return SCORE_BAD_ARGUMENT;
    }
    // Emptied before scoring, so a pass that fails or is cancelled leaves no old results behind.
    ranking->improvements.clear();
    ranking->best.clear();
    const int count = static_cast<int>(positions.size());
    const size_t pairs = size_t(count) * RENDERER_COUNT;
    std::unique_ptr<double[]> totals(new (std::nothrow) double[pairs + 1]);
    if (!totals) {
        return SCORE_OUT_OF_MEMORY;
    }
    // The eye judge's side of the picture, worked out once for every renderer.
    EyePicture eye;
    for (int r = 0; r < RENDERER_COUNT; ++r) {
        ScoreOptions one = options;
        if (one.eye_picture == nullptr) {
            one.eye_picture = &eye;
        }
        one.render.renderer = static_cast<Renderer>(r);
        // Every total of the renderers before bounds this one's sets: they come earlier.
        one.prior_totals = totals.get();
        // The first renderer has no priors; each later one reads totals[0 ... r * count) and
        // writes just past them.
        one.prior_count = r * count;
        Progress progress{&options, r * count};
        if (options.progress != nullptr) {
            one.progress = report;
            one.progress_context = &progress;
        }
        const ScoreStatus status = score_screen_sets(source, positions.data(), count, one, totals.get() + size_t(r) * count);
        if (status != SCORE_OK) {
            return status;
        }
    }
    ScoreRanking ranked;
    merge_scores(totals.get(), int(pairs), options.keep, &ranked);
    ranking->improvements = rendered_sets(ranked.improvements, positions, totals.get());
    ranking->best = rendered_sets(ranked.best, positions, totals.get());
    return SCORE_OK;
}
