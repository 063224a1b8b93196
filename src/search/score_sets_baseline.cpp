// The set scorer's kernel for the instruction set the whole build targets.
#include "search/score_sets_kernel.h"

void score_row_baseline(LaneGroup* const* groups, int count, uint32_t width, bool forward, bool exact)
{
    score_rows(groups, count, width, forward, exact);
}

void score_choices_baseline(LaneGroup* const* groups, int count, uint32_t width, bool forward)
{
    choice_rows(groups, count, width, forward);
}
