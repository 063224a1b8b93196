// The libvips loaders photos may reach, and the choice among them by each one's own look
// at the first bytes. Every other loader stays blocked, so nothing renders documents or
// follows links to other files.
#pragma once

#include <vips/vips.h>

#include "screenprep/photo_costs.h"

struct PhotoLoader {
    const char* class_name;  // the libvips class that unblocks it (subclasses included)
    const char* nickname;    // its loader on a source
    int (*load)(VipsSource* source, VipsImage** out, ...);
    // libjpeg goes on after damage with a warning and a grey band; the others' warnings
    // are mostly about harmless oddities (libtiff's unknown tags), so they fail on errors.
    VipsFailOn fail_on;
    PhotoFormat format;
};

// Blocks every libvips loader but the photo loaders. Once, after libvips starts.
void allow_only_photo_loaders();

// The loader that takes the source, or null for a format that is not a photo's.
const PhotoLoader* find_photo_loader(VipsSource* source);
