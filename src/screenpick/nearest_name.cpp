/*
 * Finds the known names a mistyped word may have meant and words them as a question for an error
 * message. nearest_names compares in lower case, first by a shared beginning and only then by edit
 * distance. did_you_mean joins the result into text that can be appended to a message, empty when
 * there is nothing to suggest.
 */
#include "screenpick/nearest_name.h"

#include <algorithm>
#include <cctype>

namespace {

std::string lower(const std::string& text)
{
    std::string out = text;
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// Edits from a to b, a swap of two neighbours counting as one (the optimal string
// alignment distance).
size_t edits(const std::string& a, const std::string& b)
{
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1, 0));
    for (size_t i = 0; i <= a.size(); ++i) {
        d[i][0] = i;
    }
    for (size_t j = 0; j <= b.size(); ++j) {
        d[0][j] = j;
    }
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

}  // namespace

std::vector<std::string> nearest_names(const std::string& given, const std::vector<std::string>& names)
{
    const std::string typed = lower(given);
    std::vector<std::string> found;
    // Every name begins with the empty string, so without this return they would all be suggested.
    if (typed.empty()) {
        return found;
    }
    for (const std::string& name : names) {
        if (lower(name).compare(0, typed.size(), typed) == 0) {
            found.push_back(name);
        }
    }
    if (!found.empty()) {
        return found;
    }
    // Serves as the first limit and then as the smallest distance so far. For --dihter, 8 / 3
    // allows 2 edits; --dither is 1 away by the swap, so it lowers the limit to 1 and drops names
    // found at 2.
    size_t best = std::max<size_t>(typed.size() / 3, 1);
    for (const std::string& name : names) {
        const size_t distance = edits(typed, lower(name));
        if (distance < best) {
            best = distance;
            found.clear();
        }
        if (distance == best) {
            found.push_back(name);
        }
    }
    return found;
}

std::string did_you_mean(const std::vector<std::string>& names)
{
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        text += (i == 0 ? "; did you mean " : i + 1 == names.size() ? " or " : ", ") + names[i];
    }
    return text.empty() ? text : text + "?";
}
