// Feeds arbitrary bytes to the photo preparation through memory, with libvips in process
// and the same allowed loaders and ceiling as screenprep, and to the photo header reader. Beyond what the sanitizers and
// libFuzzer's limits watch: a success must be a whole 320 x 200 RGB picture, and a failure
// must say why.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "raster/raster.h"
#include "screenprep/photo_header.h"
#include "screenprep/prepare.h"

// libdav1d, under libheif's AVIF decoder, keeps two small blocks for good when a damaged
// picture stops it, and libvips's thread pool keeps a block per worker thread that the
// check between inputs takes for lost; they are the libraries' own, not the preparation's,
// whose rasters are allocated outside GLib and still checked.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdav1d.so\nleak:libglib-2.0.so\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char*** argv)
{
    if (!prepare_start((*argv)[0])) {
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The input's length picks the fit and the anchor, so both ways of fitting are tried
    // on every format without spending bytes of the picture on options.
    PrepareOptions options;
    options.fit = size % 2 == 0 ? PREPARE_COVER : PREPARE_CONTAIN;
    options.gravity = static_cast<PrepareGravity>(size / 2 % 9);
    options.background[1] = 255;

    // The header reader screenpick's estimate reads every photo with, on the same bytes.
    PhotoBytes bytes;
    bytes.data = data;
    bytes.size = size;
    PhotoFormat format = PHOTO_JPEG;
    PhotoHeader header;
    if (read_photo_header(bytes, &format, &header) &&
        (header.width < 0 || header.height < 0 || header.width > UINT32_MAX || header.height > UINT32_MAX)) {
        std::abort();
    }

    const Prepared prepared = prepare_memory(data, size, options);
    if (prepared.picture == nullptr) {
        if (prepared.status == PREPARE_OK) {
            std::abort();
        }
        return 0;
    }
    const Raster* picture = prepared.picture;
    if (prepared.status != PREPARE_OK || picture->width != 320 || picture->height != 200 ||
        picture->kind != RASTER_RGB || picture->rows[200] != nullptr) {
        std::abort();
    }
    unsigned sum = 0;
    for (uint32_t y = 0; y < picture->height; ++y) {
        for (uint32_t x = 0; x < picture->width * 3; ++x) {
            sum += picture->rows[y][x];
        }
    }
    // Keeps the reads above, which would catch a row left unwritten, from being optimised away.
    if (sum == 0xFFFFFFFFu) {
        std::abort();
    }
    raster_destroy(prepared.picture);
    return 0;
}
