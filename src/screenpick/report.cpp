/*
 * Turns a ranked picture into a line of text or a line of JSON. report_text and report_json read
 * the same PictureReport and share the helpers for colours, totals and the distance from the best,
 * so the two forms agree on their figures. File names pass through shown_text on the way to the
 * text form and through json_string on the way to JSON. Both index the ranking by the pick, so it
 * must not be empty and the pick must lie between 1 and its size. Failed and skipped photos have
 * no ranking and get short JSON objects of their own.
 */
#include "screenpick/report.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "raster/shown_text.h"
#include "screen/palette.h"

namespace {

// Stands in when a report carries no look, so such a report prints no extra choices and uses the
// built-in colours.
const Look DEFAULT_LOOK{};

std::string hex(const Look& look, int index)
{
    const uint8_t* rgb = look.palette.rgb[index];
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", rgb[0], rgb[1], rgb[2]);
    return text;
}

// A gamma in hundredths as a number: "1", "0.25", "2.5".
std::string gamma_text(int hundredths)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d.%02d", hundredths / 100, hundredths % 100);
    std::string number = text;
    // The point stops this loop, so zeros of the whole part survive: 1000 becomes "10.00", then
    // "10.", then "10". 250 becomes "2.50" and then "2.5".
    while (number.back() == '0') {
        number.pop_back();
    }
    if (number.back() == '.') {
        number.pop_back();
    }
    return number;
}

// The look's choices that differ from the defaults, for the end of the line; under
// --dither best the renderer that drew the set, whichever it is.
std::string look_text(const Look& look, Renderer drawn)
{
    const RenderChoice defaults{};
    std::string text;
    // Under --dither best the name is given even when it is the default renderer, since the choice
    // was made for this picture and the reader cannot know it.
    if (look.best_renderer || look.render.renderer != defaults.renderer) {
        text += std::string("  dither=") + renderer_info(drawn).name;
    }
    if (look.render.strength != defaults.strength) {
        text += "  strength=" + std::to_string(look.render.strength) + "%";
    }
    if (look.render.scan != defaults.scan) {
        text += std::string("  scan=") + scan_name(look.render.scan);
    }
    const struct {
        const char* name;
        int value;
    } adjustments[] = {{"brightness", look.adjust.brightness},
                       {"contrast", look.adjust.contrast},
                       {"saturation", look.adjust.saturation}};
    for (const auto& a : adjustments) {
        if (a.value != 0) {
            text += std::string("  ") + a.name + "=" + std::to_string(a.value);
        }
    }
    if (look.adjust.gamma != Adjustments{}.gamma) {
        text += "  gamma=" + gamma_text(look.adjust.gamma);
    }
    if (!look.palette_file.empty()) {
        text += "  palette=" + shown_text(look.palette_file);
    }
    return text;
}

// A total is a whole number (a sum of whole distances, and every double past 2^53 is
// whole), so "%.0f" writes it exactly.
std::string whole(double dist)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", dist);
    return text;
}

// The judge's total under its own name: "dist=N" as ever for the dither judge.
std::string figure_text(ScoreJudge judge, double total)
{
    return std::string(judge == SCORE_JUDGE_EYE ? "eye=" : "dist=") + whole(total);
}

// How far above the best, in percent; nothing to say when the best is a perfect 0.
bool above_best(double dist, double best, double* percent)
{
    // Division by a best of 0 is avoided here. Another total of 0 is then level with it, at 0
    // percent, and a larger one has no percentage, which false tells the caller. Otherwise 250
    // against a best of 200 gives 25.
    if (best <= 0.0) {
        *percent = 0.0;
        return dist <= 0.0;
    }
    *percent = (dist - best) / best * 100.0;
    return true;
}

std::string roles_text(const Look& look, const PaletteSet& set)
{
    const struct {
        const char* name;
        int index;
    } roles[] = {{"bck", set.bck}, {"fore", set.fore}, {"brd", set.brd}, {"aux", set.aux}};
    // Each role ends in two spaces, the last one too, so callers append the total without a
    // separator.
    std::string text;
    for (const auto& role : roles) {
        text += std::string(role.name) + "=" + std::to_string(role.index) + " " + hex(look, role.index) + "  ";
    }
    return text;
}

// Names are bytes; JSON wants UTF-8. Valid UTF-8 goes through, quotes, backslashes and
// control characters are escaped, and a byte that is not UTF-8 becomes U+FFFD.
std::string json_string(const std::string& text)
{
    std::string out = "\"";
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    for (size_t i = 0; i < size;) {
        const unsigned char c = bytes[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
            ++i;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else {
            // A lead byte says how many continuation bytes follow; overlong forms,
            // surrogates and values past U+10FFFF are not UTF-8.
            const int length = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : 0;
            // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for one, two
            // or three continuation bytes. With a length of 0 the value goes unused.
            uint32_t value = c & (0x3Fu >> length);
            // A sequence cut off by the end of the text is invalid, and this test also keeps the
            // loop below from reading past the end.
            bool valid = length > 0 && i + length < size;
            for (int k = 1; valid && k <= length; ++k) {
                valid = (bytes[i + k] & 0xC0) == 0x80;
                value = (value << 6) | (bytes[i + k] & 0x3Fu);
            }
            // Two-byte forms need no test here, because lead bytes C0 and C1 were already refused.
            // E0 80 80 would decode to 0, below 0x800, and is turned down as overlong.
            valid = valid && !(length == 2 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) &&
                    !(length == 3 && (value < 0x10000 || value > 0x10FFFF));
            if (valid) {
                out.append(text, i, static_cast<size_t>(length) + 1);
                i += static_cast<size_t>(length) + 1;
            } else {
                // Only the one byte is replaced and reading resumes at the next, so a bad lead
                // byte does not swallow what follows: E2 82 41 gives two U+FFFD and then "A".
                out += "\xEF\xBF\xBD";
                ++i;
            }
        }
    }
    return out + "\"";
}

}  // namespace

