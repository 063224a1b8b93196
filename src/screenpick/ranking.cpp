#include "screenpick/ranking.h"

namespace {

bool filter_admits(const SetFilter& filter, const PaletteSet& set)
{
    const unsigned held = (1u << set.bck) | (1u << set.fore) | (1u << set.brd) | (1u << set.aux);
    return (held & filter.with) == filter.with && (held & filter.without) == 0 &&
           (filter.bck < 0 || filter.bck == set.bck) && (filter.fore < 0 || filter.fore == set.fore) &&
           (filter.brd < 0 || filter.brd == set.brd) && (filter.aux < 0 || filter.aux == set.aux);
}

}  // namespace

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

ScoreStatus rank_picture(const Raster* source, const std::vector<int>& sets, int keep, int threads,
                         std::vector<PickedSet>* best)
{
    const auto& all = palette_sets();
    std::vector<SetColours> colours;
    for (int position : sets) {
        SetColours set_colours{};
        slot_colours(all[position], set_colours.rgb);
        colours.push_back(set_colours);
    }
    ScoreOptions options;
    options.keep = keep;
    options.threads = threads;
    ScoreRanking ranking;
    const ScoreStatus status = rank_sets(source, colours.data(), static_cast<int>(colours.size()), options, &ranking);
    best->clear();
    if (status == SCORE_OK) {
        for (const RankedSet& ranked : ranking.best) {
            best->push_back({all[sets[ranked.position]], ranked.total});
        }
    }
    return status;
}
