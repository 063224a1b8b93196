// The eye scorer's row judge for AVX2 and FMA, chosen at run time.
#if defined(__x86_64__) || defined(__i386__)

#include "search/score_eye_kernel.h"

int64_t eye_row_avx2(const EyeRowPass& pass)
{
    return judge_eye_row(pass);
}

#endif
