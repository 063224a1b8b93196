/*
 * Scores how a screen looks beside its picture: both are blurred in linear light, turned into
 * CIELAB f values and compared pixel by pixel, in integers up to the final root. Two routes lead
 * to the same f values. eye_distance_map takes the plain 25-neighbour blur for both rasters, while
 * eye_picture_lab splits the blur into two passes for one picture. Both end in eye_lab, which
 * reads per-axis tables built on first use and shared from then on. eye_total sums the map's
 * distances. A change to the blur has to be made in both routes, or their results part.
 */
#include "dither/eye_judge.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <new>
#include <vector>

namespace {

// The weights add up to 16, and to 16 * 16 = 256 over both directions; the blur never divides by
// it, so white carries it too.
constexpr int64_t BLUR_WHITE = 256 * 65535;  // a blurred channel of pure white
// Each entry is the sum of its MATRIX row, as in 4124 + 3576 + 1805 = 9505. That keeps every axis
// sum at or below its white, and so inside the table.
constexpr int64_t WHITE[3] = {9505, 10000, 10890};
constexpr int64_t MATRIX[3][3] = {{4124, 3576, 1805}, {2126, 7152, 722}, {193, 1192, 9505}};
constexpr int STEP_BITS = EYE_STEP_BITS;  // the table's entries are 2^25 apart in X', Y' or Z'
constexpr int WEIGHTS[5] = {1, 4, 6, 4, 1};

// The cube search multiplies out to nearly 2^119 and its limit reaches about 2^112, so 64 bits
// would overflow.
__extension__ typedef unsigned __int128 Wide;

// round(2^24 * f(i * 2^25 / d)), halves upward, exactly.
int32_t table_entry(int64_t i, int64_t d)
{
    const Wide step = Wide{1} << STEP_BITS;
    // Above (6/29)^3 = 216 / 24389 the cube root: the largest m with m - 1/2 at most
    // cbrt(2^72 * i * 2^25 / d), that is (2m - 1)^3 d <= 2^100 i.
    if (Wide(i) * step * 24389 > Wide(216) * Wide(d)) {
        // The shift is 3 * 24 + 25 + 3 = 100; the last 3 is the factor 2^3 from writing m - 1/2 as
        // (2m - 1) / 2 before cubing.
        const Wide limit = (Wide{1} << (3 * EYE_TABLE_BITS + STEP_BITS + 3)) * Wide(i);
        int64_t low = 1;                  // (2 - 1)^3 d <= 2^100 i holds for every i here
        int64_t high = int64_t{1} << 26;  // and fails this far up
        // low passes the test and high fails it throughout, so when they are neighbours low is the
        // largest m that passes, which is the rounded root.
        while (high - low > 1) {
            const int64_t m = (low + high) / 2;
            const Wide odd = Wide(2 * m - 1);
            if (odd * odd * odd * Wide(d) <= limit) {
                low = m;
            } else {
                high = m;
            }
        }
        return static_cast<int32_t>(low);
    }
    // Below, the straight line t * 841 / 108 + 4 / 29 = (24389 t + 432) / 3132.
    const Wide numerator = (Wide(i) * step * 24389 + Wide(432) * Wide(d)) << EYE_TABLE_BITS;
    // At i = 0 the fraction is 432 / 3132 = 4 / 29, which times 2^24 is 2314098.76 and is stored
    // as 2314099.
    const Wide denominator = Wide(3132) * Wide(d);
    return static_cast<int32_t>((2 * numerator + denominator) / (2 * denominator));
}

struct Tables {
    std::vector<int32_t> f[3];
};

Tables build_tables()
{
    Tables tables;
    for (int c = 0; c < 3; ++c) {
        const int64_t d = WHITE[c] * BLUR_WHITE;
        // Interpolation reads entry i + 1 as well as i, even at white. For Y, white lies at
        // 4999.92 steps, so entries 0 to 5000 are needed: 4999 + 2 = 5001.
        const int64_t entries = (d >> STEP_BITS) + 2;
        tables.f[c].resize(size_t(entries));
        for (int64_t i = 0; i < entries; ++i) {
            tables.f[c][size_t(i)] = table_entry(i, d);
        }
    }
    return tables;
}

const Tables& tables()
{
    // A local static is initialised once even when several threads arrive together, and it is
    // never changed afterwards, so pointers from eye_f_table stay good.
    static const Tables built = build_tables();
    return built;
}

// The sizes must match exactly because one pixel index serves both rasters. An empty picture
// passes.
DitherStatus check(const Raster* picture, const Raster* screen)
{
    if (picture == nullptr || picture->kind != RASTER_RGB) {
        return DITHER_BAD_SOURCE;
    }
    if (screen == nullptr || screen->kind != RASTER_RGB || screen->width != picture->width ||
        screen->height != picture->height) {
        return DITHER_BAD_TARGET;
    }
    return DITHER_OK;
}

// size must be at least 1, since std::clamp needs its bounds in order; the callers ask only from
// inside loops over existing pixels.
int64_t clamp_to(int64_t v, uint32_t size)
{
    return std::clamp<int64_t>(v, 0, int64_t{size} - 1);
}

// Steps 1 to 4 done plainly: every pixel's 25 neighbours read for every channel.
void plain_lab(const Raster* picture, const int32_t* linear, EyeLab* lab)
{
    const uint32_t width = picture->width;
    const uint32_t height = picture->height;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            int64_t blurred[3] = {0, 0, 0};
            for (int j = -2; j <= 2; ++j) {
                const int64_t row = clamp_to(int64_t{y} + j, height);
                for (int i = -2; i <= 2; ++i) {
                    // At x = 0 the columns -2, -1 and 0 all land on column 0, which then gets 1 +
                    // 4 + 6 = 11 of the 16 parts.
                    const int64_t column = clamp_to(int64_t{x} + i, width);
                    const int32_t* pixel = linear + 3 * (row * width + column);
                    for (int c = 0; c < 3; ++c) {
                        blurred[c] += int64_t{WEIGHTS[i + 2]} * WEIGHTS[j + 2] * pixel[c];
                    }
                }
            }
            lab[size_t(y) * width + x] = eye_lab(blurred);
        }
    }
}

