// The contact sheet: the sets a run lists, drawn side by side as one picture for people
// who would rather look than read a table of indices. Each tile is the set's preview as
// screenpick writes it; under it, two lines (rank and figures) and the four colours as
// swatches, each with its palette index, above the names of their roles.
//
//   +--------------------------------------------------------------+
//   |  [preview 1]        [preview 2]        ...  (up to 4 a row)   |
//   |  1*  +0.000%        2   +0.822%                               |
//   |  dist 2072...       dist 2089...                              |
//   |  [10][ 7][ 0][14]   [10][ 3][ 0][15]                          |
//   |  bck fore brd aux   bck fore brd aux                          |
//   +--------------------------------------------------------------+
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "raster/raster.h"
#include "screen/palette.h"
#include "screen/palette_file.h"

constexpr int SHEET_COLUMNS = 4;       // tiles a row, at most
constexpr int SHEET_MARGIN = 16;       // pixels around and between the tiles
constexpr int SHEET_TEXT_SIZE = 2;     // each pixel of a glyph drawn as 2 x 2
constexpr int SHEET_LINE_HEIGHT = 14;  // a line of text, GLYPH_HEIGHT times SHEET_TEXT_SIZE
constexpr int SHEET_SWATCH_HEIGHT = 24;
constexpr int SHEET_SWATCH_GAP = 8;
// Below each preview: a gap, two lines, a gap, the swatches, a gap and the roles' names.
constexpr int SHEET_LABEL_HEIGHT = 8 + SHEET_LINE_HEIGHT + 6 + SHEET_LINE_HEIGHT + 8 + SHEET_SWATCH_HEIGHT + 4 +
                                   SHEET_LINE_HEIGHT;
constexpr uint64_t SHEET_MAX_PIXELS = uint64_t{16} << 20;  // a sheet of at most 16 megapixels (48 MiB)

constexpr uint8_t SHEET_BACKGROUND[3] = {0x20, 0x20, 0x20};
constexpr uint8_t SHEET_INK[3] = {0xE0, 0xE0, 0xE0};

struct SheetLayout {
    int columns = 0;
    int rows = 0;
    uint64_t width = 0;
    uint64_t height = 0;
};

// The sheet's size for count tiles of tile_width x tile_height each (a preview).
SheetLayout sheet_layout(int count, int tile_width, int tile_height);

// Where tile i's preview lies: its top-left corner.
void sheet_tile_origin(const SheetLayout& layout, int tile_width, int tile_height, int i, int* x, int* y);

struct SheetTile {
    const Raster* preview = nullptr;  // RGB, every tile the same size
    PaletteSet set{};
    std::string lines[2];  // such as "1*  +0.822%" and "dist 20895068418181644"
};

// The swatches' order and the names under them: bck, fore, brd and aux, as in the lines.
constexpr const char* SHEET_ROLE_NAMES[4] = {"bck", "fore", "brd", "aux"};

// Where swatch r of a tile whose preview is at (x, y) lies, and how wide it is.
void sheet_swatch_box(int x, int y, int tile_width, int tile_height, int r, int* left, int* top, int* width);

// Ink that stands out on a colour: black on light colours, white on dark ones.
const uint8_t* sheet_ink_on(const uint8_t colour[3]);

// The sheet as an RGB raster, or null when it cannot be made (too large, out of memory).
RasterPtr draw_sheet(const std::vector<SheetTile>& tiles, const DisplayPalette& palette);
