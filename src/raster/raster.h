// The one picture type of the program, and the raster files it is read from and saved to.
//
// A raster file is a short line-oriented text header followed by raw samples:
//
//     P6\n            magic, alone on the first line ("P5" grey, "P6" RGB, "P7" four-byte)
//     # ...\n         any number of comment lines ("#" as the first character)
//     320 200\n       width and height
//     # ...\n         more comment lines
//     255\n           maximum value: always written as 255, never interpreted when read
//     <samples>       height rows of width pixels, top to bottom, no padding
//
// Callers name a raster file by its base name only; the extension of the kind is appended.
#pragma once

#include <cstdint>
#include <memory>

enum RasterKind : int32_t {
    RASTER_GREY = 4,     // one byte per pixel, "P5", ".pgm"
    RASTER_RGB = 17,     // red, green, blue bytes, "P6", ".ppm"
    RASTER_SAMPLE4 = 6,  // four bytes per pixel kept as they stand, "P7", ".pfm"
};

// What went wrong in this library, worded by raster_strerror.
enum RasterStatus : int {
    RASTER_OK = 0,
    RASTER_CANNOT_OPEN,     // no file of the base name opens
    RASTER_NO_MAGIC,        // files open, but none has its kind's magic alone on its first line
    RASTER_BAD_HEADER,      // no width and height, each 0 ... 4294967295, on the size line
    RASTER_TOO_LARGE,       // past RASTER_MAX_BYTES, or width 0 and past RASTER_MAX_EMPTY_ROWS rows
    RASTER_ENDS_EARLY,      // the file ends before its last sample
    RASTER_OUT_OF_MEMORY,
    RASTER_BAD_KIND,        // no raster, or one whose kind code is not a kind
    RASTER_NO_SUCH_FOLDER,  // the folder of the file to write does not exist
    RASTER_NO_PERMISSION,   // the file to write may not be created there
    RASTER_CANNOT_CREATE,   // the file to write cannot be created for another reason
    RASTER_CANNOT_WRITE,    // not every byte reached the file
    RASTER_CANNOT_REPLACE,  // the finished file cannot be renamed into place
};

// A short English reason for a status, such as "the file ends before its last sample".
const char* raster_strerror(RasterStatus status);

struct Raster {
    uint32_t width;
    uint32_t height;
    int32_t kind;
    // height + 1 entries: one separately allocated row each, then a null entry.
    uint8_t** rows;
};

// Bytes per pixel of a kind, or 0 for a code that is not a kind.
uint32_t raster_bytes_per_pixel(int32_t kind);

// Most memory one raster may take: its row array, and every row with the allocator's
// bookkeeping for it. Over a thousand times what a screen picture needs, and low enough
// that a size which could never be filled fails at once instead of after millions of
// allocations or a visit from the out-of-memory killer.
constexpr uint64_t RASTER_MAX_BYTES = uint64_t{1} << 28;

// What each row is counted to cost beyond its bytes: the smallest block the allocator
// hands out, which even a one-byte row occupies.
constexpr uint64_t RASTER_ROW_OVERHEAD = 32;

// A new raster with uninitialised rows, or null for an unknown kind, a size past
// RASTER_MAX_BYTES or one that cannot be allocated. Width 0 still gets a (one-byte) row
// per line.
Raster* raster_create(uint32_t width, uint32_t height, int32_t kind);

// Frees every row up to the null entry, the row array and the record. Null is ignored.
void raster_destroy(Raster* raster);

// A raster owned by a scope: destroyed when it goes.
struct RasterDestroyer {
    void operator()(Raster* raster) const { raster_destroy(raster); }
};
using RasterPtr = std::unique_ptr<Raster, RasterDestroyer>;

// Most rows a loaded picture of width 0 may have. Such rows hold no samples, so the file
// cannot vouch for them the way it vouches for rows that must be read from it.
constexpr uint32_t RASTER_MAX_EMPTY_ROWS = 65536;

// Loads base + ".pgm", ".ppm" or ".pfm", whichever is first to open with its own magic.
// Null, with the reason in *status when status is not null, when none does, the size line
// is unreadable, the picture is past RASTER_MAX_BYTES (or has width 0 and more than
// RASTER_MAX_EMPTY_ROWS rows), the file ends before its last sample, or memory runs out.
//
// Memory stays in proportion to the file: one that can be measured is found short before
// anything is allocated, and from one that cannot (a pipe) rows are made only as their
// samples arrive.
Raster* raster_load(const char* base, RasterStatus* status = nullptr);

// The file-name extension of a kind (".pgm", ".ppm", ".pfm"), or null for a code that is
// not a kind.
const char* raster_extension(int32_t kind);

// Writes the raster, in place, to base + the extension of its kind (creating or truncating
// it). Every failure is silent, and a failed write may leave a partial file behind: for
// the converter, which goes on whatever happens to its preview.
void raster_save(const Raster* raster, const char* base);

// Writes the raster to the file named path, as it stands (no extension is appended), by
// way of replace_file: the file appears complete or not at all, and on failure whatever
// path held before is kept. RASTER_BAD_KIND for a null raster or an unknown kind.
RasterStatus raster_write_replacing(const Raster* raster, const char* path);
