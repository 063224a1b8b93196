// One photo through screenpick: framed, its colour sets ranked, the chosen one rendered
// and written as a screen file and a PNG preview.
#pragma once

#include <string>
#include <vector>

#include "dither/adjust.h"
#include "dither/render.h"
#include "screen/palette_file.h"
#include "screenpick/framing.h"
#include "search/screen_sets.h"

// How the screen is to look: the picture adjusted, then rendered with the display's colours.
struct Look {
    RenderChoice render;
    bool best_renderer = false;  // --dither best: every renderer at its defaults, render unused
    Adjustments adjust;
    DisplayPalette palette = target_display_palette();
    std::string palette_file;  // where the palette came from; empty for the built-in one
};

struct PickSettings {
    PrepareOptions framing;  // how a photo other than a screen-sized PPM is framed
    std::vector<int> sets;  // positions in palette_sets() the user lets through
    int keep = 1;           // how many of the best sets to rank (at least pick)
    int pick = 1;           // which of them to write, 1 for the best
    int scale = 1;          // the preview enlarged this many times, pixel for pixel
    int border = 0;         // screen pixels of border colour around the preview
    bool replace = false;   // existing outputs may be replaced
    bool dry_run = false;   // rank only: nothing is written
    int threads = 1;        // for the search of one picture
    ScoreJudge judge = SCORE_JUDGE_EYE;  // what ranks the sets
    Look look;
    std::string sheet;      // --sheet: the contact sheet to write too, or empty for none
    bool sheet_all = false; // the sheet draws every set ranked (--top), not only the one written
};

// One screen of a photo's ranking: a set as one renderer draws it, with the judge's total
// and the renderer's own.
struct PickedScreen {
    int position;         // in palette_sets()
    PaletteSet set;
    double total;         // the judge's, which ranks it
    Renderer renderer;    // that drew it
    double dither_total;  // the renderer's own error: the total itself under the dither judge
};

struct PictureResult {
    bool done = false;
    std::string reason;                 // why not, when not done
    std::vector<PickedScreen> ranking;  // best first, up to keep
};

// Works photo through ("-" for standard input) and writes screen and preview, both or
// neither, and with them the contact sheet if one is asked for (a dry run writes the sheet
// alone). The names are checked beforehand by the caller; an existing output is still
// never replaced without settings.replace.
PictureResult pick_picture(const std::string& photo, const std::string& screen, const std::string& preview,
                           const PickSettings& settings);