std::string report_text(const PictureReport& report)
{
    const Look& look = report.look != nullptr ? *report.look : DEFAULT_LOOK;
    // The pick counts from 1, and this lookup has no check of its own.
    const PickedScreen& written = report.ranking[report.picked - 1];
    std::string text = shown_text(report.photo) + " -> " + shown_text(report.screen) + "  " + roles_text(look, written.set) +
                       figure_text(report.judge, written.total) + look_text(look, written.renderer) + "\n";
    // The first line stands alone unless the list is wanted; then every ranked set follows, the
    // picked one included and starred.
    if (!report.list) {
        return text;
    }
    const double best = report.ranking.front().total;
    for (size_t i = 0; i < report.ranking.size(); ++i) {
        const PickedScreen& ranked = report.ranking[i];
        char rank[32];
        std::snprintf(rank, sizeof rank, "%5zu%c  ", i + 1, static_cast<int>(i) + 1 == report.picked ? '*' : ' ');
        text += rank + roles_text(look, ranked.set) + figure_text(report.judge, ranked.total) + "  " +
                above_best_text(ranked.total, best) +
                (look.best_renderer ? std::string("  dither=") + renderer_info(ranked.renderer).name : "") + "\n";
    }
    return text;
}

std::string report_json(const PictureReport& report)
{
    const Look& look = report.look != nullptr ? *report.look : DEFAULT_LOOK;
    std::string json = "{\"file\":" + json_string(report.photo) + ",\"screen\":" + json_string(report.screen) +
                       ",\"preview\":" + json_string(report.preview) +
                       ",\"picked\":" + std::to_string(report.picked) +
                       (report.judge == SCORE_JUDGE_EYE ? ",\"judge\":\"eye\"" : "") + ",\"sets\":[";
    const double best = report.ranking.front().total;
    // Without the list a single entry is written, but it keeps its true rank and its distance from
    // the overall best: pick 3 gives one set with rank 3.
    const size_t first = report.list ? 0 : static_cast<size_t>(report.picked - 1);
    const size_t last = report.list ? report.ranking.size() : first + 1;
    for (size_t i = first; i < last; ++i) {
        const PickedScreen& ranked = report.ranking[i];
        const PaletteSet& set = ranked.set;
        double percent = 0.0;
        // Stays null when the best total is 0 and this one is not, as no percentage exists then.
        char above[32] = "null";
        if (above_best(ranked.total, best, &percent)) {
            std::snprintf(above, sizeof above, "%.6f", percent);
        }
        json += (i == first ? "" : ",");
        const std::string drawn = look.best_renderer
                                      ? std::string(",\"dither\":\"") + renderer_info(ranked.renderer).name + "\""
                                      : "";
        // The eye total appears only under that judge. "dist" is the renderer's own error under
        // either judge, so its meaning does not change with the judge.
        const std::string eye = report.judge == SCORE_JUDGE_EYE ? ",\"eye\":" + whole(ranked.total) : "";
        json += "{\"rank\":" + std::to_string(i + 1) + drawn + ",\"bck\":" + std::to_string(set.bck) +
                ",\"fore\":" + std::to_string(set.fore) + ",\"brd\":" + std::to_string(set.brd) +
                ",\"aux\":" + std::to_string(set.aux) + eye + ",\"dist\":" + whole(ranked.dither_total) +
                ",\"above_best\":" + above + ",\"colours\":{\"bck\":\"" + hex(look, set.bck) + "\",\"fore\":\"" +
                hex(look, set.fore) + "\",\"brd\":\"" + hex(look, set.brd) + "\",\"aux\":\"" + hex(look, set.aux) + "\"}}";
    }
    // The look applies to the whole picture and is written once after the sets. Here the renderer
    // is "best" when each set has its own, which the entries above then name. Gamma goes out
    // unquoted, since gamma_text yields a plain JSON number such as 0.25.
    json += "],\"dither\":\"" + std::string(look.best_renderer ? "best" : renderer_info(look.render.renderer).name) +
            "\",\"strength\":" + std::to_string(look.render.strength) + ",\"scan\":\"" + scan_name(look.render.scan) +
            "\",\"adjust\":{\"brightness\":" + std::to_string(look.adjust.brightness) +
            ",\"contrast\":" + std::to_string(look.adjust.contrast) +
            ",\"saturation\":" + std::to_string(look.adjust.saturation) + ",\"gamma\":" + gamma_text(look.adjust.gamma) +
            "},\"palette\":" + (look.palette_file.empty() ? std::string("null") : json_string(look.palette_file));
    // The newline closes the record, so the output of many photos can be read one line at a time.
    return json + "}\n";
}

std::string total_text(double total)
{
    return whole(total);
}

std::string above_best_text(double total, double best)
{
    double percent = 0.0;
    if (!above_best(total, best, &percent)) {
        // Words take the place of a number here, where the JSON form has null.
        return "above a perfect 0";
    }
    char above[32];
    std::snprintf(above, sizeof above, "+%.3f%%", percent);
    return above;
}

std::string report_json_failure(const std::string& photo, const std::string& error)
{
    // Shares the "file" key with a full report; a reader tells the kinds apart by "error",
    // "skipped" or "sets".
    return "{\"file\":" + json_string(photo) + ",\"error\":" + json_string(error) + "}\n";
}

std::string report_json_skipped(const std::string& photo, const std::string& why)
{
    return "{\"file\":" + json_string(photo) + ",\"skipped\":" + json_string(why) + "}\n";
}

