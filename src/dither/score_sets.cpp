#include "dither/score_sets.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>

#include "dither/dither.h"
#include "dither/score_lanes.h"

namespace {

// Sixteen sets in flight: enough groups to keep a vector unit busy while one group waits
// on its pixel-to-pixel error chain, few enough that their error rows stay in cache.
constexpr int GROUPS = 4;
constexpr int LANES = GROUPS * GROUP_LANES;

struct Lane {
    int set;  // -1 while idle
    uint32_t row;
    double bound;  // smallest complete total of an earlier set
};

void start_set(LaneGroup& group, int lane, const SetColours& colours, const double* first_row, uint32_t width)
{
    for (int k = 0; k < 4; ++k) {
        double offset = 0.0;
        for (int c = 0; c < 3; ++c) {
            const double linear = linearize(colours.rgb[k][c]);
            group.slope[k][c].lane[lane] = -2.0 * WEIGHT[c] * linear;
            group.colour[k][c].lane[lane] = linear;
            offset += WEIGHT[c] * linear * linear;
        }
        group.offset[k].lane[lane] = offset;
    }
    group.total.lane[lane] = 0.0;
    group.source_row[lane] = first_row;
    for (size_t i = 0; i < (size_t{width} + 2) * 3; ++i) {
        group.errors[i].lane[lane] = 0.0;
    }
}

}  // namespace

bool score_path_runs(ScorePath path)
{
    switch (path) {
    case SCORE_PATH_PORTABLE: return true;
    case SCORE_PATH_AVX2:
#if defined(__x86_64__) || defined(__i386__)
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
        return false;
#endif
    }
    return false;
}

ScorePath score_path_fastest()
{
    return score_path_runs(SCORE_PATH_AVX2) ? SCORE_PATH_AVX2 : SCORE_PATH_PORTABLE;
}

bool score_sets(const Raster* source, const SetColours* sets, int count, bool prune, ScorePath path, double* totals)
{
    if (source == nullptr || source->kind != RASTER_RGB || count < 0 || !score_path_runs(path)) {
        return false;
    }
    RowKernel row_kernel = score_row_portable;
#if defined(__x86_64__) || defined(__i386__)
    if (path == SCORE_PATH_AVX2) {
        row_kernel = score_row_avx2;
    }
#endif
    const uint32_t width = source->width;
    const uint32_t height = source->height;
    if (width == 0 || height == 0) {
        std::fill(totals, totals + count, 0.0);
        return true;
    }

    // The picture in linear light once for all sets, plus one half so that the kernels'
    // floor() rounds the carried error to nearest as the plain ditherer's shift does.
    const size_t pixels = size_t{width} * height;
    const size_t span = (size_t{width} + 2) * 3;
    if (height > SIZE_MAX / sizeof(Quad) / width || span > SIZE_MAX / sizeof(Quad) / GROUPS) {
        return false;
    }
    std::unique_ptr<Quad[]> linear(new (std::nothrow) Quad[pixels]);
    std::unique_ptr<Quad[]> errors(new (std::nothrow) Quad[span * GROUPS]);
    if (!linear || !errors) {
        return false;
    }
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* in = source->rows[y];
        for (uint32_t x = 0; x < width; ++x) {
            Quad& pixel = linear[size_t{y} * width + x];
            for (int c = 0; c < 3; ++c) {
                pixel.lane[c] = linearize(in[3 * x + c]) + 0.5;
            }
            pixel.lane[3] = 0.0;
        }
    }
    const double* first_row = linear[0].lane;
    const size_t row_stride = size_t{width} * GROUP_LANES;

    LaneGroup groups[GROUPS] = {};
    Lane lanes[LANES];
    for (int g = 0; g < GROUPS; ++g) {
        groups[g].errors = errors.get() + g * span;
        for (int l = 0; l < GROUP_LANES; ++l) {
            groups[g].source_row[l] = first_row;
        }
    }
    std::fill(errors.get(), errors.get() + span * GROUPS, Quad{});
    for (Lane& lane : lanes) {
        lane = Lane{-1, 0, 0.0};
    }

    constexpr double unbounded = std::numeric_limits<double>::infinity();
    double best_complete = unbounded;
    int next_set = 0;
    for (uint64_t step = 0;; ++step) {
        // Every lane must scan in the same direction, so sets only start on even steps,
        // when all lanes are on even rows.
        const bool forward = step % 2 == 0;
        if (forward) {
            for (int i = 0; i < LANES && next_set < count; ++i) {
                if (lanes[i].set < 0) {
                    lanes[i] = Lane{next_set, 0, best_complete};
                    start_set(groups[i / GROUP_LANES], i % GROUP_LANES, sets[next_set], first_row, width);
                    ++next_set;
                }
            }
        }
        LaneGroup* busy[GROUPS];
        int busy_count = 0;
        for (int g = 0; g < GROUPS; ++g) {
            for (int l = 0; l < GROUP_LANES; ++l) {
                if (lanes[g * GROUP_LANES + l].set >= 0) {
                    busy[busy_count++] = &groups[g];
                    break;
                }
            }
        }
        if (busy_count == 0) {
            if (next_set == count) {
                break;
            }
            continue;  // an odd step with every lane free: the next one starts sets again
        }
        row_kernel(busy, busy_count, width, forward);

        // Finished sets first, so that their totals already bound the later sets in flight.
        for (int i = 0; i < LANES; ++i) {
            Lane& lane = lanes[i];
            if (lane.set < 0 || ++lane.row < height) {
                continue;
            }
            const double total = groups[i / GROUP_LANES].total.lane[i % GROUP_LANES];
            totals[lane.set] = total;
            best_complete = std::min(best_complete, total);
            for (Lane& other : lanes) {
                if (other.set > lane.set) {
                    other.bound = std::min(other.bound, total);
                }
            }
            lane.set = -1;
        }
        for (int i = 0; i < LANES; ++i) {
            Lane& lane = lanes[i];
            if (lane.set < 0) {
                continue;
            }
            LaneGroup& group = groups[i / GROUP_LANES];
            // Totals only grow, so this one can no longer come in below an earlier set.
            if (prune && group.total.lane[i % GROUP_LANES] >= lane.bound) {
                totals[lane.set] = unbounded;
                lane.set = -1;
                continue;
            }
            group.source_row[i % GROUP_LANES] = first_row + lane.row * row_stride;
        }
    }
    return true;
}

