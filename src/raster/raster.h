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
// The bytes are read from an open stream or from memory, or from a file found by its base
// name, the extension of the kind appended (raster_load, raster_save).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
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

// Longest header line kept, plus its terminating zero byte: a longer line continues as the
// next header line.
constexpr int RASTER_LINE_SIZE = 80;

// Reading and writing on streams and in memory.
//
// One reader serves every caller: the name-probing raster_load below, the page (bytes in
// memory) and any tool that has opened the file itself. It reads in two steps, so that a
// caller can look at the header before any sample is read or any row allocated:
//
//     RasterSource source = raster_source_stream(stream);    // or raster_source_memory(bytes, size)
//     RasterHeader header;
//     RasterStatus status = raster_read_header(&source, RASTER_RGB, &header);
//     if (status == RASTER_OK && header.width == 320 && header.height == 200 &&
//         std::strcmp(header.maximum, "255") == 0) {
//         Raster* picture = nullptr;
//         status = raster_read_samples(&source, header, &picture);   // ENDS_EARLY, OUT_OF_MEMORY
//     }
//
// or in one, raster_read. The stream is never closed here, and is read one byte at a time
// through the header, so a stream from fdopen on a descriptor of the caller's works as well
// as one from fopen. Memory is only read, never kept: the bytes may go once the call returns.

// Where a raster is read from; made by raster_source_stream or raster_source_memory, and
// advanced by the reads.
struct RasterSource {
    std::FILE* stream;     // null for bytes in memory
    const uint8_t* bytes;  // the bytes in memory, and how many, and how many are read
    size_t size;
    size_t offset;
};

RasterSource raster_source_stream(std::FILE* stream);
RasterSource raster_source_memory(const void* bytes, size_t size);

// Any of the three kinds, as the magic on the first line says, for raster_read_header.
constexpr int32_t RASTER_ANY_KIND = 0;

// What a raster file's header says.
struct RasterHeader {
    int32_t kind;
    uint32_t width;
    uint32_t height;
    // The maximum-value line as it stands, without its newline. The reader never
    // interprets it, but a caller may (a 16-bit picture says "65535").
    char maximum[RASTER_LINE_SIZE];
};

// Reads the header, up to the first sample. kind is the kind whose magic the first line
// must be, or RASTER_ANY_KIND for whichever of the three it is.
//   RASTER_NO_MAGIC    the first line is not that magic alone; nothing past it is read
//   RASTER_BAD_HEADER  no width and height, each 0 ... 4294967295, on the size line
//   RASTER_TOO_LARGE   past RASTER_MAX_BYTES, or width 0 and past RASTER_MAX_EMPTY_ROWS rows
RasterStatus raster_read_header(RasterSource* source, int32_t kind, RasterHeader* header);

// Reads the samples the header announced into a new raster for the caller (*raster stays
// null on failure): RASTER_ENDS_EARLY when the source ends before the last sample,
// RASTER_OUT_OF_MEMORY, RASTER_TOO_LARGE for a header raster_read_header would refuse.
// Bytes after the samples are left unread.
//
// Memory stays in proportion to the source: bytes in memory, or a stream that can be
// measured, are found short before anything is allocated, and from a stream that cannot
// (a pipe) rows are made only as their samples arrive.
RasterStatus raster_read_samples(RasterSource* source, const RasterHeader& header, Raster** raster);

// raster_read_header, then raster_read_samples.
RasterStatus raster_read(RasterSource* source, int32_t kind, Raster** raster);

// Writes the raster as a raster file: the header "P6\n320 200\n255\n" (its kind's magic,
// width, height, always 255) and every sample. RASTER_BAD_KIND for a null raster or an
// unknown kind, RASTER_CANNOT_WRITE when not every byte went in. The stream stays open.
RasterStatus raster_write(std::FILE* stream, const Raster* raster);

// How many bytes raster_write writes for the raster, or 0 for a null raster or an unknown kind.
uint64_t raster_file_size(const Raster* raster);

// raster_write into out[0 ... size), with the length written in *length.
// RASTER_CANNOT_WRITE, and nothing written, when size is less than raster_file_size.
RasterStatus raster_write_memory(const Raster* raster, void* out, size_t size, size_t* length);

// Files by name.

// Loads base + ".pgm", ".ppm" or ".pfm", whichever is first to open with its own magic,
// through raster_read. Null, with the reason in *status when status is not null, when none
// does (RASTER_CANNOT_OPEN when none opens, RASTER_NO_MAGIC when none has its magic), or
// when raster_read fails on the one that does.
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
