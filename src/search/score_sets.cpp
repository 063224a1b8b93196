#include "search/score_sets.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

#include "dither/dither.h"
#include "search/score_bound.h"
#include "search/score_rendered.h"
#include "search/score_lanes.h"

namespace {

// Sixteen sets in flight a thread: enough groups to keep a vector unit busy while one group
// waits on its pixel-to-pixel error chain, few enough that their error rows stay in cache.
constexpr int GROUPS = 16 / GROUP_LANES;
constexpr int LANES = GROUPS * GROUP_LANES;

constexpr double UNBOUNDED = SCORE_UNBOUNDED;

// What the threads of one call share. Finished totals go into an append-only log under the
// mutex; readers take the entries below `published` without it.
struct Shared {
    const SetColours* sets;
    int count;
    size_t keep;
    // Exact totals, or estimates good enough to decide which sets to stop: an estimate
    // times lower is at most the exact total, times upper at least. While estimating, the
    // sets that run to the end are scored once more, exactly: a thread that finds no more
    // sets to estimate takes them from the log as they come.
    bool exact = true;
    double lower = 1.0;
    double upper = 1.0;
    int lanes = LANES;  // sets a thread may have in flight
    std::atomic<int> estimating{0};  // threads not yet done estimating
    std::atomic<size_t> rescored{0};  // log entries taken to score exactly
    const ScoreOptions* options;
    double* totals;
    const float* linear;  // the picture, four floats a pixel
    uint32_t width;
    uint32_t height;
    RowKernel row_kernel;

    std::atomic<int> next{0};  // the next set to hand out
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::vector<Finished> log;  // capacity for every set and prior total, never reallocated
    std::atomic<size_t> published{0};
    int done = 0;  // under the mutex
};

struct Lane {
    int set = -1;  // -1 while idle
    uint32_t row = 0;
    Bound bound;
};

// One thread's sets in flight.
struct Worker {
    LaneGroup groups[GROUPS] = {};
    Lane lanes[LANES];
    Lanes* errors = nullptr;  // GROUPS rows of (width + 2) * 3
    size_t seen = 0;  // log entries already offered to every lane in flight
    // While estimating, this thread first estimates, then scores complete sets exactly.
    bool rescoring = false;
};

void start_set(LaneGroup& group, int lane, const SetColours& colours, const float* first_row, uint32_t width)
{
    for (int k = 0; k < 4; ++k) {
        for (int c = 0; c < 3; ++c) {
            group.colour[k][c][lane] = static_cast<float>(linearize(colours.rgb[k][c]));
        }
    }
    // Exact in double (integers below 2^53), then rounded once to float.
    for (int q = 0; q < 3; ++q) {
        double offset = 0.0;
        for (int c = 0; c < 3; ++c) {
            const double first = linearize(colours.rgb[COMPARED[q][0]][c]);
            const double second = linearize(colours.rgb[COMPARED[q][1]][c]);
            group.slope[q][c][lane] = static_cast<float>(-2.0 * ERROR_WEIGHT[c] * (first - second));
            offset += ERROR_WEIGHT[c] * (first * first - second * second);
        }
        group.offset[q][lane] = static_cast<float>(offset);
    }
    group.total[lane / (GROUP_LANES / 2)][lane % (GROUP_LANES / 2)] = 0.0;
    group.source_row[lane] = first_row;
    for (size_t i = 0; i < (size_t{width} + 2) * 3; ++i) {
        group.errors[i][lane] = 0.0f;
    }
}

double lane_total(const LaneGroup& group, int lane)
{
    return group.total[lane / (GROUP_LANES / 2)][lane % (GROUP_LANES / 2)];
}

// One pixel of the picture in linear light, plus one half so that the kernels' floor()
// rounds the carried error to nearest as the plain ditherer's shift does; then padding.
struct alignas(16) LinearPixel {
    float channel[4];
};

// A set is done, complete (total finite: exact, or an estimate to be settled) or cut short
// (+infinity). A complete set bounds the later ones by the most its total can be.
void finish_set(Shared& shared, int set, double total, bool complete)
{
    shared.totals[set] = total;
    std::lock_guard<std::mutex> lock(shared.mutex);
    if (complete && shared.keep > 0) {
        const size_t at = shared.published.load(std::memory_order_relaxed);
        shared.log[at] = Finished{set, total * shared.upper};
        shared.published.store(at + 1, std::memory_order_release);
    }
    ++shared.done;
    if (shared.options->progress != nullptr) {
        shared.options->progress(shared.options->progress_context, shared.done);
    }
}

// Takes the next complete set whose estimated total is to be made exact, or returns -1.
// A set that ran to the end only because the sets before it finished beside it, or because
// it ended on the row that would have stopped it, may by now have keep totals before it at
// or below the least its own can be: it is cut short instead, as it would have been, and
// its total stays unused. bound is working memory with room for keep totals.
int take_rescore(Shared& shared, Bound& bound)
{
    size_t at = shared.rescored.load(std::memory_order_relaxed);
    while (at < shared.published.load(std::memory_order_acquire)) {
        if (!shared.rescored.compare_exchange_weak(at, at + 1, std::memory_order_relaxed)) {
            continue;
        }
        const int set = shared.log[at].position;
        bound.reset(shared.keep);
        const size_t published = shared.published.load(std::memory_order_acquire);
        for (size_t e = 0; e < published; ++e) {
            if (shared.log[e].position < set) {
                bound.offer(shared.log[e].total);
            }
        }
        if (shared.totals[set] * shared.lower < bound.value()) {
            return set;
        }
        shared.totals[set] = UNBOUNDED;
        at = shared.rescored.load(std::memory_order_relaxed);
    }
    return -1;
}

// A thread's work is a loop of steps, each one row further for every set in flight:
// stop when asked, start sets in free lanes, run the row kernel over the busy groups, then
// finish, bound and cut short. The phases, in that order:

// Whether this thread is to end now: the caller raised the cancel flag, or another thread
// saw it raised. A thread still estimating counts itself out of those that are.
bool stopping(Shared& shared, Worker& worker)
{
    const std::atomic<bool>* cancel = shared.options->cancel;
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
        shared.stop.store(true, std::memory_order_relaxed);
    }
    if (!shared.stop.load(std::memory_order_relaxed)) {
        return false;
    }
    if (!shared.exact && !worker.rescoring) {
        shared.estimating.fetch_sub(1);
    }
    return true;
}

