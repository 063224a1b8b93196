// The eye scorer's row judge for the instruction set the whole build targets.
#include "search/score_eye_kernel.h"

int64_t eye_row_baseline(const EyeRowPass& pass)
{
    return judge_eye_row(pass);
}
