// The set scorer's kernel compiled for AVX2 and FMA (this file alone is built with -mavx2
// -mfma). The driver calls it only after asking the processor.
#if defined(__x86_64__) || defined(__i386__)

#include "search/score_sets_kernel.h"

void score_row_avx2(LaneGroup* const* groups, int count, uint32_t width, bool forward, bool exact)
{
    score_rows(groups, count, width, forward, exact);
}

void score_choices_avx2(LaneGroup* const* groups, int count, uint32_t width, bool forward)
{
    choice_rows(groups, count, width, forward);
}

#endif