// Packs the rows without gaps, 3 * width values each, which is the layout plain_lab indexes.
void linear_light(const Raster* picture, int32_t* linear)
{
    for (uint32_t y = 0; y < picture->height; ++y) {
        for (uint32_t x = 0; x < 3 * picture->width; ++x) {
            linear[size_t(y) * 3 * picture->width + x] = linearize(picture->rows[y][x]);
        }
    }
}

}  // namespace

const int32_t* eye_f_table(int axis)
{
    return tables().f[axis].data();
}

void eye_xyz(const int32_t linear[3], int64_t xyz[3])
{
    for (int c = 0; c < 3; ++c) {
        xyz[c] = MATRIX[c][0] * linear[0] + MATRIX[c][1] * linear[1] + MATRIX[c][2] * linear[2];
    }
}

EyeLab eye_lab(const int64_t blurred[3])
{
    EyeLab lab;
    for (int c = 0; c < 3; ++c) {
        lab.f[c] = eye_f(c, MATRIX[c][0] * blurred[0] + MATRIX[c][1] * blurred[1] + MATRIX[c][2] * blurred[2]);
    }
    return lab;
}

// Black against white differs by 65536 - 9039 = 56497 on every axis, so da and db vanish and the
// result is 116 * 56497 = 6553652, a Delta E of 100. Equal steps on all axes change lightness
// only.
uint32_t eye_distance(const EyeLab& picture, const EyeLab& screen)
{
    const int64_t dx = int64_t{screen.f[0]} - picture.f[0];
    const int64_t dy = int64_t{screen.f[1]} - picture.f[1];
    const int64_t dz = int64_t{screen.f[2]} - picture.f[2];
    const int64_t dl = 116 * dy;
    const int64_t da = 500 * (dx - dy);
    const int64_t db = 200 * (dy - dz);
    return static_cast<uint32_t>(eye_whole_root(static_cast<double>(dl * dl + da * da + db * db)));
}

