// The set scorer for every renderer but today's default: the totals render_to_palette
// returns for each set, found without rendering, with the pruning, threads, progress and
// cancelling of score_sets and the same results for the same sets.
//
// Exact by the same reasoning as the default scorer, in simpler arithmetic:
//
// - Error diffusion, at every strength: a set per float lane, eight side by side on x86
//   and four elsewhere, as the default scorer runs. Every error and every weighted sum of
//   them is an integer float holds exactly; the carried error floor((s S + D/2) / D) comes
//   from S / d rounded at full strength, and below it from an estimate in float that is
//   the floor or one less, put right by the remainder, worked out modulo 2^16 in the
//   lanes' bits as integers. Why this gives the reference's every bit is written beside
//   FloatGroup (score_rendered_lanes.h).
// - Ordered dithering and none carry nothing from pixel to pixel: a pixel's distance to
//   each colour a batch of sets uses is worked out once a row, exactly, into a tile that
//   stays in cache, and a set's total is the sum, in the reference's order, of the least
//   of its four colours' distances.
// - Pruning: a running total never shrinks, so a set whose total reaches the N-th smallest
//   complete total of the sets before it cannot rank among the N best and stops there.
//   Error diffusion decides this, as the default scorer does, on float estimates of the
//   totals within a proven margin, and scores the sets that run to the end once more,
//   exactly (ShellEstimates in score_shell.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "dither/render.h"
#include "raster/raster.h"
#include "search/score_sets.h"

struct ScoreShell;  // score_shell.h

// score_sets for options.render other than the default, in an open shell (score_shell.h)
// over a picture with pixels: the totals render_to_palette returns, +infinity for a set cut
// short.
ScoreStatus score_rendered_sets(ScoreShell& shell, const Raster& source);

// The carried error of each weighted sum of errors sums[i] (at most the renderer's divisor
// times 65535 in size) at a strength, as the error-diffusion lanes of a path that runs here
// work it out: for a test, to hold them to carried_error() of the accumulator s * sums[i].
void rendered_carried_errors(ScorePath path, Renderer renderer, int strength, const int32_t* sums, int32_t* carried,
                             size_t count);
