// The rendered scorer's kernels for the processor the build targets.
#include "search/score_rendered_kernel.h"

RenderedKernels rendered_kernels_baseline()
{
    return {float_diffusion_rows, float_choice_rows, ordered_rows, carried_errors};
}