// Free lanes take sets: the next ones in visiting order, each bounded by the totals before
// it seen so far, or, when rescoring, complete sets to score exactly with no bound.
void start_sets(Shared& shared, Worker& worker)
{
    for (int i = 0; i < shared.lanes; ++i) {
        Lane& lane = worker.lanes[i];
        if (lane.set >= 0) {
            continue;
        }
        int set = -1;
        if (worker.rescoring) {
            set = take_rescore(shared, lane.bound);
        } else if (shared.next.load(std::memory_order_relaxed) < shared.count) {
            set = shared.next.fetch_add(1, std::memory_order_relaxed);
            set = set < shared.count ? set : -1;
        }
        if (set < 0) {
            return;
        }
        lane.set = set;
        lane.row = 0;
        lane.bound.reset(worker.rescoring ? 0 : shared.keep);
        for (size_t e = 0; !worker.rescoring && e < worker.seen; ++e) {
            if (shared.log[e].position < set) {
                lane.bound.offer(shared.log[e].total);
            }
        }
        start_set(worker.groups[i / GROUP_LANES], i % GROUP_LANES, shared.sets[set], shared.linear, shared.width);
    }
}

// The groups with at least one set in flight, into busy; returns how many.
int busy_groups(Worker& worker, LaneGroup** busy)
{
    int count = 0;
    for (int g = 0; g < GROUPS; ++g) {
        for (int l = 0; l < GROUP_LANES; ++l) {
            if (worker.lanes[g * GROUP_LANES + l].set >= 0) {
                busy[count++] = &worker.groups[g];
                break;
            }
        }
    }
    return count;
}

// Every lane is free: whether this thread has more to do. It goes from estimating to
// rescoring once no sets are left to hand out, and ends once no thread can complete
// another set for it to rescore.
bool more_to_do(Shared& shared, Worker& worker)
{
    if (shared.next.load(std::memory_order_relaxed) < shared.count) {
        return true;  // an odd step with every lane free: the next one starts sets again
    }
    if (shared.exact) {
        return false;
    }
    if (!worker.rescoring) {
        worker.rescoring = true;
        shared.estimating.fetch_sub(1);
        return true;
    }
    if (shared.estimating.load() == 0 && shared.rescored.load() >= shared.published.load(std::memory_order_acquire)) {
        return false;
    }
    std::this_thread::yield();
    return true;
}

