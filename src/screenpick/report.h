// What screenpick prints for a picture it has done: one line for people, or one JSON
// object for scripts.
#pragma once

#include <string>
#include <vector>

#include "screenpick/picture.h"
#include "search/screen_sets.h"

struct PictureReport {
    std::string photo;
    std::string screen;
    std::string preview;
    std::vector<PickedScreen> ranking;  // best first
    int picked = 1;                     // rank of the set written
    bool list = false;                  // --top: every ranked set, not just the one written
    const Look* look = nullptr;         // the renderer, adjustments and palette; null: the defaults
    ScoreJudge judge = SCORE_JUDGE_DITHER;
};

// "PHOTO -> SCREEN  bck=10 #E79293  fore=7 #DCD71B  brd=0 #000000  aux=14 #8290FF  eye=N\n",
// the judge's total under its name (eye=, or dist= for the dither judge), the line
// followed, before its end, by each choice of the look that differs from the default
// ("  dither=atkinson  gamma=1.5  palette=FILE"; under --dither best always the renderer
// that drew the set); then with list one line per ranked set: its rank (starred if
// written), roles, total, how far above the best it lies and, under --dither best, its
// renderer.
std::string report_text(const PictureReport& report);

// One line of JSON: "file", "screen", "preview", "picked", "judge" (left out for the
// dither judge, as records made before there were two) and "sets", each set with "rank",
// under --dither best its "dither", "bck", "fore", "brd", "aux", the eye judge's "eye",
// "dist" (the renderer's own error), "above_best" (percent, by the judge's total) and
// "colours"; then always "dither" (best, or the renderer), "strength", "scan", "adjust"
// ("brightness", "contrast", "saturation", "gamma") and "palette" (the file, or null for
// the built-in one).
std::string report_json(const PictureReport& report);

// A failed photo for scripts: {"file":...,"error":...}, one line.
std::string report_json_failure(const std::string& photo, const std::string& error);
// A photo left alone on purpose: {"file":...,"skipped":...}, one line.
std::string report_json_skipped(const std::string& photo, const std::string& why);

// A set's total as the lines write it, a whole number: "20724639611345688".
std::string total_text(double total);
// How far a total lies above the best, as --top's lines write it: "+0.822%", or "above a
// perfect 0" when the best is 0 and this total is not.
std::string above_best_text(double total, double best);

