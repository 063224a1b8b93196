#include "screenpick/own_files.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "screen/palette.h"
#include "screen/screen_file.h"
#include "screenpick/jobs.h"
#include "screenpick/preview_mark.h"
#include "screenpick/sheet.h"
#include "screenprep/photo_bytes.h"
#include "screenprep/photo_file.h"

namespace {

bool ends_with(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Every screen file screenpick writes ends in .scr and is exactly a screen file's size,
// its colour bytes naming a set the screen admits. A photo could pass the size and the
// bytes (a JPEG's first two are FF D8, a valid pair); it would not be named so.
bool is_screen_file(const std::string& name)
{
    if (!ends_with(name, ".scr")) {
        return false;
    }
    int descriptor = -1;
    struct stat opened {};
    if (open_photo_file(name.c_str(), &descriptor, &opened) != PREPARE_OK) {
        return false;
    }
    uint8_t colours[2] = {};
    const bool read = opened.st_size == static_cast<off_t>(SCREEN_FILE_SIZE) &&
                      pread(descriptor, colours, sizeof colours, 0) == static_cast<ssize_t>(sizeof colours);
    close(descriptor);
    std::vector<uint8_t> bytes(SCREEN_FILE_SIZE, 0);
    bytes[0] = colours[0];
    bytes[1] = colours[1];
    PaletteSet set{};
    RasterPtr index(raster_create(SCREEN_WIDTH, SCREEN_HEIGHT, RASTER_GREY));
    if (!read || index == nullptr || unpack_screen(bytes.data(), bytes.size(), &set, index.get()) != SCREEN_OK) {
        return false;
    }
    const auto& sets = palette_sets();
    return std::any_of(sets.begin(), sets.end(), [&](const PaletteSet& s) {
        return s.bck == set.bck && s.fore == set.fore && s.brd == set.brd && s.aux == set.aux;
    });
}

// Whether a preview of width x height pixels is 320 x 200 screen pixels framed by a border
// of b on every side, each pixel a block of s x s: (320 + 2b) s by (200 + 2b) s.
bool is_preview_size(uint64_t width, uint64_t height)
{
    if (width <= height || (width - height) % 120 != 0) {
        return false;
    }
    const uint64_t scale = (width - height) / 120;
    return width % scale == 0 && width / scale >= SCREEN_WIDTH && (width / scale - SCREEN_WIDTH) % 2 == 0 &&
           height == (SCREEN_HEIGHT + (width / scale - SCREEN_WIDTH)) * scale;
}

// Whether a sheet of width x height pixels is tiles of a preview's size laid out as sheets
// are: up to SHEET_COLUMNS a row, a label under each, margins around and between.
bool is_sheet_size(uint64_t width, uint64_t height)
{
    const uint64_t margin = SHEET_MARGIN;
    const uint64_t label = SHEET_LABEL_HEIGHT;
    // No sheet is written past its ceiling, which also bounds the search below.
    if (width <= margin || height <= margin || width * height > SHEET_MAX_PIXELS) {
        return false;
    }
    for (uint64_t columns = 1; columns <= SHEET_COLUMNS; ++columns) {
        for (uint64_t rows = 1; rows * (label + margin) < height - margin; ++rows) {
            // More than one row only when the first is full.
            if ((rows > 1 && columns != SHEET_COLUMNS) || (width - margin) % columns != 0 ||
                (height - margin) % rows != 0) {
                continue;
            }
            const uint64_t tile_width = (width - margin) / columns;
            const uint64_t tile_height = (height - margin) / rows;
            if (tile_width > margin && tile_height > label + margin &&
                is_preview_size(tile_width - margin, tile_height - label - margin)) {
                return true;
            }
        }
    }
    return false;
}

// An earlier run's preview is NAME.screen.png carrying the mark, of a preview's size, with
// its screen file NAME.scr beside it: the two are written together. A sheet carries the
// mark too, with a sheet's size. Any PNG can carry the mark, so a photo that carries it
// and is neither of these is a photo.
bool is_preview(const std::string& name)
{
    int descriptor = -1;
    if (open_photo_file(name.c_str(), &descriptor) != PREPARE_OK) {
        return false;
    }
    uint8_t head[64];
    const ssize_t got = pread(descriptor, head, sizeof head, 0);
    close(descriptor);
    if (got <= 0 || !has_preview_mark(head, static_cast<size_t>(got))) {
        return false;
    }
    // The header chunk's width and height follow the signature, its length and its name.
    const uint32_t width = big_endian32(head + 16);
    const uint32_t height = big_endian32(head + 20);
    if (is_sheet_size(width, height)) {
        return true;
    }
    return ends_with(name, PREVIEW_SUFFIX) && is_preview_size(width, height) &&
           is_screen_file(name.substr(0, name.size() - std::strlen(PREVIEW_SUFFIX)) + ".scr");
}

}  // namespace

OwnFile own_file(const std::string& name)
{
    if (is_preview(name)) {
        return OWN_PREVIEW;
    }
    return is_screen_file(name) ? OWN_SCREEN : NOT_OWN;
}

const char* own_file_words(OwnFile kind)
{
    switch (kind) {
    case NOT_OWN: return "a photo";
    case OWN_PREVIEW: return "a preview screenpick made, left alone";
    case OWN_SCREEN: return "a screen file; screendecode turns it into a picture";
    }
    return "a photo";
}