// Sets whose last row is done: an exact total settles a set being rescored; otherwise the
// total is published, so that it already bounds the later sets in flight.
void finish_sets(Shared& shared, Worker& worker)
{
    for (int i = 0; i < LANES; ++i) {
        Lane& lane = worker.lanes[i];
        if (lane.set < 0 || ++lane.row < shared.height) {
            continue;
        }
        const double total = lane_total(worker.groups[i / GROUP_LANES], i % GROUP_LANES);
        if (worker.rescoring) {
            shared.totals[lane.set] = total;
        } else {
            finish_set(shared, lane.set, total, true);
        }
        lane.set = -1;
    }
}

// Every total finished since the last step, here or in another thread, bounds the sets
// after it in flight here.
void offer_new_totals(Shared& shared, Worker& worker)
{
    const size_t published = shared.published.load(std::memory_order_acquire);
    for (; worker.seen < published; ++worker.seen) {
        const Finished entry = shared.log[worker.seen];
        for (Lane& lane : worker.lanes) {
            if (!worker.rescoring && lane.set > entry.position) {
                lane.bound.offer(entry.total);
            }
        }
    }
}

// A set whose running total (at its least, for an estimate) has reached its bound is cut
// short, since totals only grow; the others move on to their next row.
void cut_short_or_advance(Shared& shared, Worker& worker, bool exact)
{
    const double lower = exact ? 1.0 : shared.lower;
    const size_t row_stride = size_t{shared.width} * 4;  // floats a row
    for (int i = 0; i < LANES; ++i) {
        Lane& lane = worker.lanes[i];
        if (lane.set < 0) {
            continue;
        }
        LaneGroup& group = worker.groups[i / GROUP_LANES];
        if (lane_total(group, i % GROUP_LANES) * lower >= lane.bound.value()) {
            finish_set(shared, lane.set, UNBOUNDED, false);
            lane.set = -1;
            continue;
        }
        group.source_row[i % GROUP_LANES] = shared.linear + lane.row * row_stride;
    }
}

void run_worker(Shared& shared, Worker& worker)
{
    for (uint64_t step = 0;; ++step) {
        if (stopping(shared, worker)) {
            return;
        }
        // Every lane must scan in the same direction, so sets only start on even steps,
        // when all lanes are on even rows.
        const bool forward = step % 2 == 0;
        if (forward) {
            start_sets(shared, worker);
        }
        LaneGroup* busy[GROUPS];
        const int busy_count = busy_groups(worker, busy);
        if (busy_count == 0) {
            if (!more_to_do(shared, worker)) {
                return;
            }
            continue;
        }
        const bool exact = shared.exact || worker.rescoring;
        shared.row_kernel(busy, busy_count, shared.width, forward, exact);
        finish_sets(shared, worker);
        offer_new_totals(shared, worker);
        cut_short_or_advance(shared, worker, exact);
    }
}

// Runs the workers, the calling thread among them, until the sets are done. A thread that
// cannot be started leaves its share to the others: sets go to whichever thread is free.
void run_workers(Shared& shared, Worker* workers, int threads)
{
    shared.estimating.store(shared.exact ? 0 : threads);
    std::vector<std::thread> helpers;
    try {
        helpers.reserve(size_t(threads - 1));
        for (int t = 1; t < threads; ++t) {
            helpers.emplace_back(run_worker, std::ref(shared), std::ref(workers[t]));
        }
    } catch (const std::exception&) {
    }
    if (!shared.exact) {
        shared.estimating.fetch_sub(threads - 1 - int(helpers.size()));
    }
    run_worker(shared, workers[0]);
    for (std::thread& helper : helpers) {
        helper.join();
    }
}

// How far, relative to itself, an estimated running total can be from the exact one: the
// float row sums are within (width + 5) * 2^-24 of the exact ones (five roundings of each
// pixel's positive terms, up to width - 1 of the sum), the double additions of rows and the
// plain ditherer's own pixel by pixel ones within one 2^-53 each; doubled, to cover the
// products of these factors and the multiplication by the result. Negative when the
// pictures are too wide for estimates to be of use.
double estimate_margin(uint32_t width, uint32_t height)
{
    const double row = (double(width) + 6.0) * 0x1p-24;
    if (row >= 0x1p-8) {
        return -1.0;
    }
    const double additions = (double(width) + 1.0) * double(height) * 0x1p-53;
    return 2.0 * (row / (1.0 - row) + additions);
}

