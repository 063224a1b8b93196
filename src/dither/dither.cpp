/*
 * Renders a picture with a small palette by carrying each pixel's colour error on to neighbours
 * not yet visited. Arguments are checked first, then the palette is converted to linear light
 * once, and two rows of error accumulators per channel follow the scan down the picture. Each
 * pixel is corrected, matched to its nearest entry, written to both output rasters, and its
 * remaining error is spread.
 */
#include "dither/dither.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

// Maps 0 to 0 and 255 to 65535; 128 gives 16512.50 before rounding and becomes 16513. The double
// constant keeps the product out of integer arithmetic.
int32_t linearize(uint8_t b)
{
    return static_cast<int32_t>(b * 257.0 * b / 255.0 + 0.5);
}

namespace {

bool covers(const Raster* raster, int32_t kind, uint32_t width, uint32_t height)
{
    return raster != nullptr && raster->kind == kind && raster->width >= width && raster->height >= height;
}

}  // namespace

// The source is tested first because its size is what the targets are measured against. The limit
// of 256 entries matches both the one-byte index pixels and the fixed linear table.
DitherStatus dither_check(const Raster* source, const Raster* palette, const Raster* index, const Raster* preview)
{
    if (source == nullptr || source->kind != RASTER_RGB) {
        return DITHER_BAD_SOURCE;
    }
    if (palette == nullptr || palette->kind != RASTER_RGB || palette->height < 1 || palette->width < 1 ||
        palette->width > 256) {
        return DITHER_BAD_PALETTE;
    }
    if (!covers(index, RASTER_GREY, source->width, source->height) ||
        !covers(preview, RASTER_RGB, source->width, source->height)) {
        return DITHER_BAD_TARGET;
    }
    return DITHER_OK;
}

const char* dither_strerror(DitherStatus status)
{
    switch (status) {
    case DITHER_OK: return "no error";
    case DITHER_BAD_SOURCE: return "the source is not an RGB raster";
    case DITHER_BAD_PALETTE: return "the palette is not an RGB raster of 1 to 256 colours";
    case DITHER_BAD_TARGET: return "the index or preview raster is missing, of the wrong kind or too small";
    case DITHER_OUT_OF_MEMORY: return "out of memory";
    case DITHER_BAD_CHOICE: return "a renderer, scan, strength or adjustment is out of its range";
    }
    return "unknown status";
}

double dither_to_palette(const Raster* source, const Raster* palette, Raster* index, Raster* preview,
                         DitherStatus* status)
{
    DitherStatus ignored = DITHER_OK;
    // Points status at a local so the code below can store through it without testing for null
    // again.
    if (status == nullptr) {
        status = &ignored;
    }
    *status = dither_check(source, palette, index, preview);
    if (*status != DITHER_OK) {
        return 0.0;
    }
    const uint32_t width = source->width;
    const uint32_t height = source->height;

    const uint32_t entries = palette->width;
    const uint8_t* colours = palette->rows[0];
    int32_t linear[256][3];
    for (uint32_t k = 0; k < entries; ++k) {
        for (int c = 0; c < 3; ++c) {
            linear[k][c] = linearize(colours[3 * k + c]);
        }
    }

    // Six error rows, current and next for each channel, each indexed -1 ... width: the two
    // outer entries only soak up error that falls off the picture.
    const size_t span = size_t{width} + 2;
    // The nothrow form returns null on failure, which lets the function report it through status
    // before either output raster is touched.
    std::unique_ptr<int32_t[]> storage(new (std::nothrow) int32_t[6 * span]);
    if (!storage) {
        *status = DITHER_OUT_OF_MEMORY;
        return 0.0;
    }
    std::fill(storage.get(), storage.get() + 6 * span, 0);
    int32_t* current[3];
    int32_t* next[3];
    for (int c = 0; c < 3; ++c) {
        // The extra 1 makes index -1 valid. With width 320 the span is 322, so current[1][-1] is
        // element 322, right after channel 0's last guard.
        current[c] = storage.get() + c * span + 1;
        next[c] = storage.get() + (3 + c) * span + 1;
    }

    double total = 0.0;
    for (uint32_t y = 0; y < height; ++y) {
        // Rows run serpentine, so error never piles up on one side of the picture.
        const bool forward = y % 2 == 0;
        const int64_t step = forward ? 1 : -1;
        for (int c = 0; c < 3; ++c) {
            // After the swap, next holds the row already used up, so it is cleared, guards
            // included, before new error is added.
            std::fill(next[c] - 1, next[c] + width + 1, 0);
        }
        const uint8_t* in = source->rows[y];
        uint8_t* chosen = index->rows[y];
        uint8_t* out = preview->rows[y];
        for (uint32_t i = 0; i < width; ++i) {
            const int64_t x = forward ? int64_t{i} : int64_t{width} - 1 - i;
            int32_t v[3];
            for (int c = 0; c < 3; ++c) {
                // The accumulators hold error in sixteenths; >> rounds toward minus infinity.
                const int32_t corrected = linearize(in[3 * x + c]) + ((current[c][x] + 8) >> 4);
                // The error below is measured from this clamped value, so whatever overshoots the
                // range is dropped instead of being passed on.
                v[c] = std::clamp(corrected, 0, 65535);
            }

            // Starts above the largest possible distance, so entry 0 is accepted and best is a
            // real distance after the loop.
            double best = DITHER_DISTANCE_START;
            uint32_t best_entry = 0;
            for (uint32_t k = 0; k < entries; ++k) {
                double distance = 0.0;
                for (int c = 0; c < 3; ++c) {
                    const double difference = v[c] - linear[k][c];
                    distance += ERROR_WEIGHT[c] * (difference * difference);
                }
                // Strictly smaller only: of two equal colours the lower entry wins.
                if (distance < best) {
                    best = distance;
                    best_entry = k;
                }
            }
            // Single distances are exact whole numbers, but a large sum can pass 2^53 and be
            // rounded, so changing the order of the pixels could change the result.
            total += best;

            chosen[x] = static_cast<uint8_t>(best_entry);
            for (int c = 0; c < 3; ++c) {
                out[3 * x + c] = colours[3 * best_entry + c];
            }
            for (int c = 0; c < 3; ++c) {
                const int32_t error = v[c] - linear[best_entry][c];
                // The weights 7, 3, 5 and 1 add up to 16 and are divided out only when read: an
                // error of 100 leaves 700 here, read as (700 + 8) >> 4 = 44. Using step mirrors
                // the pattern on backward rows.
                current[c][x + step] += 7 * error;
                next[c][x - step] += 3 * error;
                next[c][x] += 5 * error;
                next[c][x + step] += 1 * error;
            }
        }
        for (int c = 0; c < 3; ++c) {
            // Only pointers move: the error gathered for the row below becomes current.
            std::swap(current[c], next[c]);
        }
    }
    return total;
}
