#include "search/screen_sets.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

bool filter_admits(const SetFilter& filter, const PaletteSet& set)
{
    // One bit per palette index held, so roles that share an index share a bit. bck=2, fore=1,
    // brd=0, aux=3 gives 0b1111; a filter.with of 0b10001 then fails, since bit 4 is missing.
    const unsigned held = (1u << set.bck) | (1u << set.fore) | (1u << set.brd) | (1u << set.aux);
    return (held & filter.with) == filter.with && (held & filter.without) == 0 &&
           (filter.bck < 0 || filter.bck == set.bck) && (filter.fore < 0 || filter.fore == set.fore) &&
           (filter.brd < 0 || filter.brd == set.brd) && (filter.aux < 0 || filter.aux == set.aux);
}

std::vector<ScreenSet> screen_sets_of(const std::vector<RankedSet>& ranked, const std::vector<int>& positions)
{
    std::vector<ScreenSet> sets;
    sets.reserve(ranked.size());
    for (const RankedSet& entry : ranked) {
        // A ranked position counts within the list that was scored, so it takes a second lookup to
        // reach palette_sets(): with positions {5, 9}, a ranked 1 means set 9.
        const int position = positions[size_t(entry.position)];
        sets.push_back(ScreenSet{position, palette_sets()[size_t(position)], entry.total});
    }
    return sets;
}

// The caller's progress, counted in the sets it asked for while only the distinct ones are
// scored: each call of the scorer's moves it on in proportion, by ones, to count at the end.
struct SpreadProgress {
    const ScoreOptions* options;
    int distinct;
    int count;
    int told = 0;
};

void spread_progress(void* context, int distinct_done)
{
    auto* spread = static_cast<SpreadProgress*>(context);
    const int upto = static_cast<int>(int64_t{distinct_done} * spread->count / spread->distinct);
    while (spread->told < upto) {
        spread->options->progress(spread->options->progress_context, ++spread->told);
    }
}

}  // namespace

int distinct_set_colours(const SetColours* colours, int count, int* distinct_of, SetColours* distinct)
{
    // The sets in order of their colours, equal ones side by side, the earliest first.
    std::vector<int> order(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        order[size_t(i)] = i;
    }
    const auto less = [&](int a, int b) {
        const int by_colours = std::memcmp(colours[a].rgb, colours[b].rgb, sizeof colours[a].rgb);
        return by_colours != 0 ? by_colours < 0 : a < b;
    };
    std::sort(order.begin(), order.end(), less);
    // Each run of equal colours stands for its first set; then numbered in visiting order.
    std::vector<int> first(size_t(std::max(count, 0)));
    for (size_t k = 0; k < order.size(); ++k) {
        const bool same = k > 0 && std::memcmp(colours[order[k]].rgb, colours[order[k - 1]].rgb,
                                               sizeof colours[0].rgb) == 0;
        first[size_t(order[k])] = same ? first[size_t(order[k - 1])] : order[k];
    }
    int found = 0;
    for (int i = 0; i < count; ++i) {
        if (first[size_t(i)] == i) {
            distinct[found] = colours[i];
            distinct_of[i] = found++;
        } else {
            distinct_of[i] = distinct_of[first[size_t(i)]];
        }
    }
    return found;
}

SetColours set_colours(const PaletteSet& set, const DisplayPalette* palette)
{
    SetColours colours{};
    slot_colours(set, colours.rgb, palette != nullptr ? palette->rgb : TARGET_PALETTE);
    return colours;
}

std::vector<SetColours> screen_set_colours(const DisplayPalette* palette)
{
    std::vector<SetColours> colours;
    colours.reserve(PALETTE_SET_COUNT);
    for (const PaletteSet& set : palette_sets()) {
        colours.push_back(set_colours(set, palette));
    }
    return colours;
}

std::vector<int> admitted_sets(const SetFilter& filter)
{
    std::vector<int> positions;
    const auto& sets = palette_sets();
    for (int i = 0; i < PALETTE_SET_COUNT; ++i) {
        if (filter_admits(filter, sets[i])) {
            positions.push_back(i);
        }
    }
    return positions;
}

ScoreStatus score_screen_sets(const Raster* source, const int* positions, int count, const ScoreOptions& options,
                              double* totals)
{
    if (count < 0 || (count > 0 && positions == nullptr)) {
        return SCORE_BAD_ARGUMENT;
    }
    std::unique_ptr<SetColours[]> colours(new (std::nothrow) SetColours[size_t(count) + 1]);
    if (!colours) {
        return SCORE_OUT_OF_MEMORY;
    }
    for (int i = 0; i < count; ++i) {
        if (positions[i] < 0 || positions[i] >= PALETTE_SET_COUNT) {
            return SCORE_BAD_ARGUMENT;
        }
        colours[i] = set_colours(palette_sets()[size_t(positions[i])], options.palette);
    }
    // Sets whose colours are the same, slot for slot, render the same picture to the bit
    // (a palette of one grey sixteen times, or two alternating): each distinct one is
    // scored once, in visiting order, and its total is every copy's. A copy comes after its
    // first, so it neither beats it nor ranks before it, as when scored.
    std::unique_ptr<int[]> distinct_of(new (std::nothrow) int[size_t(count) + 1]);
    std::unique_ptr<SetColours[]> distinct(new (std::nothrow) SetColours[size_t(count) + 1]);
    std::unique_ptr<double[]> distinct_totals(new (std::nothrow) double[size_t(count) + 1]);
    if (!distinct_of || !distinct || !distinct_totals) {
        return SCORE_OUT_OF_MEMORY;
    }
    const int found = distinct_set_colours(colours.get(), count, distinct_of.get(), distinct.get());
    if (found == count) {
        return score_sets(source, colours.get(), count, options, totals);
    }
    ScoreOptions once = options;
    SpreadProgress spread{&options, found, count};
    if (options.progress != nullptr) {
        once.progress = spread_progress;
        once.progress_context = &spread;
    }
    const ScoreStatus status = score_sets(source, distinct.get(), found, once, distinct_totals.get());
    if (status == SCORE_OK) {
        for (int i = 0; i < count; ++i) {
            totals[i] = distinct_totals[size_t(distinct_of[i])];
        }
    }
    return status;
}

ScoreStatus rank_screen_sets(const Raster* source, const std::vector<int>& positions, const ScoreOptions& options,
                             ScreenRanking* ranking)
{
    if (ranking == nullptr || options.prior_count != 0) {
        return SCORE_BAD_ARGUMENT;
    }
    // Cleared before scoring, so that a failure from here on leaves no results of an earlier call
    // behind.
    ranking->improvements.clear();
    ranking->best.clear();
    const int count = static_cast<int>(positions.size());
    std::unique_ptr<double[]> totals(new (std::nothrow) double[size_t(count) + 1]);
    if (!totals) {
        return SCORE_OUT_OF_MEMORY;
    }
    const ScoreStatus status = score_screen_sets(source, positions.data(), count, options, totals.get());
    if (status != SCORE_OK) {
        return status;
    }
    ScoreRanking ranked;
    merge_scores(totals.get(), count, options.keep, &ranked);
    ranking->improvements = screen_sets_of(ranked.improvements, positions);
    ranking->best = screen_sets_of(ranked.best, positions);
    return SCORE_OK;
}
