// screenpick's set filter against the case table the web page's filter is tested with, so
// the two front ends admit the same sets for the same choices.
#include "search/screen_sets.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One case of the table: a flat JSON object of numbers and lists of numbers, plus a name.
struct Case {
    std::string text;

    std::string name() const
    {
        const size_t at = text.find("\"name\":");
        const size_t open = text.find('"', at + 7);
        return text.substr(open + 1, text.find('"', open + 1) - open - 1);
    }
    // The numbers after "key": one, or all of a list's.
    std::vector<int> numbers(const std::string& key) const
    {
        const size_t at = text.find("\"" + key + "\":");
        EXPECT_NE(at, std::string::npos) << key;
        size_t from = at + key.size() + 3;
        const bool list = text.find_first_not_of(' ', from) == text.find('[', from);
        const size_t end = list ? text.find(']', from) : text.find_first_of(",}", from);
        std::vector<int> values;
        std::istringstream in(text.substr(from, end - from));
        for (std::string word; std::getline(in, word, ',');) {
            const size_t digit = word.find_first_of("-0123456789");
            if (digit != std::string::npos) {
                values.push_back(std::atoi(word.c_str() + digit));
            }
        }
        return values;
    }
    int number(const std::string& key) const
    {
        const std::vector<int> values = numbers(key);
        return values.empty() ? 0 : values[0];
    }
};

std::vector<Case> read_cases()
{
    std::ifstream file(SET_FILTER_CASES);
    std::stringstream text;
    text << file.rdbuf();
    const std::string all = text.str();
    std::vector<Case> cases;
    for (size_t open = all.find('{'); open != std::string::npos; open = all.find('{', open + 1)) {
        cases.push_back({all.substr(open, all.find('}', open) - open + 1)});
    }
    return cases;
}

uint16_t bits(const std::vector<int>& indices)
{
    uint16_t mask = 0;
    for (int i : indices) {
        mask |= uint16_t(1u << i);
    }
    return mask;
}

TEST(SetFilter, AdmitsWhatTheSharedTableSays)
{
    const std::vector<Case> cases = read_cases();
    ASSERT_GE(cases.size(), 10u) << "the table at " << SET_FILTER_CASES;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name());
        SetFilter filter;
        filter.with = bits(c.numbers("required"));
        filter.without = bits(c.numbers("excluded"));
        filter.bck = c.number("bck");
        filter.fore = c.number("fore");
        filter.brd = c.number("brd");
        filter.aux = c.number("aux");
        const std::vector<int> admitted = admitted_sets(filter);
        EXPECT_EQ(int(admitted.size()), c.number("count"));
        EXPECT_EQ(admitted.empty() ? -1 : admitted.front(), c.number("first"));
        EXPECT_EQ(admitted.empty() ? -1 : admitted.back(), c.number("last"));
        EXPECT_EQ(std::accumulate(admitted.begin(), admitted.end(), 0), c.number("sum"));
    }
}

}  // namespace