void score_row_portable(LaneGroup* const* groups, int count, uint32_t width, bool forward)
{
    const ptrdiff_t step = forward ? 1 : -1;
    const ptrdiff_t first = forward ? 0 : static_cast<ptrdiff_t>(width) - 1;
    for (int n = 0; n < count; ++n) {
        LaneGroup& group = *groups[n];
        Quad* errors = group.errors + 3;  // pixel 0
        // The four lanes step along the row together: four independent error chains that
        // the processor can overlap, and a body the compiler may put in vector registers.
        double previous[3][GROUP_LANES] = {};  // the last pixel's error: 7/16 of it comes here
        double total[GROUP_LANES];
        for (int l = 0; l < GROUP_LANES; ++l) {
            total[l] = group.total.lane[l];
        }
        for (int c = 0; c < 3; ++c) {
            errors[3 * (first - step) + c] = Quad{};  // the row below starts empty
        }
        ptrdiff_t x = first;
        for (uint32_t i = 0; i < width; ++i, x += step) {
            Quad* here = errors + 3 * x;
            Quad* back = errors + 3 * (x - step);
            for (int l = 0; l < GROUP_LANES; ++l) {
                const double* in = group.source_row[l] + 4 * x;
                double v[3];
                for (int c = 0; c < 3; ++c) {
                    const double carried = here[c].lane[l] * 0.0625 + in[c] + previous[c][l] * (7.0 * 0.0625);
                    v[c] = std::clamp(std::floor(carried), 0.0, 65535.0);
                }
                double best = DITHER_DISTANCE_START;
                int entry = 0;
                for (int k = 0; k < 4; ++k) {
                    double distance = group.offset[k].lane[l];
                    for (int c = 0; c < 3; ++c) {
                        distance += v[c] * group.slope[k][c].lane[l];
                    }
                    // Strictly nearer only: of two equal distances the lower entry stays.
                    entry = distance < best ? k : entry;
                    best = distance < best ? distance : best;
                }
                double own = 0.0;
                for (int c = 0; c < 3; ++c) {
                    own += WEIGHT[c] * v[c] * v[c];
                }
                total[l] += best + own;
                for (int c = 0; c < 3; ++c) {
                    const double error = v[c] - group.colour[entry][c].lane[l];
                    back[c].lane[l] += 3.0 * error;
                    here[c].lane[l] = previous[c][l] + 5.0 * error;
                    previous[c][l] = error;
                }
            }
        }
        for (int l = 0; l < GROUP_LANES; ++l) {
            group.total.lane[l] = total[l];
        }
    }
}
