// The display's sixteen colours read from a palette file, in any of the three forms painting
// programs and palette sites share:
//
//     GIMP Palette        a GIMP palette (.gpl): this first line, then "Name:" and
//     Name: screen        "Columns:" lines, "#" comments and blank lines anywhere, and one
//     #                   colour a line, red, green and blue 0 ... 255, then perhaps a name
//       0   0   0 black
//
//     JASC-PAL            a JASC palette (.pal): this line, the version 0100, the number of
//     0100                colours, then that many lines of red, green and blue
//     16
//     0 0 0
//
//     000000              a list of hexadecimal colours (.hex): one RRGGBB a line, with or
//     ffffff              without a leading "#"
//
// The form is told by the first line, never by the file's name. Lines may end in CR LF,
// blank lines may follow the colours, and a UTF-8 byte order mark at the start is skipped.
// Exactly sixteen colours make a display palette: index 0 is the first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum PaletteFileStatus : int {
    PALETTE_FILE_OK = 0,
    PALETTE_FILE_CANNOT_OPEN,      // cannot be opened, for a reason none below names
    PALETTE_FILE_NOT_FOUND,        // no such file or folder
    PALETTE_FILE_NO_PERMISSION,
    PALETTE_FILE_IS_FOLDER,
    PALETTE_FILE_NOT_A_FILE,       // a device, named pipe or socket
    PALETTE_FILE_CANNOT_READ,      // opened, but reading failed
    PALETTE_FILE_TOO_LARGE,        // past PALETTE_FILE_MAX_BYTES: no palette is that long
    PALETTE_FILE_EMPTY,
    PALETTE_FILE_BAD_RGB_LINE,     // a GIMP or JASC colour line that is not three values 0 ... 255
    PALETTE_FILE_BAD_HEX_LINE,     // a line of a hexadecimal list that is not RRGGBB
    PALETTE_FILE_BAD_JASC_VERSION, // the second line of a JASC palette is not 0100
    PALETTE_FILE_BAD_JASC_COUNT,   // the third line of a JASC palette is not a count of colours
    PALETTE_FILE_JASC_SHORT,       // a JASC palette ends before the colours its count promises
    PALETTE_FILE_JASC_EXTRA,       // text after the colours a JASC palette's count promises
    PALETTE_FILE_WRONG_COUNT,      // a well-formed palette of other than sixteen colours
};

// What was wrong, as a phrase such as "expected a colour as RRGGBB (six hexadecimal digits)".
const char* palette_file_strerror(PaletteFileStatus status);

constexpr size_t PALETTE_FILE_MAX_BYTES = 65536;
constexpr int DISPLAY_COLOURS = 16;

struct DisplayPalette {
    uint8_t rgb[DISPLAY_COLOURS][3];
};

struct PaletteFileResult {
    PaletteFileStatus status;
    int line;     // the line at fault, from 1; 0 when no one line is
    int colours;  // with PALETTE_FILE_WRONG_COUNT: how many the file holds
};

// Reads a palette from memory. On anything but PALETTE_FILE_OK the palette is untouched.
PaletteFileResult palette_file_parse(const char* bytes, size_t size, DisplayPalette* palette);

// Reads a palette file by name, refusing anything but a plain file. The name is opened
// without blocking and the open file is what is checked, so a name that is, or becomes,
// a named pipe or a device is refused at once instead of waiting for a writer.
PaletteFileResult palette_file_load(const char* path, DisplayPalette* palette);

// One line for the user: "line 3: expected ...", or "holds 15 colours; a display palette has
// exactly 16".
std::string palette_file_message(const PaletteFileResult& result);

// The built-in palette (TARGET_PALETTE) as a DisplayPalette.
DisplayPalette target_display_palette();
