// A photo's outputs, the screen file and its preview, written both or neither: each is
// finished beside its final name first, and only then are they moved into place, the first
// put back as it was should the second fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct OutputFile {
    const std::string& name;
    const uint8_t* bytes;
    size_t size;
};

// Writes the files; an empty string when all are in place, else the reason, with nothing
// changed: "cannot write out/holiday.scr: no such folder", or "holiday.scr already exists
// (--force replaces it)" for a name taken since it was checked. Without replace an
// existing file, or a link even to nothing, is never replaced, however late it appeared.
std::string write_outputs(const OutputFile* files, size_t count, bool replace);
