// The search engine: many four-colour sets scored over one picture, the totals
// dither_to_palette would return for each, found without rendering; and from those totals
// the sets that beat all before them and the N best.
//
// Every set is dithered exactly as dither_to_palette does it (serpentine Floyd-Steinberg in
// linear light, nearest of four entries with ties to the lower one, the total summed as a
// double in processing order), so each complete total is bit for bit the same. The speed
// comes from four things that change no result:
//
// - Sets run side by side, one per vector lane. Every distance and error is an exact
//   integer (or sixteenth), so the order of the arithmetic inside a pixel does not matter;
//   only the running total is rounded, and each lane adds its pixels in the same order as
//   the plain ditherer.
// - Pruning. A running total never shrinks. Once it reaches the N-th smallest complete
//   total among sets before it in visiting order, N sets already rank ahead of it (an
//   earlier set wins a tie), so it cannot be among the N best, and it cannot beat every set
//   before it either. It stops there. Any N complete earlier totals give such a bound, not
//   only the N smallest of all, which is what lets threads and separate callers share
//   bounds and stay exact.
// - Estimates. While deciding which sets to stop, the totals are kept as float estimates
//   with a proven margin (a set stops once even the least its total can be reaches the
//   most that N earlier totals can be); the few sets that run to the end are then scored
//   once more with exact totals. Every total handed back is exact.
// - Threads. Sets are handed out in visiting order to whichever thread has a free lane, and
//   every complete total is offered to every set after it still running. Which sets get cut
//   short depends on timing; which sets win, and by how much, does not.
//
// A run's answer is read from the per-set results with merge_scores: a set cut short has
// +infinity, and neither beat every set before it nor ranks among the N best.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "dither/render.h"
#include "raster/raster.h"
#include "screen/palette_file.h"

struct EyePicture;  // score_eye.h

// The four colours of one set in palette-raster order (entry 0 first), red, green, blue.
struct SetColours {
    uint8_t rgb[4][3];
};

enum ScoreStatus : int {
    SCORE_OK = 0,
    SCORE_BAD_ARGUMENT,      // not an RGB picture, a negative count, a missing array
    SCORE_PATH_UNAVAILABLE,  // the chosen path does not run on this processor
    SCORE_OUT_OF_MEMORY,     // the working memory could not be had; nothing was scored
    SCORE_CANCELLED,         // the cancel flag was raised; the totals are incomplete
};

// A short English reason for a status, such as "out of memory".
const char* score_strerror(ScoreStatus status);

// Ways of running the scorer. Each gives the same totals; tests hold them to it.
enum ScorePath : int {
    SCORE_PATH_PORTABLE = 0,  // plain C++, any processor
    SCORE_PATH_AVX2 = 1,      // 256-bit lanes with fused multiply-add, chosen at run time
};

// Whether this build and this processor can run the path.
bool score_path_runs(ScorePath path);

// The fastest path this processor runs.
ScorePath score_path_fastest();

// How many threads this process may usefully run: the processors its affinity mask
// allows where the system tells, else what the standard library reports, and 1 where
// there are no threads (WebAssembly without shared memory).
int score_threads_available();

constexpr int SCORE_MAX_THREADS = 256;

// What a set's total measures. Either way smaller is better and ties go to the earlier set.
enum ScoreJudge : int {
    // The renderer's own error: each error-corrected pixel's weighted squared distance to
    // the colour it gets, summed (dither_to_palette, render_to_palette). screenconv's.
    SCORE_JUDGE_DITHER = 0,
    // How far the rendered screen looks from the picture, both blurred as the eye blurs
    // them: eye_total (dither/eye_judge.h) of the set's rendering (score_eye.h).
    SCORE_JUDGE_EYE = 1,
};

struct ScoreOptions {
    // How many of the best sets the caller wants: a set stops once N complete totals before
    // it are at or below its running total. 0 (or less) scores every set to the end.
    int keep = 1;
    // Complete, exact totals of sets that come before every set of this call in visiting
    // order (another slice's finite results, say); they only tighten the bound. Entries
    // of +infinity are ignored.
    const double* prior_totals = nullptr;
    int prior_count = 0;
    ScorePath path = score_path_fastest();
    // Threads to score with, the calling one included; 1 ... SCORE_MAX_THREADS.
    int threads = 1;
    // Called after each set finishes or stops, with the number of sets of this call done so
    // far (1 ... count, rising by one each call). Calls come from the scoring threads, one
    // at a time. The exact second scoring of the sets that ran to the end (a few per cent
    // of the work) follows the last call.
    void (*progress)(void* context, int sets_done) = nullptr;
    void* progress_context = nullptr;
    // Read between rows; once true, scoring ends soon with SCORE_CANCELLED.
    const std::atomic<bool>* cancel = nullptr;
    // How every set is rendered and scored: the default is dither_to_palette's rendering;
    // any other gives render_to_palette's totals (score_rendered.h).
    RenderChoice render = {};
    // The display's sixteen colours that the screen's sets are taken from (screen_sets.h,
    // render_set.h); null for the built-in TARGET_PALETTE.
    const DisplayPalette* palette = nullptr;
    // What the totals measure; the renderer's own error unless a front end asks for the eye.
    ScoreJudge judge = SCORE_JUDGE_DITHER;
    // Under the eye judge: where the picture's side is kept from call to call (score_eye.h),
    // or null for each call to work it out for itself. The totals are the same either way.
    EyePicture* eye_picture = nullptr;
};

// Scores sets[0 ... count), a contiguous run or any list in visiting order, over source (an
// RGB picture) and writes one result per set to totals: exactly what dither_to_palette
// (or render_to_palette, for options.render) returns for that set, or +infinity for a set cut short, which neither beats every set
// before it (prior ones included) nor ranks among the options.keep best of them.
//
// Memory is taken at the start of the call (and a list of the sets that ran to the end
// before their second scoring), never per set or pixel. On anything but SCORE_OK the
// totals are not to be used.
ScoreStatus score_sets(const Raster* source, const SetColours* sets, int count, const ScoreOptions& options,
                       double* totals);

// One set of an answer: its position in the sets scored (0 for the first) and its total.
struct RankedSet {
    int position;
    double total;
};

struct ScoreRanking {
    // The first set, and each set whose total is below every total before it, in visiting
    // order: the converter's progress lines.
    std::vector<RankedSet> improvements;
    // The keep smallest totals, smallest first; of equal totals the earlier set first.
    std::vector<RankedSet> best;
};

// The answer from per-set results in visiting order, as score_sets gives them for the
// whole run (several calls' results may be put end to end, each call's prior totals taken
// from sets before it). keep must not exceed the keep they were scored with (0 or less
// there: any); 0 or less here ranks every complete set. The same results give the same
// answer, whatever the threads or slices.
void merge_scores(const double* totals, int count, int keep, ScoreRanking* ranking);

// score_sets followed by merge_scores with options.keep, through a working array of its
// own.
ScoreStatus rank_sets(const Raster* source, const SetColours* sets, int count, const ScoreOptions& options,
                      ScoreRanking* ranking);
