/*
 * Turns the command line into checked settings for a run, or into one message saying why it cannot
 * be taken. One table describes the options: parse_options builds getopt's lists from it, finds
 * the row of each option met and lets that row's function check and store the value, while
 * usage_text prints the same rows as help. Rules that join several options wait until the whole
 * line is read, since options come in any order. Then the filters are checked for contradiction
 * and the admitted sets worked out, and the checks on --pick and the sheet follow because they
 * need those sets.
 */
#include "screenpick/options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dither/adjust.h"
#include "dither/render.h"
#include "screen/palette.h"
#include "screen/palette_file.h"
#include "screenpick/nearest_name.h"
#include "screenpick/sheet.h"

namespace {

// Set by an option's reader when its value will not do; the parser stops at the first.
struct Refusal {
    std::string* error;
    // Returns false so that a reader can store its message and fail in one return statement. The
    // string belongs to the caller; role_index passes a throwaway one to try a value without
    // leaving a message.
    bool refuse(const std::string& message) const
    {
        *error = message;
        return false;
    }
};

// One rule for every number: decimal digits, a minus sign first only where the range goes
// below zero; no blank and no plus sign, as --gamma takes its number.
bool whole_number(const Refusal& r, const char* option, const char* text, int low, int high, int* value)
{
    const char* digits = text + (text[0] == '-' && low < 0 ? 1 : 0);
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(text, &end, 10);
    // strtol alone would skip leading blanks, accept a plus sign and read an empty text as 0; the
    // test of the first digit rules these out. The test of end catches trailing text, as in 5x,
    // and errno a number beyond the range of long. *value is left as it was on refusal.
    if (*digits < '0' || *digits > '9' || *end != '\0' || errno != 0 || number < low || number > high) {
        return r.refuse(std::string(option) + " takes a whole number from " + std::to_string(low) + " to " +
                        std::to_string(high) + ", not '" + text + "'");
    }
    *value = static_cast<int>(number);
    return true;
}

// Adds one bit per index to *mask, so 1,3 sets bits 1 and 3, which makes 10. Bits already there
// stay: --with 1 --with 3 asks for the same as --with 1,3, and an index given twice changes
// nothing.
bool index_list(const Refusal& r, const char* option, const char* text, uint16_t* mask)
{
    const std::string list = text;
    size_t start = 0;
    while (true) {
        const size_t comma = list.find(',', start);
        const std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // An empty item comes from an empty value, a doubled comma or a comma at either end, and
        // is refused here with the wording for the whole list.
        if (item.empty()) {
            return r.refuse(std::string(option) + " takes palette indices 0 to 15 separated by commas, not '" + list +
                            "'");
        }
        int index = 0;
        if (!whole_number(r, option, item.c_str(), 0, 15, &index)) {
            return false;
        }
        *mask = static_cast<uint16_t>(*mask | (1u << index));
        if (comma == std::string::npos) {
            return true;
        }
        start = comma + 1;
    }
}

// Indexed by Role, so the order must follow that enum's values. filters_agree lists its four
// filter fields in the same order, and the words double as the long names of the options, by which
// it finds what was given.
const char* const ROLE_NAME[4] = {"bck", "fore", "brd", "aux"};

// "brd 0 to 6, fore 1 to 7, bck 2 to 14, aux 3 to 15": lowest roles first, as they go up.
std::string role_ranges()
{
    std::string text;
    for (Role role : ASCENDING_ROLE) {
        const IndexRange range = role_range(role);
        text += std::string(text.empty() ? "" : ", ") + ROLE_NAME[role] + " " + std::to_string(range.low) + " to " +
                std::to_string(range.high);
    }
    return text;
}

// A role takes only the indices some set gives it; any other is refused now rather than
// after the photos are read, with the filter that does hold that colour wherever it fits.
bool role_index(const Refusal& r, Role role, const char* text, int* index)
{
    const IndexRange range = role_range(role);
    const std::string option = std::string("--") + ROLE_NAME[role];
    int value = 0;
    std::string ignored;
    if (!whole_number(Refusal{&ignored}, option.c_str(), text, range.low, range.high, &value)) {
        std::string message = option + " takes a palette index from " + std::to_string(range.low) + " to " +
                              std::to_string(range.high) + ", not '" + text + "': roles go up with the indices (" +
                              role_ranges() + ")";
        // The first try threw its message away because this one says more. --brd 9 fails 0 to 6
        // but passes 0 to 15, so the message points to --with 9; 16, or text that is no number,
        // fails again and gets no such hint.
        if (whole_number(Refusal{&ignored}, option.c_str(), text, 0, 15, &value)) {
            message += "; --with " + std::to_string(value) + " holds it in whichever role it can take";
        }
        return r.refuse(message);
    }
    *index = value;
    return true;
}

bool gravity_named(const Refusal& r, const char* name, PrepareGravity* gravity)
{
    static const struct {
        const char* name;
        PrepareGravity gravity;
    } names[] = {
        {"centre", PREPARE_CENTRE},         {"center", PREPARE_CENTRE},
        {"north", PREPARE_NORTH},           {"south", PREPARE_SOUTH},
        {"east", PREPARE_EAST},             {"west", PREPARE_WEST},
        {"north-east", PREPARE_NORTH_EAST}, {"north-west", PREPARE_NORTH_WEST},
        {"south-east", PREPARE_SOUTH_EAST}, {"south-west", PREPARE_SOUTH_WEST},
    };
    for (const auto& entry : names) {
        if (std::strcmp(entry.name, name) == 0) {
            *gravity = entry.gravity;
            return true;
        }
    }
    return r.refuse(std::string("--gravity takes centre, north, south, east, west, north-east, north-west, "
                                "south-east or south-west, not '") + name + "'");
}

bool fit_named(const Refusal& r, const char* name, PrepareFit* fit)
{
    if (std::strcmp(name, "cover") == 0) {
        *fit = PREPARE_COVER;
    } else if (std::strcmp(name, "contain") == 0) {
        *fit = PREPARE_CONTAIN;
    } else {
        return r.refuse(std::string("--fit takes cover or contain, not '") + name + "'");
    }
    return true;
}

bool parse_colour(const Refusal& r, const char* text, uint8_t rgb[3])
{
    const std::string given = text;
    const std::string digits = !given.empty() && given[0] == '#' ? given.substr(1) : given;
    // Exactly six hex digits must be left once a leading # is dropped. With that settled,
    // std::stoi below cannot throw and each pair stays within 0 to 255: FF8000 gives 255, 128 and
    // 0.
    if (digits.size() != 6 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return r.refuse("--background takes a colour as #RRGGBB, not '" + given + "'");
    }
    for (int c = 0; c < 3; ++c) {
        rgb[c] = static_cast<uint8_t>(std::stoi(digits.substr(2 * static_cast<size_t>(c), 2), nullptr, 16));
    }
    return true;
}

// A renderer by name, or best: every renderer tried, each at its defaults.
bool renderer_named(const Refusal& r, const char* name, Look* look)
{
    // Written on every call, so the last --dither wins: a renderer named after best turns best off
    // again. With best, render.renderer is not touched.
    look->best_renderer = std::strcmp(name, "best") == 0;
    if (look->best_renderer || renderer_from_name(name, &look->render.renderer)) {
        return true;
    }
    std::string names;
    std::vector<std::string> known;
    for (int i = 0; i < RENDERER_COUNT; ++i) {
        known.push_back(renderer_info(static_cast<Renderer>(i)).name);
    }
    known.push_back("best");
    for (size_t i = 0; i < known.size(); ++i) {
        names += std::string(i == 0 ? "" : i + 1 == known.size() ? " or " : ", ") + known[i];
    }
    return r.refuse("--dither takes " + names + ", not '" + name + "'" + did_you_mean(nearest_names(name, known)));
}

bool judge_named(const Refusal& r, const char* name, ScoreJudge* judge)
{
    if (std::strcmp(name, "eye") == 0) {
        *judge = SCORE_JUDGE_EYE;
    } else if (std::strcmp(name, "dither") == 0) {
        *judge = SCORE_JUDGE_DITHER;
    } else {
        return r.refuse(std::string("--judge takes eye or dither, not '") + name + "'" +
                        did_you_mean(nearest_names(name, {"eye", "dither"})));
    }
    return true;
}

bool scan_named(const Refusal& r, const char* name, RenderChoice* render)
{
    if (scan_from_name(name, &render->scan)) {
        return true;
    }
    return r.refuse(std::string("--scan takes serpentine or left-to-right, not '") + name + "'");
}

bool gamma_given(const Refusal& r, const char* text, Adjustments* adjust)
{
    int hundredths = 0;
    if (!gamma_from_text(text, &hundredths) || hundredths < GAMMA_MIN || hundredths > GAMMA_MAX) {
        return r.refuse(std::string("--gamma takes a number from 0.25 to 4 with at most two decimals, not '") + text +
                        "'");
    }
    adjust->gamma = hundredths;
    return true;
}

// The palette is read now, so that a file that is not one stops the run before any photo.
bool palette_given(const Refusal& r, const char* path, Look* look)
{
    const PaletteFileResult read = palette_file_load(path, &look->palette);
    if (read.status != PALETTE_FILE_OK) {
        return r.refuse(std::string("--palette takes a file of sixteen colours (GIMP, JASC or RRGGBB lines): '") + path +
                        "': " + palette_file_message(read));
    }
    // Kept besides the colours because plan_jobs has to know the file, so that no output of the
    // run replaces it.
    look->palette_file = path;
    return true;
}

// One option: how it is spelled, what it takes, what --help says of it and how its value
// goes into the options. A filter's words are kept for messages about the sets it leaves.
struct OptionRow {
    // Also the code getopt returns for the option. A row with 0 gets 256 plus its index, above any
    // letter, so the two kinds cannot collide.
    char short_name;          // 0 when there is none
    const char* long_name;
    const char* value;        // the value's name in --help, or null for a switch
    // usage_text prints a heading whenever this differs from the row before, so the rows of one
    // section have to stand together.
    const char* section;      // the heading it is listed under
    // Must not be empty: usage_text prints the option's name together with the first line of this
    // text.
    const char* help;         // its line in --help; "\n" continues it on the next
    // When set, parse_options also keeps the option's words. Such a row must take a value, since
    // the value's text is added to them.
    bool filter;
    // Checks the value and stores it in *o; on false the refusal's message is already set. The
    // value is null for a switch. The pointer itself is null for help and version, which
    // parse_options answers before it would call this.
    bool (*apply)(const Refusal& r, const char* value, Options* o);
};

// The maximum border, in screen pixels: a frame as wide as the picture itself.
constexpr int MAX_BORDER = 320;

// A row's place gives its code when it has no letter, and its index in the words kept for filters;
// both are worked out from the table, so rows can be added or moved without renumbering. The
// functions capture nothing, which is what lets them be stored as plain pointers. For plain
// numbers the last one given counts, while --with and --without add up.
const OptionRow OPTION_TABLE[] = {
    {'o', "output", "DIR", "Output",
     "into the folder DIR (one that exists, or ending in /);\n"
     "a NAME, for one photo: NAME.scr and NAME.screen.png",
     false, [](const Refusal&, const char* v, Options* o) { o->output = v; return true; }},
    {0, "scale", "N", "Output", "enlarge the preview N times, pixel for pixel (1 to 8; 1)", false,
     [](const Refusal& r, const char* v, Options* o) { return whole_number(r, "--scale", v, 1, 8, &o->settings.scale); }},
    {0, "border", "PIXELS", "Output", "frame the preview in its border colour, as the screen\nshows it (0 to 320 screen pixels; 0)",
     false,
     [](const Refusal& r, const char* v, Options* o) {
         return whole_number(r, "--border", v, 0, MAX_BORDER, &o->settings.border);
     }},
    {'f', "force", nullptr, "Output", "replace existing output files", false,
     [](const Refusal&, const char*, Options* o) { o->settings.replace = true; return true; }},
    {'n', "dry-run", nullptr, "Output", "rank and print, writing nothing but a --sheet", false,
     [](const Refusal&, const char*, Options* o) { o->settings.dry_run = true; return true; }},
    {'q', "quiet", nullptr, "Output", "no line or progress bar on success;\n--json still writes every record", false,
     [](const Refusal&, const char*, Options* o) { o->quiet = true; return true; }},
    {0, "json", nullptr, "Output", "one JSON object a photo instead of the line", false,
     [](const Refusal&, const char*, Options* o) { o->json = true; return true; }},
    {0, "sheet", "FILE", "Output", "also draw the sets listed, labelled, as one PNG\n(a contact sheet)", false,
     [](const Refusal&, const char* v, Options* o) { o->settings.sheet = v; return true; }},
    {0, "judge", "eye|dither", "Colour sets",
     "what ranks the sets: the screen as the eye sees it,\n"
     "blurred, against the picture (eye, the default), or\n"
     "the renderer's own error, as screenconv ranks (dither)",
     false, [](const Refusal& r, const char* v, Options* o) { return judge_named(r, v, &o->settings.judge); }},
    {0, "top", "N", "Colour sets", "list the N best sets, best first", false,
     [](const Refusal& r, const char* v, Options* o) { return whole_number(r, "--top", v, 1, PALETTE_SET_COUNT, &o->top); }},
    {0, "pick", "K", "Colour sets", "write the K-th best set instead of the best", false,
     [](const Refusal& r, const char* v, Options* o) {
         return whole_number(r, "--pick", v, 1, PALETTE_SET_COUNT, &o->settings.pick);
     }},
    {0, "with", "I,J,...", "Colour sets", "only sets holding all these palette indices (0 to 15)", true,
     [](const Refusal& r, const char* v, Options* o) { return index_list(r, "--with", v, &o->filter.with); }},
    {0, "without", "I,J,...", "Colour sets", "only sets holding none of them", true,
     [](const Refusal& r, const char* v, Options* o) { return index_list(r, "--without", v, &o->filter.without); }},
    {0, "brd", "I", "Colour sets", "only sets with palette index I as the border (0 to 6)", true,
     [](const Refusal& r, const char* v, Options* o) { return role_index(r, ROLE_BRD, v, &o->filter.brd); }},
    {0, "fore", "I", "Colour sets", "... as the foreground (1 to 7)", true,
     [](const Refusal& r, const char* v, Options* o) { return role_index(r, ROLE_FORE, v, &o->filter.fore); }},
    {0, "bck", "I", "Colour sets", "... as the background (2 to 14)", true,
     [](const Refusal& r, const char* v, Options* o) { return role_index(r, ROLE_BCK, v, &o->filter.bck); }},
    {0, "aux", "I", "Colour sets",
     "... as the auxiliary colour (3 to 15), since roles\n"
     "go up with the indices; --with takes any role",
     true, [](const Refusal& r, const char* v, Options* o) { return role_index(r, ROLE_AUX, v, &o->filter.aux); }},
    {0, "dither", "NAME", "Rendering",
     "floyd-steinberg (the default), jarvis, stucki,\n"
     "burkes, sierra, sierra-2, sierra-lite, atkinson,\n"
     "bayer-2, bayer-4, bayer-8, none (nearest colour)\n"
     "or best (every one at its defaults, by the eye)",
     false, [](const Refusal& r, const char* v, Options* o) { return renderer_named(r, v, &o->settings.look); }},
    {0, "strength", "PERCENT", "Rendering", "error carried, or pattern laid on (0 to 100; 100);\n0 is the nearest colour",
     false,
     [](const Refusal& r, const char* v, Options* o) {
         // Remembers that an option for a single renderer was given, so that parse_options can
         // refuse it beside --dither best wherever the two stand on the line. It points to a
         // string literal, which lives as long as the program; the later of --strength and --scan
         // is the one named.
         o->render_tuned = "--strength";
         return whole_number(r, "--strength", v, 0, RENDER_STRENGTH_MAX, &o->settings.look.render.strength);
     }},
    {0, "scan", "ORDER", "Rendering", "serpentine or left-to-right (serpentine)", false,
     [](const Refusal& r, const char* v, Options* o) {
         o->render_tuned = "--scan";
         return scan_named(r, v, &o->settings.look.render);
     }},
    {0, "palette", "FILE", "Rendering", "the display's sixteen colours from a GIMP, JASC\nor RRGGBB palette file",
     false, [](const Refusal& r, const char* v, Options* o) { return palette_given(r, v, &o->settings.look); }},
    {0, "brightness", "N", "Picture", "lighter or darker (-100 to 100; 0)", false,
     [](const Refusal& r, const char* v, Options* o) {
         return whole_number(r, "--brightness", v, ADJUST_MIN, ADJUST_MAX, &o->settings.look.adjust.brightness);
     }},
    {0, "contrast", "N", "Picture", "more or less contrast (-100 to 100; 0)", false,
     [](const Refusal& r, const char* v, Options* o) {
         return whole_number(r, "--contrast", v, ADJUST_MIN, ADJUST_MAX, &o->settings.look.adjust.contrast);
     }},
    {0, "saturation", "N", "Picture", "more or less colour, -100 is grey (-100 to 100; 0)", false,
     [](const Refusal& r, const char* v, Options* o) {
         return whole_number(r, "--saturation", v, ADJUST_MIN, ADJUST_MAX, &o->settings.look.adjust.saturation);
     }},
    {0, "gamma", "G", "Picture", "above 1 lightens the middle tones (0.25 to 4; 1)", false,
     [](const Refusal& r, const char* v, Options* o) { return gamma_given(r, v, &o->settings.look.adjust); }},
    {0, "fit", "cover|contain", "Framing", "fill the screen and crop (cover), or letterbox (contain)", false,
     [](const Refusal& r, const char* v, Options* o) { return fit_named(r, v, &o->settings.framing.fit); }},
    {0, "gravity", "WHERE", "Framing",
     "anchor: centre, north, south, east, west, north-east,\nnorth-west, south-east or south-west (centre)", false,
     [](const Refusal& r, const char* v, Options* o) { return gravity_named(r, v, &o->settings.framing.gravity); }},
    {0, "background", "COLOUR", "Framing", "behind letterbox and transparency: #RRGGBB (#000000)", false,
     [](const Refusal& r, const char* v, Options* o) { return parse_colour(r, v, o->settings.framing.background); }},
    {'j', "jobs", "N", "Running", "photos side by side (all processors)", false,
     [](const Refusal& r, const char* v, Options* o) { return whole_number(r, "-j", v, 1, 4096, &o->jobs); }},
    {'h', "help", nullptr, "Running", "this text", false, nullptr},
    {'V', "version", nullptr, "Running", "the version", false, nullptr},
};

// An index both wanted and left out leaves no set for a reason simpler than the screen's
// rules: says which two filters contradict each other. given holds each filter row's
// words, as typed.
bool filters_agree(const Options& options, const std::vector<std::string>& given, std::string* error)
{
    const SetFilter& filter = options.filter;
    const auto words = [&](const char* name) {
        // given runs parallel to OPTION_TABLE, so the row found by name gives the place of its
        // words. A filter that was not used has an empty string there.
        for (size_t i = 0; i < given.size(); ++i) {
            if (std::strcmp(OPTION_TABLE[i].long_name, name) == 0) {
                return given[i];
            }
        }
        return std::string();
    };
    const int roles[4] = {filter.bck, filter.fore, filter.brd, filter.aux};
    for (int index = 0; index < 16; ++index) {
        if ((filter.without >> index & 1) == 0) {
            continue;
        }
        // For --with 3,5 --without 5, bit 5 is set in both masks, so the message quotes both
        // filters and names index 5. An empty string here means no conflict so far, and --with is
        // looked at before the roles.
        std::string wanted = (filter.with >> index & 1) != 0 ? words("with") : "";
        for (int role = 0; role < 4 && wanted.empty(); ++role) {
            // A role that was not given has no words, so even a field equal to index cannot make a
            // conflict here.
            wanted = roles[role] == index ? words(ROLE_NAME[role]) : "";
        }
        if (!wanted.empty()) {
            *error = wanted + " and " + words("without") + " contradict each other: palette index " +
                     std::to_string(index) + " is both wanted and left out";
            return false;
        }
    }
    return true;
}

// A sheet of the sets listed, at the preview's scale and border, within its ceiling: said
// now rather than after the photo is read.
bool sheet_fits(const Options& options, std::string* error)
{
    const PickSettings& settings = options.settings;
    if (settings.sheet.empty()) {
        return true;
    }
    // With --top the sheet holds as many sets as are kept, but the filters may leave fewer: keep
    // 50 with 12 sets left gives 12 tiles. Without it a single tile is counted.
    const int count = settings.sheet_all ? std::min<int>(settings.keep, static_cast<int>(settings.sets.size())) : 1;
    // The border is added on both sides before scaling, so --border 10 --scale 2 makes tiles of
    // (320 + 20) * 2 = 680 by (200 + 20) * 2 = 440.
    const int tile_width = (320 + 2 * settings.border) * settings.scale;
    const int tile_height = (200 + 2 * settings.border) * settings.scale;
    const SheetLayout layout = sheet_layout(count, tile_width, tile_height);
    if (layout.width * layout.height <= SHEET_MAX_PIXELS) {
        return true;
    }
    *error = "--sheet " + settings.sheet + ": " + std::to_string(count) + (count == 1 ? " set" : " sets") +
             " would make a sheet of " + std::to_string(layout.width) + " x " + std::to_string(layout.height) +
             ", more than " + std::to_string(SHEET_MAX_PIXELS >> 20) + " megapixels (fewer with --top, or a "
             "smaller --scale)";
    return false;
}

// The column where the help of each option starts.
constexpr size_t HELP_COLUMN = 25;

}  // namespace

