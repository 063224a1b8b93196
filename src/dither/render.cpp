/*
 * Renders an RGB picture in a small palette, either by spreading each pixel's error to its
 * neighbours or by adding a repeating pattern of offsets. render_to_palette checks the choice and
 * the rasters, converts the palette to linear light and lets the renderer's table row decide: a
 * kernel leads to diffuse, no kernel to order. Both clamp the shifted pixel, pick its nearest
 * entry, write index and preview through put_pixel and return the summed distances. The helpers do
 * no checking of their own, so they rely on those checks having passed.
 */
#include "dither/render.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

namespace {

// A row's position is its Renderer value: renderer_info indexes by it and renderer_from_name casts
// it back, so rows and enum must keep the same order. The last number is the pattern size, used
// only where the kernel is null. "none" is a pattern of one cell, whose offset works out as 0,
// leaving plain nearest colour.
constexpr RendererInfo RENDERERS[RENDERER_COUNT] = {
    {"floyd-steinberg", &DIFFUSION_KERNELS[RENDER_FLOYD_STEINBERG], 0},
    {"jarvis", &DIFFUSION_KERNELS[RENDER_JARVIS], 0},
    {"stucki", &DIFFUSION_KERNELS[RENDER_STUCKI], 0},
    {"burkes", &DIFFUSION_KERNELS[RENDER_BURKES], 0},
    {"sierra", &DIFFUSION_KERNELS[RENDER_SIERRA], 0},
    {"sierra-2", &DIFFUSION_KERNELS[RENDER_SIERRA_2], 0},
    {"sierra-lite", &DIFFUSION_KERNELS[RENDER_SIERRA_LITE], 0},
    {"atkinson", &DIFFUSION_KERNELS[RENDER_ATKINSON], 0},
    {"bayer-2", nullptr, 2},
    {"bayer-4", nullptr, 4},
    {"bayer-8", nullptr, 8},
    {"none", nullptr, 1},
};

// Indexed by Scan value, and cast back from the position in scan_from_name.
constexpr const char* SCAN_NAMES[2] = {"serpentine", "left-to-right"};

// The palette's entries in linear light, and their colours as given.
struct LinearPalette {
    uint32_t entries;
    // Points into the palette raster's row 0, so that raster must outlive this struct.
    const uint8_t* colours;
    int32_t linear[256][3];
};

void linearize_palette(const Raster* palette, LinearPalette* out)
{
    out->entries = palette->width;
    out->colours = palette->rows[0];
    for (uint32_t k = 0; k < out->entries; ++k) {
        for (int c = 0; c < 3; ++c) {
            out->linear[k][c] = linearize(out->colours[3 * k + c]);
        }
    }
}

// The nearest entry to a corrected pixel, ties to the lower entry, and its distance.
uint32_t nearest_entry(const LinearPalette& palette, const int32_t v[3], double* distance_out)
{
    // Clamped channels keep the worst distance at 1000 * 65535^2, below this start, so with at
    // least one entry some entry is always taken.
    double best = DITHER_DISTANCE_START;
    uint32_t best_entry = 0;
    for (uint32_t k = 0; k < palette.entries; ++k) {
        double distance = 0.0;
        for (int c = 0; c < 3; ++c) {
            const double difference = v[c] - palette.linear[k][c];
            distance += ERROR_WEIGHT[c] * (difference * difference);
        }
        // The strict comparison is what leaves a tie with the lower entry.
        if (distance < best) {
            best = distance;
            best_entry = k;
        }
    }
    *distance_out = best;
    return best_entry;
}

// The preview takes the palette's own 8-bit colour, not one converted back from linear light. With
// at most 256 entries the number fits a byte.
void put_pixel(const LinearPalette& palette, uint32_t entry, int64_t x, uint8_t* index_row, uint8_t* preview_row)
{
    index_row[x] = static_cast<uint8_t>(entry);
    for (int c = 0; c < 3; ++c) {
        preview_row[3 * x + c] = palette.colours[3 * entry + c];
    }
}

double diffuse(const Raster* source, const LinearPalette& palette, Raster* index, Raster* preview,
               const DiffusionKernel& kernel, int strength, Scan scan, DitherStatus* status)
{
    const uint32_t width = source->width;
    // Accumulators hold error times strength times weight, undivided, and carried_error gets this
    // scale on reading. With divisor 16, strength 100, weight 7 and an error of 160, a tap adds
    // 112000, which over 1600 is 70.
    const int32_t scale = 100 * kernel.divisor;
    // Three rows of accumulators per channel (this one and the two below), each with two
    // guard entries either side that soak up what falls off the picture.
    constexpr int ROWS = DIFFUSION_MAX_REACH + 1;
    const size_t span = size_t{width} + 2 * DIFFUSION_MAX_REACH;
    std::unique_ptr<int32_t[]> storage(new (std::nothrow) int32_t[ROWS * 3 * span]);
    // Nothing has been written to index or preview yet, so a failure here leaves them as they
    // were.
    if (!storage) {
        *status = DITHER_OUT_OF_MEMORY;
        return 0.0;
    }
    // new leaves the integers unset, and the first rows must start without carried error.
    std::fill(storage.get(), storage.get() + ROWS * 3 * span, 0);
    int32_t* rows[ROWS];
    for (int r = 0; r < ROWS; ++r) {
        // Points past the left guard, so x may run from -2 to width + 1 in each channel. Channels
        // lie span apart: at width 320, channel 1 starts 324 entries after channel 0.
        rows[r] = storage.get() + r * 3 * span + DIFFUSION_MAX_REACH;
    }

    double total = 0.0;
    for (uint32_t y = 0; y < source->height; ++y) {
        const bool forward = scan == SCAN_LEFT_TO_RIGHT || y % 2 == 0;
        const int64_t step = forward ? 1 : -1;
        const uint8_t* in = source->rows[y];
        for (uint32_t i = 0; i < width; ++i) {
            const int64_t x = forward ? int64_t{i} : int64_t{width} - 1 - i;
            int32_t v[3];
            for (int c = 0; c < 3; ++c) {
                const int32_t corrected = linearize(in[3 * x + c]) + carried_error(rows[0][c * span + x], scale);
                // The error passed on is taken from the clamped value, so whatever was cut off
                // here is dropped rather than pushed to the neighbours. It also bounds each share
                // by strength * 65535.
                v[c] = std::clamp(corrected, 0, 65535);
            }
            double distance = 0.0;
            const uint32_t entry = nearest_entry(palette, v, &distance);
            // At the worst distance the sum passes 2^53 after about 2100 pixels, beyond which a
            // double may round, so the order of adding is part of the result.
            total += distance;
            put_pixel(palette, entry, x, index->rows[y], preview->rows[y]);
            for (int c = 0; c < 3; ++c) {
                // Positive when the pixel is brighter than the chosen colour. At strength 0
                // nothing is passed on.
                const int32_t share = strength * (v[c] - palette.linear[entry][c]);
                for (int t = 0; t < kernel.tap_count; ++t) {
                    const DiffusionTap& tap = kernel.taps[t];
                    // Multiplying dx by step mirrors the kernel on backward rows, so it keeps
                    // pointing along the direction of travel.
                    rows[tap.dy][c * span + x + tap.dx * step] += tap.weight * share;
                }
            }
        }
        // The row below becomes this one; the spent row, cleared, becomes the furthest.
        int32_t* spent = rows[0];
        // Starts at the left guard, ahead of where spent points, and covers all three channels.
        // Errors left here would be added again three rows further down.
        std::fill(spent - DIFFUSION_MAX_REACH, spent - DIFFUSION_MAX_REACH + 3 * span, 0);
        for (int r = 0; r + 1 < ROWS; ++r) {
            rows[r] = rows[r + 1];
        }
        rows[ROWS - 1] = spent;
    }
    return total;
}

// Each pixel depends only on its own value and its place in the pattern, so no scan order or
// working rows are needed and nothing here can fail.
double order(const Raster* source, const LinearPalette& palette, Raster* index, Raster* preview, int size,
             int strength)
{
    int32_t offsets[ORDERED_MAX_SIZE * ORDERED_MAX_SIZE];
    ordered_offsets(size, strength, offsets);
    double total = 0.0;
    for (uint32_t y = 0; y < source->height; ++y) {
        const uint8_t* in = source->rows[y];
        // The pattern is packed size entries to a row, not ORDERED_MAX_SIZE, and repeats every
        // size rows and columns.
        const int32_t* pattern = offsets + (y % size) * size;
        for (uint32_t x = 0; x < source->width; ++x) {
            int32_t v[3];
            for (int c = 0; c < 3; ++c) {
                // All three channels get the same offset. The distance added to the total is
                // measured from this shifted value, not from the source pixel.
                v[c] = std::clamp(linearize(in[3 * x + c]) + pattern[x % size], 0, 65535);
            }
            double distance = 0.0;
            const uint32_t entry = nearest_entry(palette, v, &distance);
            total += distance;
            put_pixel(palette, entry, x, index->rows[y], preview->rows[y]);
        }
    }
    return total;
}

}  // namespace

