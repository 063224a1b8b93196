/*
 * One table drives both halves: it decides which libvips loaders stay enabled, and it is searched
 * in order for the first that recognises a source.
 */
#include "screenprep/photo_loaders.h"

namespace {

// JPEG alone fails on warnings, because libjpeg reports a file cut short as a warning and fills in
// the rest.
const PhotoLoader LOADERS[] = {
    {"VipsForeignLoadJpeg", "jpegload_source", vips_jpegload_source, VIPS_FAIL_ON_WARNING, PHOTO_JPEG},
    {"VipsForeignLoadPng", "pngload_source", vips_pngload_source, VIPS_FAIL_ON_ERROR, PHOTO_PNG},
    {"VipsForeignLoadWebp", "webpload_source", vips_webpload_source, VIPS_FAIL_ON_ERROR, PHOTO_WEBP},
    {"VipsForeignLoadNsgif", "gifload_source", vips_gifload_source, VIPS_FAIL_ON_ERROR, PHOTO_GIF},
    {"VipsForeignLoadTiff", "tiffload_source", vips_tiffload_source, VIPS_FAIL_ON_ERROR, PHOTO_TIFF},
    {"VipsForeignLoadHeif", "heifload_source", vips_heifload_source, VIPS_FAIL_ON_ERROR, PHOTO_HEIF},
    {"VipsForeignLoadPpm", "ppmload_source", vips_ppmload_source, VIPS_FAIL_ON_ERROR, PHOTO_NETPBM},
};

}  // namespace

void allow_only_photo_loaders()
{
    vips_block_untrusted_set(TRUE);
    // Blocking a class blocks its subclasses too, so this must come before the loop; afterwards it
    // would block the listed loaders again.
    vips_operation_block_set("VipsForeignLoad", TRUE);
    for (const PhotoLoader& loader : LOADERS) {
        vips_operation_block_set(loader.class_name, FALSE);
    }
}

const PhotoLoader* find_photo_loader(VipsSource* source)
{
    const PhotoLoader* found = nullptr;
    for (const PhotoLoader& candidate : LOADERS) {
        // A libvips built without a format lacks that nickname, and the entry is passed over.
        if (vips_type_find("VipsOperation", candidate.nickname) != 0 &&
            vips_foreign_is_a_source(candidate.nickname, source)) {
            found = &candidate;
            break;
        }
    }
    // Failed probes can leave messages in libvips's error buffer, which would otherwise mix with a
    // later error's text.
    vips_error_clear();
    return found;
}
