/*
 * Maps a path to its row kernels, falling back to the baseline ones.
 */
#include "search/score_kernels.h"

ScoreKernels score_kernels(ScorePath path)
{
#if defined(__x86_64__) || defined(__i386__)
    if (path == SCORE_PATH_AVX2) {
        // Filled by position, so the order must follow ScoreKernels' fields.
        return {score_row_avx2, score_choices_avx2, rendered_kernels_avx2(), eye_row_avx2};
    }
#endif
    (void)path;
    return {score_row_baseline, score_choices_baseline, rendered_kernels_baseline(), eye_row_baseline};
}
