#include "search/score_shell.h"

#include <algorithm>

#include "dither/render.h"

ScoreStatus check_score_arguments(const Raster* source, const SetColours* sets, int count,
                                  const ScoreOptions& options, const double* totals)
{
    if (source == nullptr || source->kind != RASTER_RGB || count < 0 || (count > 0 && (sets == nullptr || totals == nullptr)) ||
        options.prior_count < 0 || (options.prior_count > 0 && options.prior_totals == nullptr) ||
        options.threads < 1 || options.threads > SCORE_MAX_THREADS) {
        return SCORE_BAD_ARGUMENT;
    }
    if (!score_path_runs(options.path)) {
        return SCORE_PATH_UNAVAILABLE;
    }
    if (options.judge != SCORE_JUDGE_DITHER && options.judge != SCORE_JUDGE_EYE) {
        return SCORE_BAD_ARGUMENT;
    }
    return render_choice_valid(options.render) ? SCORE_OK : SCORE_BAD_ARGUMENT;
}

ScoreStatus score_empty_picture(int count, const ScoreOptions& options, double* totals)
{
    for (int j = 0; j < count; ++j) {
        totals[j] = 0.0;
        if (options.progress != nullptr) {
            options.progress(options.progress_context, j + 1);
        }
    }
    return SCORE_OK;
}

ScoreStatus open_shell(ScoreShell& shell, const SetColours* sets, int count, const ScoreOptions& options,
                       double* totals)
{
    shell.sets = sets;
    shell.count = count;
    const size_t most = size_t(count) + size_t(options.prior_count);
    shell.keep = options.keep <= 0 ? 0 : std::min<size_t>(size_t(options.keep), most);
    shell.options = &options;
    shell.totals = totals;
    shell.kernels = score_kernels(options.path);
    try {
        shell.finished.entries.resize(most);
    } catch (const std::bad_alloc&) {
        return SCORE_OUT_OF_MEMORY;
    }
    size_t priors = 0;
    for (int p = 0; p < options.prior_count; ++p) {
        if (options.prior_totals[p] < SCORE_UNBOUNDED) {
            shell.finished.entries[priors++] = Finished{-1, options.prior_totals[p]};
        }
    }
    shell.priors = priors;
    shell.finished.published.store(priors, std::memory_order_relaxed);
    return SCORE_OK;
}

int shell_threads(const ScoreShell& shell, int sets_per_thread)
{
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    // WebAssembly without shared memory has no threads: the calling one does all the work.
    (void)shell;
    (void)sets_per_thread;
    return 1;
#else
    // A thread takes up to sets_per_thread sets at a time; more threads would find none.
    return std::min(shell.options->threads, (shell.count + sets_per_thread - 1) / sets_per_thread);
#endif
}

// The estimating kernels (score_sets_kernel.h, score_rendered_kernel.h) compute each
// pixel's distance in float with at most four roundings of positive terms, so within
// 5 * 2^-24 of the truth relative to itself, and sum a row's distances in float (at most
// width - 1 more roundings, each within 2^-24 of the partial sum): the float row sums are
// within (width + 5) * 2^-24 of the exact ones. Adding the rows to a double total, and the
// reference's own pixel by pixel additions in double, are within one 2^-53 each; the sum
// of these is doubled, to cover the products of these factors and the multiplication by
// the result.
double estimate_margin(uint32_t width, uint32_t height)
{
    const double row = (double(width) + 6.0) * 0x1p-24;
    if (row >= 0x1p-8) {
        return -1.0;
    }
    const double additions = (double(width) + 1.0) * double(height) * 0x1p-53;
    return 2.0 * (row / (1.0 - row) + additions);
}

void choose_estimates(ScoreShell& shell, uint32_t width, uint32_t height)
{
    const double margin = estimate_margin(width, height);
    if (shell.keep > 0 && margin > 0.0 && shell.keep * 16 <= size_t(shell.count)) {
        shell.estimates.on = true;
        shell.estimates.lower = 1.0 - margin;
        shell.estimates.upper = 1.0 + margin;
        shell.estimates.rescored.store(shell.priors);
    }
}

int take_rescore(ScoreShell& shell, Bound& bound)
{
    ShellEstimates& estimates = shell.estimates;
    size_t at = estimates.rescored.load(std::memory_order_relaxed);
    while (at < shell.finished.published.load(std::memory_order_acquire)) {
        if (!estimates.rescored.compare_exchange_weak(at, at + 1, std::memory_order_relaxed)) {
            continue;
        }
        const int set = shell.finished.entries[at].position;
        bound.reset(shell.keep);
        const size_t published = shell.finished.published.load(std::memory_order_acquire);
        for (size_t e = 0; e < published; ++e) {
            if (shell.finished.entries[e].position < set) {
                bound.offer(shell.finished.entries[e].total);
            }
        }
        if (shell.totals[set] * estimates.lower < bound.value()) {
            return set;
        }
        shell.totals[set] = SCORE_UNBOUNDED;
        at = estimates.rescored.load(std::memory_order_relaxed);
    }
    return -1;
}
