// The set scorer under the eye judge: every set rendered as options.render says, and its
// screen judged against the picture by eye_total (dither/eye_judge.h), with the pruning,
// threads, progress and cancelling of score_sets and the same results for the same sets.
//
// Exact because nothing is estimated: the picture's blurred CIELAB is worked out once, in
// the judge's own integers; each set is rendered row by row by the renderers' own
// render_next_row, and its screen blurred in X', Y', Z' (the blur and the colour matrix
// are both linear, so blurring the four colours' X', Y', Z' gives the integers the judge
// gets from blurring red, green and blue) two rows behind the rendering. A pixel's
// distance is an integer and the total their integer sum, so the order of the additions
// does not matter. A running total over finished rows never shrinks: once it reaches the
// N-th smallest complete total of the sets before it, the set cannot rank among the N best
// and stops there.
#pragma once

#include "raster/raster.h"
#include "search/score_sets.h"

struct ScoreShell;  // score_shell.h

// score_sets for options.judge == SCORE_JUDGE_EYE, in an open shell (score_shell.h) over a
// picture with pixels: eye_total of each set's rendering, +infinity for a set cut short.
ScoreStatus score_eye_sets(ScoreShell& shell, const Raster& source);

// The plain reference the scorer is held to: each set rendered whole by render_to_palette
// and its preview judged by eye_total, one set after another on the calling thread, none
// cut short (options' keep, threads, path and priors are not used; its render and
// progress are). SCORE_BAD_ARGUMENT, SCORE_OUT_OF_MEMORY or SCORE_CANCELLED as score_sets.
ScoreStatus score_eye_sets_plain(const Raster* source, const SetColours* sets, int count,
                                 const ScoreOptions& options, double* totals);
