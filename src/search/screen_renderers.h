// Every renderer with every set: the ranking behind "--dither best", pairs of a renderer
// and one of the screen's sets kept by their totals under one judge (the eye's, which
// measures every renderer's screen alike; the dither judge's totals are each renderer's
// own error and do not compare across renderers).
#pragma once

#include <vector>

#include "dither/render.h"
#include "search/screen_sets.h"

// One renderer and one of the screen's sets, with the pair's exact total.
struct RenderedSet {
    Renderer renderer;
    ScreenSet set;
};

struct RendererRanking {
    // The first pair, then each pair whose total is below every total before it, the pairs
    // visited renderer by renderer in Renderer order, each renderer's sets in visiting
    // order.
    std::vector<RenderedSet> improvements;
    // The options.keep smallest totals among all pairs (every complete pair for 0),
    // smallest first; of equal totals the earlier pair first (an earlier renderer, or the
    // same renderer's earlier set).
    std::vector<RenderedSet> best;
};

// Ranks every renderer with every set at the given positions of palette_sets(): each
// renderer with options.render's strength and scan (the defaults: full strength,
// serpentine), options' judge, threads, path, keep, palette and cancel flag. The renderers
// run one after another, each bounded by the complete totals of those before it, so the
// answer is the same as one ranking over all pairs. options.progress hears the pairs done
// so far, 1 ... RENDERER_COUNT * positions.size(). Its prior totals must be left empty. On
// anything but SCORE_OK the ranking is empty.
ScoreStatus rank_screen_renderers(const Raster* source, const std::vector<int>& positions, const ScoreOptions& options,
                                  RendererRanking* ranking);