IndexRange role_range(Role role)
{
    // Starts the wrong way round, low at the top and high at the bottom, so that the first set
    // replaces both. The range is taken over the whole list, whatever filters are given, so an
    // index within it can still leave no set beside other filters.
    IndexRange range{15, 0};
    for (const PaletteSet& set : palette_sets()) {
        const int index = set.*ROLE_FIELD[role];
        range.low = std::min(range.low, index);
        range.high = std::max(range.high, index);
    }
    return range;
}

std::string usage_text()
{
    std::string text =
        "usage: screenpick [OPTIONS] PHOTO...\n"
        "\n"
        "Turns each photo into a four-colour screen: NAME.scr and its preview\n"
        "NAME.screen.png, beside the photo or in DIR, with the colour set that renders it\n"
        "best. A PHOTO of - is standard input, written as -o NAME or as DIR/stdin.scr;\n"
        "a folder stands for the photos directly in it.\n";
    const char* section = "";
    for (const OptionRow& row : OPTION_TABLE) {
        if (std::strcmp(section, row.section) != 0) {
            section = row.section;
            text += std::string("\n") + section + ":\n";
        }
        std::string names = row.short_name != 0 ? std::string("  -") + row.short_name + ", " : "      ";
        names += std::string("--") + row.long_name + (row.value != nullptr ? std::string(" ") + row.value : "");
        // At least two blanks part the names from the help. The names of -o, --output DIR take 18
        // columns and get 7 blanks, reaching column 25; those of --judge eye|dither take 24, too
        // many, so the help starts on the next line.
        names += names.size() < HELP_COLUMN - 1 ? std::string(HELP_COLUMN - names.size(), ' ') : "\n" + std::string(HELP_COLUMN, ' ');
        for (const char* line = row.help; *line != '\0';) {
            const char* end = std::strchr(line, '\n');
            const size_t length = end != nullptr ? static_cast<size_t>(end - line) : std::strlen(line);
            text += names + std::string(line, length) + "\n";
            // Only the first line carries the names; blanks take their place after it, so that
            // continued lines stay in the help column.
            names = std::string(HELP_COLUMN, ' ');
            line += length + (end != nullptr ? 1 : 0);
        }
    }
    return text + "\nExample: screenpick --top 5 -o out holiday.jpg\n";
}

