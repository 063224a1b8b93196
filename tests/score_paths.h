// The scorer's paths a test runs on: the portable one, and AVX2 where this processor has it.
#pragma once

#include <cstdio>
#include <vector>

#include "search/score_sets.h"

inline std::vector<ScorePath> score_paths_to_test()
{
    std::vector<ScorePath> paths{SCORE_PATH_PORTABLE};
    if (score_path_runs(SCORE_PATH_AVX2)) {
        paths.push_back(SCORE_PATH_AVX2);
    } else {
        std::printf("AVX2 with FMA is not available here: only the portable path is compared\n");
    }
    return paths;
}
