// The rendered scorer's kernels for AVX2 and FMA, chosen at run time.
#include "search/score_rendered_kernel.h"

RenderedKernels rendered_kernels_avx2()
{
    return {float_diffusion_rows, float_choice_rows, ordered_rows, carried_errors};
}