OptionsOutcome parse_options(int argc, char** argv, Options* options, std::string* error)
{
    constexpr size_t ROWS = sizeof OPTION_TABLE / sizeof OPTION_TABLE[0];
    // getopt's own lists, made from the table: a long option's code is 256 + its row.
    std::vector<option> long_options;
    // The leading colon makes getopt return ':' for a missing value, apart from '?' for an unknown
    // option, so that the two get different messages.
    std::string short_options = ":";
    for (size_t i = 0; i < ROWS; ++i) {
        const OptionRow& row = OPTION_TABLE[i];
        const int code = row.short_name != 0 ? row.short_name : 256 + static_cast<int>(i);
        // The null flag makes getopt_long return the code instead of storing it. An option with
        // both spellings has its letter as code, so -o and --output reach the same row.
        long_options.push_back({row.long_name, row.value != nullptr ? required_argument : no_argument, nullptr, code});
        if (row.short_name != 0) {
            short_options += row.short_name;
            short_options += row.value != nullptr ? ":" : "";
        }
    }
    long_options.push_back({nullptr, 0, nullptr, 0});

    *options = Options{};
    const Refusal refusal{error};
    opterr = 0;
    optind = 0;  // from the start, even when called more than once
    // A long option's code is 256 + its row, a short one's its letter.
    const auto row_of = [&](int code) -> const OptionRow* {
        for (size_t i = 0; i < ROWS; ++i) {
            // The same rule that made the codes above. The codes getopt returns for errors, ':'
            // and '?', belong to no row, and neither does an optopt of 0, so they give null.
            if ((OPTION_TABLE[i].short_name != 0 ? OPTION_TABLE[i].short_name : 256 + static_cast<int>(i)) == code) {
                return &OPTION_TABLE[i];
            }
        }
        return nullptr;
    };
    std::vector<std::string> filter_given(ROWS);  // each filter's words, for a contradiction
    int choice = 0;
    while ((choice = getopt_long(argc, argv, short_options.c_str(), long_options.data(), nullptr)) != -1) {
        // Optopt names a bad short option; a bad long one is the word just passed.
        const std::string word = optind > 0 && optind <= argc ? argv[optind - 1] : "";
        const bool long_word = word.compare(0, 2, "--") == 0;
        // With -qx, optopt is 'x' and the message names -x rather than the whole word. A long
        // option is quoted as the word itself, even when its code is a letter, as for --output.
        const std::string given = !long_word && optopt > 0 && optopt < 256 ? std::string("-") + static_cast<char>(optopt)
                                                                          : word;
        const OptionRow* row = row_of(choice);
        if (choice == ':') {
            *error = "'" + given + "' needs a value";
            const OptionRow* wanting = row_of(optopt);
            if (wanting != nullptr && std::strcmp(wanting->long_name, "background") == 0) {
                *error += " (in the shell an unquoted # starts a comment: quote the colour, '#RRGGBB', or leave "
                          "out the #)";
            }
            return OPTIONS_REFUSED;
        }
        // For --json=1 getopt_long reports an error but puts the option's code in optopt, which
        // tells a switch given a value from an unknown name.
        if (row == nullptr && long_word && word.find('=') != std::string::npos && row_of(optopt) != nullptr) {
            *error = "--" + std::string(row_of(optopt)->long_name) + " takes no value, not '" +
                     word.substr(word.find('=') + 1) + "'";
            return OPTIONS_REFUSED;
        }
        if (row == nullptr) {
            *error = "unknown option '" + given + "'";
            if (long_word) {
                // A long option may be shortened while it names one option; one that starts
                // several is ambiguous, not unknown.
                const std::string typed = given.substr(0, given.find('='));
                std::vector<std::string> names;
                std::vector<std::string> starting;
                for (const OptionRow& known : OPTION_TABLE) {
                    names.push_back(std::string("--") + known.long_name);
                    if (names.back().compare(0, typed.size(), typed) == 0) {
                        starting.push_back(names.back());
                    }
                }
                // For --br both --brd and --brightness are offered. A single match would have been
                // accepted by getopt, so the other branch is left with words that start no option,
                // such as --dihter or, as case counts in this comparison, --JSON.
                if (starting.size() > 1) {
                    *error = "ambiguous option '" + given + "'" + did_you_mean(starting);
                } else {
                    *error += did_you_mean(nearest_names(typed, names));
                }
            }
            return OPTIONS_REFUSED;
        }
        // Ends the parse at once: options before it have been checked, those after it are not
        // read, and no photo is needed. Help and version have no apply, so both must return before
        // the call below.
        if (row->short_name == 'h') {
            return OPTIONS_HELP;
        }
        if (row->short_name == 'V') {
            return OPTIONS_VERSION;
        }
        if (!row->apply(refusal, optarg, options)) {
            return OPTIONS_REFUSED;
        }
        // The words use the long name in full even if it was shortened on the line. They go into
        // filter_words in the order given, for messages on the filters together, and into the
        // row's own place for filters_agree.
        if (row->filter) {
            const std::string words = "--" + std::string(row->long_name) + " " + optarg;
            options->filter_words += (options->filter_words.empty() ? "" : " ") + words;
            std::string& mine = filter_given[static_cast<size_t>(row - OPTION_TABLE)];
            mine += (mine.empty() ? "" : " ") + words;
        }
    }
    // By default getopt_long moves words that are not options behind the rest, so photos may stand
    // among the options. What is left from optind on is taken as photos, a lone - included.
    for (int i = optind; i < argc; ++i) {
        options->photos.push_back(argv[i]);
    }
    if (options->photos.empty()) {
        *error = "no photo given";
        return OPTIONS_REFUSED;
    }
    // Renderers are weighed against each other only by the eye: each renderer's own error
    // measures something different.
    if (options->settings.look.best_renderer && options->settings.judge != SCORE_JUDGE_EYE) {
        *error = "--dither best ranks the renderers by the eye judge; under --judge dither each renderer's error "
                 "is its own, not to be compared with another's";
        return OPTIONS_REFUSED;
    }
    // Like the test above, this waits for the end of the line, so that --scan before or after
    // --dither best is refused alike.
    if (options->settings.look.best_renderer && options->render_tuned != nullptr) {
        *error = std::string("--dither best tries every renderer at its defaults; ") + options->render_tuned +
                 " goes with one renderer named by --dither";
        return OPTIONS_REFUSED;
    }

    // Comes before the sets are worked out: a contradiction leaves none either, and would
    // otherwise get the longer message about the screen's rules.
    if (!filters_agree(*options, filter_given, error)) {
        return OPTIONS_REFUSED;
    }
    options->settings.sets = admitted_sets(options->filter);
    if (options->settings.sets.empty()) {
        *error = "no colour set the screen admits fits " + options->filter_words +
                 ": a set has four different palette indices, at least two of them below 8, and its roles "
                 "go up with them, brd < fore < bck < aux";
        return OPTIONS_REFUSED;
    }
    const int available = static_cast<int>(options->settings.sets.size());
    // --pick 20 may pass its own range, but when the filters leave 12 sets there is no twentieth,
    // so it is refused rather than lowered.
    if (options->settings.pick > available) {
        *error = "--pick " + std::to_string(options->settings.pick) + ": only " + std::to_string(available) +
                 " colour sets fit" + (options->filter_words.empty() ? "" : " " + options->filter_words);
        return OPTIONS_REFUSED;
    }
    // Enough sets must be kept for both the list and the pick: --top 3 --pick 7 keeps 7, or there
    // would be no seventh to write.
    options->settings.keep = std::max(options->top, options->settings.pick);
    options->settings.sheet_all = options->top > 0;
    // Comes last because it reads sets, keep and sheet_all, which are filled in just above.
    return sheet_fits(*options, error) ? OPTIONS_RUN : OPTIONS_REFUSED;
}