RowKernel kernel_for(ScorePath path)
{
#if defined(__x86_64__) || defined(__i386__)
    if (path == SCORE_PATH_AVX2) {
        return score_row_avx2;
    }
#endif
    (void)path;
    return score_row_baseline;
}

}  // namespace

const char* score_strerror(ScoreStatus status)
{
    switch (status) {
    case SCORE_OK: return "no error";
    case SCORE_BAD_ARGUMENT: return "bad argument";
    case SCORE_PATH_UNAVAILABLE: return "the scoring path does not run on this processor";
    case SCORE_OUT_OF_MEMORY: return "out of memory";
    case SCORE_CANCELLED: return "cancelled";
    }
    return "unknown status";
}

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

int score_threads_available()
{
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    return 1;
#else
    int count = 0;
#if defined(__linux__)
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        count = CPU_COUNT(&allowed);
    }
#endif
    if (count <= 0) {
        count = static_cast<int>(std::thread::hardware_concurrency());
    }
    return std::clamp(count, 1, SCORE_MAX_THREADS);
#endif
}

ScoreStatus score_sets(const Raster* source, const SetColours* sets, int count, const ScoreOptions& options,
                       double* totals)
{
    if (source == nullptr || source->kind != RASTER_RGB || count < 0 || (count > 0 && (sets == nullptr || totals == nullptr)) ||
        options.prior_count < 0 || (options.prior_count > 0 && options.prior_totals == nullptr) ||
        options.threads < 1 || options.threads > SCORE_MAX_THREADS) {
        return SCORE_BAD_ARGUMENT;
    }
    if (!score_path_runs(options.path)) {
        return SCORE_PATH_UNAVAILABLE;
    }
    if (!render_is_default(options.render)) {
        return score_rendered_sets(source, sets, count, options, totals);
    }
    const uint32_t width = source->width;
    const uint32_t height = source->height;
    if (width == 0 || height == 0) {
        for (int j = 0; j < count; ++j) {
            totals[j] = 0.0;
            if (options.progress != nullptr) {
                options.progress(options.progress_context, j + 1);
            }
        }
        return SCORE_OK;
    }
    if (count == 0) {
        return SCORE_OK;
    }

#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    // WebAssembly without shared memory has no threads: the calling one does all the work.
    const int threads = 1;
#else
    // A thread takes up to LANES sets at a time; more threads than that would find none.
    const int threads = std::min(options.threads, (count + LANES - 1) / LANES);
#endif
    const size_t pixels = size_t{width} * height;
    const size_t span = (size_t{width} + 2) * 3;
    if (height > SIZE_MAX / sizeof(LinearPixel) / width || span > SIZE_MAX / sizeof(Lanes) / GROUPS / SCORE_MAX_THREADS) {
        return SCORE_OUT_OF_MEMORY;
    }
    // More than count + prior_count best are never needed: such a bound is never reached.
    const size_t keep =
        options.keep <= 0 ? 0 : std::min<size_t>(size_t(options.keep), size_t(count) + size_t(options.prior_count));

    Shared shared;
    std::unique_ptr<LinearPixel[]> linear(new (std::nothrow) LinearPixel[pixels]);
    std::unique_ptr<Lanes[]> errors(new (std::nothrow) Lanes[span * GROUPS * threads]);
    std::unique_ptr<Worker[]> workers(new (std::nothrow) Worker[threads]);
    if (!linear || !errors || !workers) {
        return SCORE_OUT_OF_MEMORY;
    }
    // The vectors below are the rest of the working memory: the log and each lane's bound.
    try {
        shared.log.resize(size_t(count) + size_t(options.prior_count));
        for (int t = 0; t < threads; ++t) {
            for (Lane& lane : workers[t].lanes) {
                lane.bound.heap.reserve(keep);
            }
        }
    } catch (const std::bad_alloc&) {
        return SCORE_OUT_OF_MEMORY;
    }

    // The picture in linear light once for all sets, through a table of the 256 values.
    float linear_of[256];
    for (int b = 0; b < 256; ++b) {
        linear_of[b] = static_cast<float>(linearize(static_cast<uint8_t>(b))) + 0.5f;
    }
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* in = source->rows[y];
        for (uint32_t x = 0; x < width; ++x) {
            LinearPixel& pixel = linear[size_t{y} * width + x];
            for (int c = 0; c < 3; ++c) {
                pixel.channel[c] = linear_of[in[3 * x + c]];
            }
            pixel.channel[3] = 0.0f;
        }
    }
    // Every lane starts with empty error rows. A lane that never gets a set still runs
    // beside the others, so it holds four far-apart colours: with all its distances equal,
    // every pixel would be a close call to settle.
    const SetColours idle = {{{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}}};
    for (int t = 0; t < threads; ++t) {
        Worker& worker = workers[t];
        worker.errors = errors.get() + span * GROUPS * t;
        for (int g = 0; g < GROUPS; ++g) {
            worker.groups[g].errors = worker.errors + g * span;
            for (int l = 0; l < GROUP_LANES; ++l) {
                start_set(worker.groups[g], l, idle, linear[0].channel, width);
            }
        }
    }

    shared.sets = sets;
    shared.count = count;
    shared.keep = keep;
    shared.options = &options;
    shared.totals = totals;
    shared.linear = linear[0].channel;
    shared.width = width;
    shared.height = height;
    shared.row_kernel = kernel_for(options.path);
    size_t priors = 0;
    for (int p = 0; p < options.prior_count; ++p) {
        if (options.prior_totals[p] < UNBOUNDED) {
            shared.log[priors++] = Finished{-1, options.prior_totals[p]};
        }
    }
    shared.published.store(priors, std::memory_order_relaxed);

    // Estimates decide which sets to stop for a good part less work; the sets that run to
    // the end are then scored once more, exactly. Worth it when few sets are kept, so that
    // few run to the end.
    const double margin = estimate_margin(width, height);
    const bool estimate = keep > 0 && margin > 0.0 && keep * 16 <= size_t(count);
    // Sets started side by side get their bounds only from sets finished before them, so
    // with many threads each keeps half as many in flight: less work wasted on sets that
    // later bounds would have stopped, for a little speed of each thread.
    shared.lanes = threads >= 4 ? LANES / 2 : LANES;
    if (estimate) {
        shared.exact = false;
        shared.lower = 1.0 - margin;
        shared.upper = 1.0 + margin;
        shared.rescored.store(priors);
    }
    run_workers(shared, workers.get(), threads);
    return shared.stop.load() ? SCORE_CANCELLED : SCORE_OK;
}

