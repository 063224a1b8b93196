/*
 * Composes the contact sheet in memory: the layout is sized first, then the background is filled,
 * then each tile's preview, text lines and swatches are painted over it. The size and the
 * positions come from separate functions built on the same constants, so a change to the spacing
 * must keep them in step. Nothing is kept between calls, and the finished raster belongs to the
 * caller.
 */
#include "screenpick/sheet.h"

#include <algorithm>
#include <cstring>

#include "screenpick/sheet_font.h"

namespace {

// Does no clipping, unlike draw_text, so the rectangle must lie wholly inside the picture.
void fill(Raster* picture, int left, int top, int width, int height, const uint8_t colour[3])
{
    for (int y = top; y < top + height; ++y) {
        uint8_t* row = picture->rows[y];
        for (int x = left; x < left + width; ++x) {
            std::memcpy(row + 3 * static_cast<size_t>(x), colour, 3);
        }
    }
}

// Text centred over a span starting at left.
void centred_text(Raster* picture, int left, int span, int y, const std::string& text, const uint8_t colour[3])
{
    // Text wider than the span gives a negative offset and sticks out on both sides.
    draw_text(picture, left + (span - text_width(text, SHEET_TEXT_SIZE)) / 2, y, text, SHEET_TEXT_SIZE, colour);
}

}  // namespace

SheetLayout sheet_layout(int count, int tile_width, int tile_height)
{
    SheetLayout layout;
    layout.columns = std::min(count, SHEET_COLUMNS);
    // Rounds up, so a part-filled last row counts: 5 tiles give (5 + 3) / 4 = 2 rows.
    layout.rows = (count + SHEET_COLUMNS - 1) / SHEET_COLUMNS;
    layout.width = SHEET_MARGIN + static_cast<uint64_t>(layout.columns) * (uint64_t(tile_width) + SHEET_MARGIN);
    layout.height = SHEET_MARGIN + static_cast<uint64_t>(layout.rows) *
                                       (uint64_t(tile_height) + SHEET_LABEL_HEIGHT + SHEET_MARGIN);
    return layout;
}

void sheet_tile_origin(const SheetLayout&, int tile_width, int tile_height, int i, int* x, int* y)
{
    *x = SHEET_MARGIN + (i % SHEET_COLUMNS) * (tile_width + SHEET_MARGIN);
    *y = SHEET_MARGIN + (i / SHEET_COLUMNS) * (tile_height + SHEET_LABEL_HEIGHT + SHEET_MARGIN);
}

// The four swatches and three gaps span the preview: at 320 pixels each is (320 - 24) / 4 = 74
// wide, starting 0, 82, 164 and 246 from x.
void sheet_swatch_box(int x, int y, int tile_width, int tile_height, int r, int* left, int* top, int* width)
{
    *width = (tile_width - 3 * SHEET_SWATCH_GAP) / 4;
    *left = x + r * (*width + SHEET_SWATCH_GAP);
    *top = y + tile_height + 8 + SHEET_LINE_HEIGHT + 6 + SHEET_LINE_HEIGHT + 8;
}

const uint8_t* sheet_ink_on(const uint8_t colour[3])
{
    // Static, so the returned pointer stays valid after the call.
    static const uint8_t black[3] = {0, 0, 0};
    static const uint8_t white[3] = {0xFF, 0xFF, 0xFF};
    // The weights add up to 1000, which keeps the sum in integers: a grey of 128 gets black ink,
    // 127 white.
    return 299 * colour[0] + 587 * colour[1] + 114 * colour[2] >= 128 * 1000 ? black : white;
}

RasterPtr draw_sheet(const std::vector<SheetTile>& tiles, const DisplayPalette& palette)
{
    if (tiles.empty()) {
        return nullptr;
    }
    // The first tile sets the size for all; the row copies below rely on every preview matching
    // it.
    const int tile_width = static_cast<int>(tiles[0].preview->width);
    const int tile_height = static_cast<int>(tiles[0].preview->height);
    const SheetLayout layout = sheet_layout(static_cast<int>(tiles.size()), tile_width, tile_height);
    // Checked in 64 bits before the casts below narrow the sides. With 320 x 200 previews, 160
    // tiles (1360 x 12336) still fit.
    if (layout.width * layout.height > SHEET_MAX_PIXELS) {
        return nullptr;
    }
    RasterPtr sheet(raster_create(static_cast<uint32_t>(layout.width), static_cast<uint32_t>(layout.height), RASTER_RGB));
    if (sheet == nullptr) {
        return nullptr;
    }
    fill(sheet.get(), 0, 0, static_cast<int>(layout.width), static_cast<int>(layout.height), SHEET_BACKGROUND);
    for (size_t i = 0; i < tiles.size(); ++i) {
        const SheetTile& tile = tiles[i];
        int x = 0;
        int y = 0;
        sheet_tile_origin(layout, tile_width, tile_height, static_cast<int>(i), &x, &y);
        for (int row = 0; row < tile_height; ++row) {
            std::memcpy(sheet->rows[y + row] + 3 * static_cast<size_t>(x), tile.preview->rows[row],
                        3 * static_cast<size_t>(tile_width));
        }
        draw_text(sheet.get(), x, y + tile_height + 8, tile.lines[0], SHEET_TEXT_SIZE, SHEET_INK);
        draw_text(sheet.get(), x, y + tile_height + 8 + SHEET_LINE_HEIGHT + 6, tile.lines[1], SHEET_TEXT_SIZE,
                  SHEET_INK);
        const int indices[4] = {tile.set.bck, tile.set.fore, tile.set.brd, tile.set.aux};
        for (int r = 0; r < 4; ++r) {
            int left = 0;
            int top = 0;
            int width = 0;
            sheet_swatch_box(x, y, tile_width, tile_height, r, &left, &top, &width);
            const uint8_t* colour = palette.rgb[indices[r]];
            fill(sheet.get(), left, top, width, SHEET_SWATCH_HEIGHT, colour);
            // Centres the index vertically too: (24 - 14) / 2 = 5 pixels below the swatch's top.
            centred_text(sheet.get(), left, width, top + (SHEET_SWATCH_HEIGHT - SHEET_LINE_HEIGHT) / 2,
                         std::to_string(indices[r]), sheet_ink_on(colour));
            centred_text(sheet.get(), left, width, top + SHEET_SWATCH_HEIGHT + 4, SHEET_ROLE_NAMES[r], SHEET_INK);
        }
    }
    return sheet;
}
