#include "screenpick/ranking.h"

#include <algorithm>
#include <numeric>

#include "dither/score_sets.h"

bool filter_admits(const SetFilter& filter, const PaletteSet& set)
{
    const unsigned held = (1u << set.bck) | (1u << set.fore) | (1u << set.brd) | (1u << set.aux);
    return (held & filter.with) == filter.with && (held & filter.without) == 0 &&
           (filter.bck < 0 || filter.bck == set.bck) && (filter.fore < 0 || filter.fore == set.fore) &&
           (filter.brd < 0 || filter.brd == set.brd) && (filter.aux < 0 || filter.aux == set.aux);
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

// Every given set scored in full, then sorted: exact and simple, and slower than a
// ranking that prunes.
std::vector<RankedSet> rank_sets(const Raster* source, const std::vector<int>& sets, int keep)
{
    const auto& all = palette_sets();
    std::vector<SetColours> colours;
    for (int position : sets) {
        colours.push_back(set_colours(all[position]));
    }
    std::vector<double> totals(sets.size());
    if (!score_sets(source, colours.data(), static_cast<int>(colours.size()), false, score_path_fastest(),
                    totals.data())) {
        return {};
    }
    std::vector<size_t> order(sets.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return totals[a] < totals[b]; });
    order.resize(std::min(order.size(), static_cast<size_t>(std::max(keep, 0))));
    std::vector<RankedSet> ranked;
    for (size_t i : order) {
        ranked.push_back({all[sets[i]], totals[i]});
    }
    return ranked;
}
