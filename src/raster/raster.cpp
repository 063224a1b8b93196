/*
 * Makes and frees rasters, decides which sizes are allowed, and answers what belongs to a kind or
 * a status. The kind lookups all go through one table, so a code missing from it comes back as 0
 * or null, and raster_size_allowed and raster_create refuse it. A raster owns its record, its row
 * array and each row as separate blocks. raster_create ends the row array with a null entry, and
 * raster_destroy stops at that entry without looking at the height.
 */
#include "raster/raster.h"
#include "raster/raster_header.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

// Every size below the ceiling fits a size_t, so the casts to it cannot cut anything off.
static_assert(RASTER_MAX_BYTES <= SIZE_MAX);

namespace {

// bytes_per_pixel must stay above 0 in each entry, because raster_bytes_per_pixel returns 0 to
// mean an unknown kind.
struct KindInfo {
    int32_t kind;
    uint32_t bytes_per_pixel;
    const char* magic;
    const char* extension;
};

// In the order raster_load looks for a file: grey first.
constexpr KindInfo KINDS[] = {
    {RASTER_GREY, 1, "P5", ".pgm"},
    {RASTER_RGB, 3, "P6", ".ppm"},
    {RASTER_SAMPLE4, 4, "P7", ".pfm"},
};

const KindInfo* kind_info(int32_t kind)
{
    for (const KindInfo& info : KINDS) {
        if (info.kind == kind) {
            return &info;
        }
    }
    return nullptr;
}

}  // namespace

uint32_t raster_bytes_per_pixel(int32_t kind)
{
    const KindInfo* info = kind_info(kind);
    return info == nullptr ? 0 : info->bytes_per_pixel;
}

const char* raster_magic(int32_t kind)
{
    const KindInfo* info = kind_info(kind);
    return info == nullptr ? nullptr : info->magic;
}

const char* raster_extension(int32_t kind)
{
    const KindInfo* info = kind_info(kind);
    return info == nullptr ? nullptr : info->extension;
}

bool raster_size_allowed(uint32_t width, uint32_t height, int32_t kind)
{
    const uint32_t bytes_per_pixel = raster_bytes_per_pixel(kind);
    if (bytes_per_pixel == 0) {
        return false;
    }
    // Sizes are worked out in 64 bits from 32-bit fields: a row is below 2^35 bytes and
    // the row array below 2^36, so neither can wrap, and their product is never formed.
    const uint64_t row_bytes = uint64_t{width} * bytes_per_pixel;
    // Width 0 counts as one byte because raster_create allocates one for such a row, which makes
    // 33 with the overhead.
    const uint64_t row_cost = (row_bytes == 0 ? 1 : row_bytes) + RASTER_ROW_OVERHEAD;
    const uint64_t array_bytes = (uint64_t{height} + 1) * sizeof(uint8_t*);
    // This has to come before the subtraction below, which is unsigned and would wrap to a huge
    // allowance.
    if (array_bytes > RASTER_MAX_BYTES) {
        return false;
    }
    // Height 0 is let through first, as it would divide by zero. For 320 x 200 RGB with 8-byte
    // pointers, row_cost is 960 + 32 = 992 and the array takes 1608 bytes, leaving 1342169 bytes
    // for each row, so it passes.
    return height == 0 || row_cost <= (RASTER_MAX_BYTES - array_bytes) / height;
}

Raster* raster_create(uint32_t width, uint32_t height, int32_t kind)
{
    // What is too big is refused before anything is asked for.
    if (!raster_size_allowed(width, height, kind)) {
        return nullptr;
    }
    const uint64_t row_bytes = uint64_t{width} * raster_bytes_per_pixel(kind);
    const uint64_t row_count = uint64_t{height} + 1;
    // malloc(0) may legitimately answer null, which would read as a failure.
    const uint64_t row_size = row_bytes == 0 ? 1 : row_bytes;

    auto* raster = static_cast<Raster*>(std::malloc(sizeof(Raster)));
    if (raster == nullptr) {
        return nullptr;
    }
    auto** rows = static_cast<uint8_t**>(std::malloc(static_cast<size_t>(row_count) * sizeof(uint8_t*)));
    if (rows == nullptr) {
        std::free(raster);
        return nullptr;
    }
    for (uint32_t y = 0; y < height; ++y) {
        rows[y] = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(row_size)));
        if (rows[y] == nullptr) {
            // Only rows 0 to y - 1 exist here and the later entries are uninitialised, so
            // raster_destroy, which looks for a null entry, cannot do this clean-up.
            for (uint32_t made = 0; made < y; ++made) {
                std::free(rows[made]);
            }
            std::free(rows);
            std::free(raster);
            return nullptr;
        }
    }
    rows[height] = nullptr;

    raster->width = width;
    raster->height = height;
    raster->kind = kind;
    raster->rows = rows;
    return raster;
}

void raster_destroy(Raster* raster)
{
    if (raster == nullptr) {
        return;
    }
    for (uint8_t** row = raster->rows; *row != nullptr; ++row) {
        std::free(*row);
    }
    std::free(raster->rows);
    std::free(raster);
}

const char* raster_strerror(RasterStatus status)
{
    switch (status) {
    case RASTER_OK: return "no error";
    case RASTER_CANNOT_OPEN: return "cannot open the file";
    case RASTER_NO_MAGIC: return "not a raster file: no P5, P6 or P7 line of its own at the start";
    case RASTER_BAD_HEADER: {
        // Static, so that the pointer returned stays valid after the call; the text is built once,
        // on first use.
        static const std::string text = "no width and height from 0 to " + std::to_string(UINT32_MAX) + " on the size line";
        return text.c_str();
    }
    case RASTER_TOO_LARGE: return "the picture is larger than a raster may be";
    case RASTER_ENDS_EARLY: return "the file ends before its last sample";
    case RASTER_OUT_OF_MEMORY: return "out of memory";
    case RASTER_BAD_KIND: return "not a raster of a known kind";
    case RASTER_NO_SUCH_FOLDER: return "no such folder";
    case RASTER_NO_PERMISSION: return "permission denied";
    case RASTER_CANNOT_CREATE: return "cannot create the file";
    case RASTER_CANNOT_WRITE: return "cannot write the whole file: the disk is full, or a size limit was met";
    case RASTER_CANNOT_REPLACE: return "cannot move the finished file into place";
    }
    // Reached only by a value that is none of the statuses above.
    return "unknown status";
}
