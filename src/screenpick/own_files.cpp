#include "screenpick/own_files.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "screen/palette.h"
#include "screen/screen_file.h"
#include "screenpick/preview_mark.h"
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

}  // namespace

OwnFile own_file(const std::string& name)
{
    if (is_marked_preview(name)) {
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
