// Files screenpick itself wrote, met again among the photos of a later run: its previews
// and its screen files are outputs, never photos to convert or to keep.
#pragma once

#include <string>

enum OwnFile : int {
    NOT_OWN = 0,  // a photo, or anything else: tried as a photo
    OWN_PREVIEW,  // a preview screenpick made: NAME.screen.png carrying the mark, of a
                  // preview's size, beside its screen file NAME.scr; or a sheet of them
    OWN_SCREEN,   // a screen file: NAME.scr of 16002 bytes holding a set the screen admits
};

// Which of screenpick's outputs the file is, from its name and first bytes. Opened through
// the preparation's check, so never a device or a pipe.
OwnFile own_file(const std::string& name);

// The line a file left alone gets: "a preview screenpick made, left alone".
const char* own_file_words(OwnFile kind);
