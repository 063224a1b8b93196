/*
 * Checks the table of four-colour sets that palette_sets yields, and the 4 x 1 raster that
 * load_palette_raster fills from one set. The first test compares the whole table with a
 * brute-force enumeration; the second pins a few positions, so the order of the table counts as
 * much as its contents. The third carries one set through to palette bytes, where the slot order
 * differs from the ascending role order of the sets.
 */
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "screen/palette.h"

namespace {

std::tuple<int, int, int, int> roles(const PaletteSet& set)
{
    return {set.brd, set.fore, set.bck, set.aux};
}

TEST(PaletteSets, VisitsEveryAdmissibleSetOnceInAscendingRoles)
{
    const auto& sets = palette_sets();
    std::set<std::tuple<int, int, int, int>> seen;
    for (const PaletteSet& set : sets) {
        EXPECT_LT(set.brd, set.fore);
        EXPECT_LT(set.fore, set.bck);
        EXPECT_LT(set.bck, set.aux);
        EXPECT_LT(set.aux, 16);
        EXPECT_GE(set.brd, 0);
        EXPECT_LT(set.fore, 8) << "foreground and border come from the first eight colours";
        seen.insert(roles(set));
    }
    EXPECT_EQ(seen.size(), 1302u);

    // Every 4-subset of 0..15 with at least two members below 8 is there.
    int admissible = 0;
    // With a < b < c < d, b < 8 alone means that two members lie below 8: 70 sets with four such
    // members, 448 with three and 784 with two make 1302.
    for (int a = 0; a < 16; ++a)
        for (int b = a + 1; b < 16; ++b)
            for (int c = b + 1; c < 16; ++c)
                for (int d = c + 1; d < 16; ++d)
                    if (b < 8) {
                        ++admissible;
                        EXPECT_TRUE(seen.count({a, b, c, d})) << a << b << c << d;
                    }
    EXPECT_EQ(admissible, 1302);
}

TEST(PaletteSets, PassesStartAndEndWhereExpected)
{
    using Roles = std::tuple<int, int, int, int>;
    const auto& sets = palette_sets();
    const struct {
        int position;
        Roles expected;  // brd, fore, bck, aux
    } cases[] = {
        {0, {0, 1, 2, 3}},       {1, {0, 1, 2, 4}},     {69, {4, 5, 6, 7}},   // all below 8
        {70, {0, 1, 2, 8}},      {517, {5, 6, 7, 15}},                        // aux from 8 up
        {518, {0, 1, 8, 9}},     {1301, {6, 7, 14, 15}},                      // bck and aux from 8 up
    };
    for (const auto& c : cases) {
        EXPECT_EQ(roles(sets[c.position]), c.expected) << "position " << c.position;
    }
}

TEST(PaletteRaster, HoldsTheSetsColoursInSlotOrder)
{
    const RasterPtr palette(raster_create(4, 1, RASTER_RGB));
    ASSERT_NE(palette, nullptr);
    // The four indexes differ, and brd comes before fore in the slots, so two swapped slots would
    // show.
    const PaletteSet set{.bck = 10, .fore = 3, .brd = 0, .aux = 15};
    load_palette_raster(palette.get(), set);
    const int expected[4] = {10, 0, 3, 15};  // bck, brd, fore, aux
    for (int slot = 0; slot < 4; ++slot) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(palette->rows[0][3 * slot + c], TARGET_PALETTE[expected[slot]][c]) << "slot " << slot;
        }
    }
}

}  // namespace
