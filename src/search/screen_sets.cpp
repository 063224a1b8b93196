/*
 * Narrows the screen's palette sets to the ones a filter admits, scores them against a picture and
 * ranks the totals. Sets travel as positions in palette_sets(): admitted_sets produces them,
 * score_screen_sets turns each into colours for score_sets, and rank_screen_sets merges the totals
 * and maps the results back to whole sets. Nothing is kept between calls.
 */
#include "search/screen_sets.h"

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

}  // namespace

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
    // The extra element gives even a count of 0 something to allocate, and nothrow turns
    // exhaustion into a status.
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
    return score_sets(source, colours.get(), count, options, totals);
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
