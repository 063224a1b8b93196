// The set scorer for every renderer but today's default: the totals render_to_palette
// returns for each set, found without rendering, with the pruning, threads, progress and
// cancelling of score_sets and the same results for the same sets.
//
// Exact by the same reasoning as the default scorer, in simpler arithmetic:
//
// - Error diffusion at full strength: a set per float lane, eight side by side on x86 and
//   four elsewhere, as the default scorer runs; why float gives the reference's every bit
//   is written beside FloatGroup (score_rendered_lanes.h).
// - Error diffusion at other strengths: sets run four side by side, one per double lane.
//   Every value the reference computes is an integer below 2^53 (accumulators below 2^31,
//   distances and their differences below 2^53), so double holds each exactly, fused or
//   not, and the lanes make the reference's every choice. The carried error, floor((a + D/2) / D), is
//   found by multiplying a + D/2 + 1/2 by 1/D and rounding to the integer below: the true
//   quotient is then at least 1/(2D) from any integer, far more than the product's
//   rounding, so the floor is the reference's.
// - Ordered dithering and none carry nothing from pixel to pixel: a pixel's distance to
//   each colour a batch of sets uses is worked out once a row, exactly, into a tile that
//   stays in cache, and a set's total is the sum, in the reference's order, of the least
//   of its four colours' distances.
// - Pruning: a running total never shrinks, so a set whose total reaches the N-th smallest
//   complete total of the sets before it cannot rank among the N best and stops there.
#pragma once

#include "dither/render.h"
#include "raster/raster.h"
#include "search/score_sets.h"

struct ScoreShell;  // score_shell.h

// score_sets for options.render other than the default, in an open shell (score_shell.h)
// over a picture with pixels: the totals render_to_palette returns, +infinity for a set cut
// short.
ScoreStatus score_rendered_sets(ScoreShell& shell, const Raster& source);