const RendererInfo& renderer_info(Renderer renderer)
{
    return RENDERERS[renderer];
}

// The match is exact, case included; without one, *renderer is left alone.
bool renderer_from_name(std::string_view name, Renderer* renderer)
{
    for (int r = 0; r < RENDERER_COUNT; ++r) {
        if (name == RENDERERS[r].name) {
            *renderer = static_cast<Renderer>(r);
            return true;
        }
    }
    return false;
}

const char* scan_name(Scan scan)
{
    return SCAN_NAMES[scan];
}

bool scan_from_name(std::string_view name, Scan* scan)
{
    for (int s = 0; s < 2; ++s) {
        if (name == SCAN_NAMES[s]) {
            *scan = static_cast<Scan>(s);
            return true;
        }
    }
    return false;
}

// These bounds are what lets renderer_info index its table without a check.
bool render_choice_valid(const RenderChoice& choice)
{
    return choice.renderer >= 0 && choice.renderer < RENDERER_COUNT && choice.strength >= 0 &&
           choice.strength <= RENDER_STRENGTH_MAX && (choice.scan == SCAN_SERPENTINE || choice.scan == SCAN_LEFT_TO_RIGHT);
}

// size must be a power of two no larger than ORDERED_MAX_SIZE, as the doubling overshoots any
// other. Size 2 gives the matrix 0 2 / 3 1 and, at strength 100, the offsets -8192 2731 / 8192
// -2731.
void ordered_offsets(int size, int strength, int32_t offsets[ORDERED_MAX_SIZE * ORDERED_MAX_SIZE])
{
    // The Bayer matrix grows by doubling: the one twice the size of M is four copies of
    // it, 4M and 4M + 2 side by side above, 4M + 3 and 4M + 1 below. Walking M backwards
    // lets the copies be made in place.
    int matrix[ORDERED_MAX_SIZE][ORDERED_MAX_SIZE] = {{0}};
    for (int n = 1; n < size; n *= 2) {
        for (int y = n - 1; y >= 0; --y) {
            for (int x = n - 1; x >= 0; --x) {
                const int m = 4 * matrix[y][x];
                matrix[y][x] = m;
                matrix[y][x + n] = m + 2;
                matrix[y + n][x] = m + 3;
                matrix[y + n][x + n] = m + 1;
            }
        }
    }
    const int64_t cells = int64_t{size} * size;
    const int64_t denominator = 200 * cells;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // 2m + 1 - cells is spread evenly around zero (-3, -1, 1, 3 for four cells), so the
            // pattern as a whole neither lightens nor darkens before clamping.
            const int64_t numerator = (2 * matrix[y][x] + 1 - cells) * 21845 * int64_t{strength};
            // Halves upward: floor((2 numerator + denominator) / (2 denominator)).
            offsets[y * size + x] = static_cast<int32_t>(floor_divide(2 * numerator + denominator, 2 * denominator));
        }
    }
}

double render_to_palette(const Raster* source, const Raster* palette, Raster* index, Raster* preview,
                         const RenderChoice& choice, DitherStatus* status)
{
    DitherStatus ignored = DITHER_OK;
    if (status == nullptr) {
        status = &ignored;
    }
    *status = render_choice_valid(choice) ? dither_check(source, palette, index, preview) : DITHER_BAD_CHOICE;
    if (*status != DITHER_OK) {
        return 0.0;
    }
    // Filled only after the checks, since its table has room for 256 entries and no more.
    LinearPalette linear;
    linearize_palette(palette, &linear);
    const RendererInfo& info = renderer_info(choice.renderer);
    // The scan matters only on this branch.
    if (info.kernel != nullptr) {
        return diffuse(source, linear, index, preview, *info.kernel, choice.strength, choice.scan, status);
    }
    return order(source, linear, index, preview, info.pattern_size, choice.strength);
}