void merge_scores(const double* totals, int count, int keep, ScoreRanking* ranking)
{
    ranking->improvements.clear();
    ranking->best.clear();
    // The first set, then only a strictly smaller total: the earliest of equal sets wins.
    for (int j = 0; j < count; ++j) {
        if (j == 0 || totals[j] < ranking->improvements.back().total) {
            ranking->improvements.push_back(RankedSet{j, totals[j]});
        }
    }
    for (int j = 0; j < count; ++j) {
        if (totals[j] < UNBOUNDED) {
            ranking->best.push_back(RankedSet{j, totals[j]});
        }
    }
    const auto before = [](const RankedSet& a, const RankedSet& b) {
        return a.total < b.total || (a.total == b.total && a.position < b.position);
    };
    const size_t wanted = keep <= 0 ? ranking->best.size() : std::min(ranking->best.size(), size_t(keep));
    std::partial_sort(ranking->best.begin(), ranking->best.begin() + ptrdiff_t(wanted), ranking->best.end(), before);
    ranking->best.resize(wanted);
}

ScoreStatus rank_sets(const Raster* source, const SetColours* sets, int count, const ScoreOptions& options,
                      ScoreRanking* ranking)
{
    if (ranking == nullptr || count < 0) {
        return SCORE_BAD_ARGUMENT;
    }
    std::unique_ptr<double[]> totals(new (std::nothrow) double[size_t(count) + 1]);
    if (!totals) {
        return SCORE_OUT_OF_MEMORY;
    }
    const ScoreStatus status = score_sets(source, sets, count, options, totals.get());
    if (status != SCORE_OK) {
        return status;
    }
    merge_scores(totals.get(), count, options.keep, ranking);
    return SCORE_OK;
}
