// The set scorer under the eye judge: every set rendered as options.render says, and its
// screen judged against the picture by eye_total (dither/eye_judge.h), with the pruning,
// threads, progress and cancelling of score_sets and the same results for the same sets.
//
// Exact because nothing is estimated: the picture's blurred CIELAB is worked out once, in
// the judge's own integers; each set is rendered row by row (eye_render.h, the renderers'
// indices bit for bit), and its screen blurred in X', Y', Z' (the blur and the colour
// matrix are both linear, so blurring the four colours' X', Y', Z' gives the integers the
// judge gets from blurring red, green and blue) two rows behind the rendering. A pixel's
// distance is an integer and the total their integer sum, so the order of the additions
// does not matter.
//
// A set stops once the least its total can be reaches the N-th smallest complete total of
// the sets before it: then it cannot rank among the N best. The least is the total over
// the rows judged so far plus a floor for the rest: a pixel's distance is at least its
// lightness difference (dL = 116 dY), and the blurred screen's Y' is a mixture of the
// set's four colours' (the blur's weights add up to 256), so its f_Y lies between theirs;
// the floor adds 116 times how far each pixel's f_Y lies outside that range. Many sets
// are ruled out before a row of them is rendered.
#pragma once

#include <cstdint>
#include <memory>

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

// The picture's side of the eye judge, the same for every set and every renderer: its
// blurred f_X, f_Y, f_Z (steps 1 to 4 of eye_judge.h) and each row's f_Y in order, with a
// copy of the pixels it was worked out from. A caller that scores one picture in many
// calls (the page's slices, every renderer in turn) keeps one and hands it to each call as
// ScoreOptions::eye_picture: a call over the very pixels it holds reuses it, any other
// works it out afresh into it. One call at a time may use it.
struct EyePicture {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0;  // the width rounded up to four
    std::unique_ptr<uint8_t[]> pixels;  // the picture's RGB bytes, row after row
    // Each row's f_X, f_Y, f_Z, stride apart and zero past the width, row after row.
    std::unique_ptr<int32_t[]> f;
    // Each row's f_Y values in ascending order, and the sums of the first k of them
    // (width + 1 a row): how far a row's lightness lies outside a range, at once.
    std::unique_ptr<int32_t[]> sorted_y;
    std::unique_ptr<int64_t[]> sums_y;
};
