#include "search/eye_render.h"

#include <algorithm>
#include <new>

#include "dither/dither.h"

namespace {

constexpr int GUARD = DIFFUSION_MAX_REACH;  // pixels of accumulators either side of a row

// What a row's loop reads of the set, copied out of the record so that the accumulators'
// stores cannot be taken to change it.
struct SetConstants {
    int64_t slope[4][3];  // 2 * weight_c * colour
    int64_t norm[4];      // sum of weight_c * colour^2
    int32_t colour[4][3];
};

SetConstants constants_of(const EyeRender& render)
{
    SetConstants set;
    for (int k = 0; k < 4; ++k) {
        set.norm[k] = render.norm[k];
        for (int c = 0; c < 3; ++c) {
            set.slope[k][c] = render.slope[k][c];
            set.colour[k][c] = render.colour[k][c];
        }
    }
    return set;
}

// The nearest of the four colours to v by the weighted squared distance, ties to the lower:
// each distance less the pixel's own sum of weight * v^2, which all four share, is
// norm_k - sum of slope_kc * v_c, an integer as exact as the distance.
inline int nearest(const SetConstants& set, const int32_t v[3])
{
    int64_t best = 0;
    int entry = 0;
    for (int k = 0; k < 4; ++k) {
        const int64_t relative = set.norm[k] - set.slope[k][0] * v[0] - set.slope[k][1] * v[1] - set.slope[k][2] * v[2];
        if (k == 0 || relative < best) {
            best = relative;
            entry = k;
        }
    }
    return entry;
}

// a / scale rounded to nearest, halves upward: carried_error with the scale a constant.
template <int32_t Scale>
inline int32_t carried(int32_t a)
{
    const int32_t n = a + Scale / 2;
    const int32_t q = n / Scale;
    return q * Scale > n ? q - 1 : q;
}

template <int Kernel, bool Forward>
void diffuse_row(EyeRender& render, uint8_t* index_row)
{
    constexpr DiffusionKernel kernel = DIFFUSION_KERNELS[Kernel];
    constexpr int32_t scale = 100 * kernel.divisor;
    constexpr int step = Forward ? 1 : -1;
    const int64_t width = render.width;
    const int32_t* in = render.linear + size_t(render.next_row) * size_t(width) * 3;
    const int32_t strength = render.strength;
    const SetConstants set = constants_of(render);
    int32_t* const rows[3] = {render.rows[0], render.rows[1], render.rows[2]};
    for (int64_t i = 0; i < width; ++i) {
        const int64_t x = Forward ? i : width - 1 - i;
        const int32_t* here = rows[0] + 4 * x;
        int32_t v[3];
        for (int c = 0; c < 3; ++c) {
            v[c] = std::clamp(in[3 * x + c] + carried<scale>(here[c]), 0, 65535);
        }
        const int entry = nearest(set, v);
        index_row[x] = static_cast<uint8_t>(entry);
        for (int c = 0; c < 3; ++c) {
            const int32_t share = strength * (v[c] - set.colour[entry][c]);
            for (int t = 0; t < kernel.tap_count; ++t) {
                rows[kernel.taps[t].dy][4 * (x + kernel.taps[t].dx * step) + c] += kernel.taps[t].weight * share;
            }
        }
    }
    // The row below becomes this one; the spent row, cleared, becomes the furthest.
    int32_t* spent = render.rows[0];
    std::fill(spent - 4 * GUARD, spent + 4 * (width + GUARD), 0);
    render.rows[0] = render.rows[1];
    render.rows[1] = render.rows[2];
    render.rows[2] = spent;
}

template <int Kernel>
void diffuse(EyeRender& render, uint8_t* index_row)
{
    if (render.scan == SCAN_LEFT_TO_RIGHT || render.next_row % 2 == 0) {
        diffuse_row<Kernel, true>(render, index_row);
    } else {
        diffuse_row<Kernel, false>(render, index_row);
    }
}

void order(EyeRender& render, uint8_t* index_row)
{
    const int size = render.pattern_size;
    const int32_t* in = render.linear + size_t(render.next_row) * render.width * 3;
    const int32_t* pattern = render.offsets + (render.next_row % size) * size;
    const SetConstants set = constants_of(render);
    for (uint32_t x = 0; x < render.width; ++x) {
        const int32_t offset = pattern[x % size];
        int32_t v[3];
        for (int c = 0; c < 3; ++c) {
            v[c] = std::clamp(in[3 * x + c] + offset, 0, 65535);
        }
        index_row[x] = static_cast<uint8_t>(nearest(set, v));
    }
}

constexpr EyeRowFunction DIFFUSERS[DIFFUSION_KERNEL_COUNT] = {diffuse<0>, diffuse<1>, diffuse<2>, diffuse<3>,
                                                              diffuse<4>, diffuse<5>, diffuse<6>, diffuse<7>};

}  // namespace

bool eye_render_open(EyeRender& render, const int32_t* linear, uint32_t width, uint32_t height,
                     const RenderChoice& choice)
{
    render.linear = linear;
    render.width = width;
    render.height = height;
    render.strength = choice.strength;
    render.scan = choice.scan;
    const RendererInfo& info = renderer_info(choice.renderer);
    if (info.kernel == nullptr) {
        render.pattern_size = info.pattern_size;
        ordered_offsets(info.pattern_size, choice.strength, render.offsets);
        render.row = order;
        return true;
    }
    render.row = DIFFUSERS[choice.renderer];
    const size_t span = 4 * (size_t{width} + 2 * GUARD);
    render.storage.reset(new (std::nothrow) int32_t[3 * span]);
    if (!render.storage) {
        return false;
    }
    for (int r = 0; r < 3; ++r) {
        render.rows[r] = render.storage.get() + r * span + 4 * GUARD;
    }
    return true;
}

void eye_render_begin(EyeRender& render, const uint8_t rgb[4][3])
{
    for (int k = 0; k < 4; ++k) {
        for (int c = 0; c < 3; ++c) {
            render.colour[k][c] = linearize(rgb[k][c]);
        }
        render.norm[k] = 0;
        for (int c = 0; c < 3; ++c) {
            const int64_t weight = int64_t(ERROR_WEIGHT[c]);
            render.slope[k][c] = 2 * weight * render.colour[k][c];
            render.norm[k] += weight * render.colour[k][c] * render.colour[k][c];
        }
    }
    render.next_row = 0;
    if (render.storage) {
        std::fill(render.storage.get(), render.storage.get() + 3 * 4 * (size_t{render.width} + 2 * GUARD), 0);
        // The rows may have been left rotated by the set before.
        const size_t span = 4 * (size_t{render.width} + 2 * GUARD);
        for (int r = 0; r < 3; ++r) {
            render.rows[r] = render.storage.get() + r * span + 4 * GUARD;
        }
    }
}
