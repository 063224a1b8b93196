#include "screenprep/photo_loaders.h"

#include <gmodule.h>

#include <mutex>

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

// True once libvips has started with no modules, so that the HEIF module is ours to load.
bool modules_left_out = false;

// Every HEIF and AVIF file has an ISO media "ftyp" box at byte 4, which libvips's own look
// at a HEIF file asks for first.
bool could_be_heif(const PhotoBytes& bytes)
{
    const std::string head = head_of(bytes, 8);
    return head.size() == 8 && head.compare(4, 4, "ftyp") == 0;
}

}  // namespace

int start_without_modules(const char* program)
{
    // libvips loads every module it finds as it starts, PDF, OpenSlide, JPEG XL, HEIF and
    // ImageMagick with the 23 libraries they need, which costs a small photo about as much
    // as its whole search under an ordered pattern. The photo loaders need HEIF's alone,
    // loaded the first time a photo could be one. libvips looks for its modules below the
    // install prefix VIPSHOME names when it is set, and below a file there is no folder.
    // Only for the start, and only when the user has not set VIPSHOME: theirs is kept.
    const bool own_prefix = g_getenv("VIPSHOME") == nullptr;
    if (own_prefix) {
        g_setenv("VIPSHOME", "/dev/null", TRUE);
    }
    const int started = VIPS_INIT(program);
    if (own_prefix) {
        g_unsetenv("VIPSHOME");
        modules_left_out = started == 0;
    }
    return started;
}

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

bool load_heif_loader()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (!modules_left_out || vips_type_find("VipsOperation", "heifload_source") != 0) {
            return;
        }
        char* path = g_strdup_printf("%s/vips-modules-%d.%d/vips-heif.%s", SCREENCONV_VIPS_LIBDIR, vips_version(0),
                                     vips_version(1), G_MODULE_SUFFIX);
        // The module makes itself resident as it registers its classes, which come
        // unblocked: the loader is allowed, as the other photo loaders are.
        g_module_open(path, G_MODULE_BIND_LAZY);
        g_free(path);
    });
    return vips_type_find("VipsOperation", "heifload_source") != 0;
}

const PhotoLoader* find_photo_loader(const PhotoBytes& bytes, VipsSource* source)
{
    if (could_be_heif(bytes)) {
        load_heif_loader();
    }
    const PhotoLoader* found = nullptr;
    for (const PhotoLoader& candidate : LOADERS) {
        if (vips_type_find("VipsOperation", candidate.nickname) != 0 &&
            vips_foreign_is_a_source(candidate.nickname, source)) {
            found = &candidate;
            break;
        }
    }
    vips_error_clear();
    return found;
}
