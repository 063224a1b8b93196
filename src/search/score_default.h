// Inside the set scorer: the scorer of the default rendering, dither_to_palette's. Each set
// has a vector lane of its own and runs at its own row; a thread keeps sixteen in flight,
// and while few sets are kept it first decides which to stop on float estimates, then
// scores the sets that ran to the end once more, exactly.
#pragma once

#include "raster/raster.h"
#include "search/score_sets.h"

struct ScoreShell;  // score_shell.h

// score_sets for the default rendering, in an open shell (score_shell.h) over a picture
// with pixels: the totals dither_to_palette returns, +infinity for a set cut short.
ScoreStatus score_default_sets(ScoreShell& shell, const Raster& source);
