#include "shrink.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <new>
#include <vector>

#include "screen/screen_file.h"

namespace {

// The sRGB transfer curve, both ways, on 0 ... 1.
double srgb_to_light(double v)
{
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double light_to_srgb(double l)
{
    return l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055;
}

// One output pixel's share of the picture's columns (or rows): picture pixels first,
// first + 1, ..., each weighted by how much of it the box covers, the weights summing to 1.
struct Span {
    uint32_t first;
    std::vector<double> weights;
};

// The boxes of `count` output pixels over `size` picture pixels, each size / count wide.
std::vector<Span> spans(uint32_t size, uint32_t count)
{
    std::vector<Span> result(count);
    const double step = double(size) / count;
    for (uint32_t o = 0; o < count; ++o) {
        const double start = o * step;
        const double end = (o + 1) * step;
        Span& span = result[o];
        span.first = std::min(static_cast<uint32_t>(start), size - 1);
        for (uint32_t i = span.first; i < size && i < end; ++i) {
            const double covered = std::min(end, i + 1.0) - std::max(start, double(i));
            span.weights.push_back(std::max(covered, 0.0) / step);
        }
    }
    return result;
}

}  // namespace

bool shrink_to_screen(const uint8_t* rgba, uint32_t width, uint32_t height, uint8_t* rgb)
{
    if (width == 0 || height == 0) {
        return false;
    }
    double light[256];
    for (int v = 0; v < 256; ++v) {
        light[v] = srgb_to_light(v / 255.0);
    }
    // The light of one output row, per picture column: the one allocation that grows with
    // the picture.
    const size_t band_size = size_t{width} * 3;
    const std::unique_ptr<double[]> band(new (std::nothrow) double[band_size]);
    if (!band) {
        return false;
    }
    const std::vector<Span> columns = spans(width, SCREEN_WIDTH);
    const std::vector<Span> rows = spans(height, SCREEN_HEIGHT);
    const size_t stride = size_t{width} * 4;
    for (uint32_t oy = 0; oy < SCREEN_HEIGHT; ++oy) {
        std::fill(band.get(), band.get() + band_size, 0.0);
        const Span& row_span = rows[oy];
        for (size_t r = 0; r < row_span.weights.size(); ++r) {
            const uint8_t* row = rgba + (row_span.first + r) * stride;
            const double weight = row_span.weights[r];
            for (uint32_t x = 0; x < width; ++x) {
                const double alpha = row[4 * x + 3] / 255.0;
                for (int c = 0; c < 3; ++c) {
                    band[3 * size_t{x} + c] += weight * alpha * light[row[4 * x + c]];
                }
            }
        }
        for (uint32_t ox = 0; ox < SCREEN_WIDTH; ++ox) {
            const Span& column_span = columns[ox];
            for (int c = 0; c < 3; ++c) {
                double sum = 0.0;
                for (size_t i = 0; i < column_span.weights.size(); ++i) {
                    sum += column_span.weights[i] * band[3 * (column_span.first + i) + c];
                }
                const double v = std::round(255.0 * light_to_srgb(std::clamp(sum, 0.0, 1.0)));
                rgb[(size_t{oy} * SCREEN_WIDTH + ox) * 3 + c] = static_cast<uint8_t>(v);
            }
        }
    }
    return true;
}
