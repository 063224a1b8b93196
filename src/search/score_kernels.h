// Inside the set scorers: the one table of their row kernels. Each kernel source
// (score_sets_kernel.h, score_rendered_kernel.h) is compiled once per instruction set, in
// score_*_baseline.cpp and score_*_avx2.cpp; the table for a path is chosen once per call,
// and every scorer calls its kernels through it.
#pragma once

#include "search/score_eye_row.h"
#include "search/score_lanes.h"
#include "search/score_rendered_lanes.h"
#include "search/score_sets.h"

struct ScoreKernels {
    RowKernel default_row;      // the default rendering, a group of lanes one row further
    ChoiceKernel default_choices;  // the same, each pixel's chosen entry instead of a total
    RenderedKernels rendered;   // every other renderer
    EyeRowKernel eye_row;       // the eye judge's screen row
};

// The kernels of a path that runs here (score_path_runs).
ScoreKernels score_kernels(ScorePath path);
