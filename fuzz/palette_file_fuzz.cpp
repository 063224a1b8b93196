// Feeds arbitrary bytes to the palette reader as screenpick and the page hand it a file.
//
// Beyond what the sanitizers watch: a refusal leaves the palette as it was and words itself
// in one line, and an accepted palette, written back as a hexadecimal list, reads back the
// same, so that the forms cannot disagree about what they hold.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "screen/palette_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DisplayPalette palette;
    std::memset(&palette, 0xA5, sizeof palette);
    const PaletteFileResult result = palette_file_parse(reinterpret_cast<const char*>(data), size, &palette);
    if (result.status != PALETTE_FILE_OK) {
        DisplayPalette untouched;
        std::memset(&untouched, 0xA5, sizeof untouched);
        const std::string message = palette_file_message(result);
        if (std::memcmp(&palette, &untouched, sizeof palette) != 0 || message.empty() ||
            message.find('\n') != std::string::npos) {
            std::abort();
        }
        return 0;
    }
    std::string hex;
    for (const auto& colour : palette.rgb) {
        char line[8];
        std::snprintf(line, sizeof line, "%02x%02x%02x\n", colour[0], colour[1], colour[2]);
        hex += line;
    }
    DisplayPalette again;
    if (palette_file_parse(hex.data(), hex.size(), &again).status != PALETTE_FILE_OK ||
        std::memcmp(&again, &palette, sizeof palette) != 0) {
        std::abort();
    }
    return 0;
}