DitherStatus eye_picture_lab(const Raster* picture, EyeLab* lab)
{
    if (picture == nullptr || picture->kind != RASTER_RGB || lab == nullptr) {
        return DITHER_BAD_SOURCE;
    }
    const uint32_t width = picture->width;
    const uint32_t height = picture->height;
    // An empty picture is a success with nothing written, settled before any memory is asked for.
    if (width == 0 || height == 0) {
        return DITHER_OK;
    }
    // Across first, into one row of sums per picture row, then down: the same sums as
    // reading all 25 neighbours, since the kernel is a product.
    std::unique_ptr<int64_t[]> across(new (std::nothrow) int64_t[size_t(height) * width * 3]);
    if (!across) {
        return DITHER_OUT_OF_MEMORY;
    }
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* in = picture->rows[y];
        int64_t* out = across.get() + size_t(y) * width * 3;
        for (uint32_t x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) {
                int64_t sum = 0;
                for (int i = -2; i <= 2; ++i) {
                    sum += WEIGHTS[i + 2] * linearize(in[3 * clamp_to(int64_t{x} + i, width) + c]);
                }
                // Holds at most 16 * 65535; the pass down multiplies by up to 16 again and reaches
                // the same scale as plain_lab.
                out[3 * x + c] = sum;
            }
        }
    }
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            int64_t blurred[3] = {0, 0, 0};
            for (int j = -2; j <= 2; ++j) {
                // Clamping the row here repeats the top and bottom edges, as the pass across did
                // for the sides.
                const int64_t* row = across.get() + size_t(clamp_to(int64_t{y} + j, height)) * width * 3;
                for (int c = 0; c < 3; ++c) {
                    blurred[c] += WEIGHTS[j + 2] * row[3 * x + c];
                }
            }
            lab[size_t(y) * width + x] = eye_lab(blurred);
        }
    }
    return DITHER_OK;
}

DitherStatus eye_distance_map(const Raster* picture, const Raster* screen, uint32_t* distances)
{
    DitherStatus status = check(picture, screen);
    if (status != DITHER_OK || distances == nullptr) {
        return status != DITHER_OK ? status : DITHER_BAD_TARGET;
    }
    const size_t pixels = size_t(picture->width) * picture->height;
    // The extra element keeps the request above zero for an empty picture.
    std::unique_ptr<int32_t[]> linear(new (std::nothrow) int32_t[3 * pixels + 1]);
    std::unique_ptr<EyeLab[]> seen(new (std::nothrow) EyeLab[pixels + 1]);
    std::unique_ptr<EyeLab[]> shown(new (std::nothrow) EyeLab[pixels + 1]);
    if (!linear || !seen || !shown) {
        return DITHER_OUT_OF_MEMORY;
    }
    linear_light(picture, linear.get());
    plain_lab(picture, linear.get(), seen.get());
    // linear is reused for the screen, so the picture's f values must be finished before this
    // overwrites it.
    linear_light(screen, linear.get());
    plain_lab(screen, linear.get(), shown.get());
    // distances is first written here, after the last step that can return a failure.
    for (size_t p = 0; p < pixels; ++p) {
        distances[p] = eye_distance(seen[p], shown[p]);
    }
    return DITHER_OK;
}

double eye_total(const Raster* picture, const Raster* screen, DitherStatus* status)
{
    DitherStatus ignored = DITHER_OK;
    if (status == nullptr) {
        status = &ignored;
    }
    *status = check(picture, screen);
    if (*status != DITHER_OK) {
        return 0.0;
    }
    // Read only after check has passed, as picture may be null before that.
    const size_t pixels = size_t(picture->width) * picture->height;
    std::unique_ptr<uint32_t[]> distances(new (std::nothrow) uint32_t[pixels + 1]);
    if (!distances) {
        *status = DITHER_OUT_OF_MEMORY;
        return 0.0;
    }
    *status = eye_distance_map(picture, screen, distances.get());
    if (*status != DITHER_OK) {
        return 0.0;
    }
    // Summed as an integer, so the order of the pixels cannot matter; only the finished total
    // becomes a double.
    int64_t total = 0;
    for (size_t p = 0; p < pixels; ++p) {
        total += distances[p];
    }
    return static_cast<double>(total);
}
