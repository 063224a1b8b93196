// The libvips loaders photos may reach, and the choice among them by each one's own look
// at the first bytes. Every other loader stays blocked, so nothing renders documents or
// follows links to other files.
#pragma once

#include <vips/vips.h>

#include "screenprep/photo_bytes.h"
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

// Starts libvips without loading any of its modules, as VIPS_INIT does otherwise: 0, or -1
// when libvips cannot start. Once, before anything else here.
int start_without_modules(const char* program);

// Blocks every libvips loader but the photo loaders. Once, after libvips starts.
void allow_only_photo_loaders();

// Loads the HEIF and AVIF loader when libvips keeps it in a module that
// start_without_modules left out; true when libvips can then read HEIF. Once suffices, from
// any thread; the photo loaders find it loaded by themselves when a photo could be one.
bool load_heif_loader();

// The loader that takes the source, whose bytes these are, or null for a format that is
// not a photo's.
const PhotoLoader* find_photo_loader(const PhotoBytes& bytes, VipsSource* source);
