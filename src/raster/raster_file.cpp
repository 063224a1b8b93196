#include "raster/raster.h"
#include "raster/raster_header.h"
#include "raster/replace_file.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct KindFile {
    int32_t kind;
    const char* magic;
    const char* extension;
};

// The order is the order in which raster_load looks for a file: grey first.
constexpr KindFile KIND_FILES[] = {
    {RASTER_GREY, "P5", ".pgm"},
    {RASTER_RGB, "P6", ".ppm"},
    {RASTER_SAMPLE4, "P7", ".pfm"},
};

const KindFile* kind_file(int32_t kind)
{
    for (const KindFile& file : KIND_FILES) {
        if (file.kind == kind) {
            return &file;
        }
    }
    return nullptr;
}

// What measuring a stream says about the bytes left in it.
enum class Holding { ENOUGH, TOO_FEW, UNKNOWN };

// Whether the stream holds `needed` bytes from here on, found out by measuring it, so that
// a header declaring a huge picture fails before anything is allocated for it. A stream
// that cannot be measured (a pipe) is UNKNOWN.
Holding holds(std::FILE* stream, uint64_t needed)
{
    const long here = std::ftell(stream);
    if (here < 0 || std::fseek(stream, 0, SEEK_END) != 0) {
        return Holding::UNKNOWN;
    }
    const long end = std::ftell(stream);
    // ftell counted a pushed-back character as unread, so seeking back re-reads it.
    if (std::fseek(stream, here, SEEK_SET) != 0) {
        return Holding::TOO_FEW;
    }
    if (end < 0) {
        return Holding::UNKNOWN;
    }
    return end >= here && static_cast<uint64_t>(end - here) >= needed ? Holding::ENOUGH : Holding::TOO_FEW;
}

// Reads the samples of a raster of known size from a stream that holds them all.
RasterStatus read_rows(std::FILE* stream, uint32_t width, uint32_t height, int32_t kind, Raster** result)
{
    Raster* raster = raster_create(width, height, kind);
    if (raster == nullptr) {
        return RASTER_OUT_OF_MEMORY;
    }
    const size_t row_bytes = size_t{width} * raster_bytes_per_pixel(kind);
    for (uint32_t y = 0; y < height; ++y) {
        // The file was measured, but may have shrunk since.
        if (std::fread(raster->rows[y], 1, row_bytes, stream) != row_bytes) {
            raster_destroy(raster);
            return RASTER_ENDS_EARLY;
        }
    }
    *result = raster;
    return RASTER_OK;
}

// Allocations for a stream that cannot be measured start this small and double as the
// bytes arrive.
constexpr size_t FIRST_GROWTH = 65536;

// One row of row_bytes from a stream that cannot vouch for it: the row grows as its bytes
// arrive. Null with *status set when the stream ends first or memory runs out.
uint8_t* read_row_as_it_comes(std::FILE* stream, size_t row_bytes, RasterStatus* status)
{
    // malloc(0) may legitimately answer null, which would read as a failure.
    size_t size = row_bytes == 0 ? 1 : std::min(row_bytes, FIRST_GROWTH);
    auto* row = static_cast<uint8_t*>(std::malloc(size));
    size_t have = 0;
    while (row != nullptr && have < row_bytes) {
        if (have == size) {
            size = std::min(2 * size, row_bytes);
            auto* grown = static_cast<uint8_t*>(std::realloc(row, size));
            if (grown == nullptr) {
                break;
            }
            row = grown;
        }
        const size_t got = std::fread(row + have, 1, size - have, stream);
        if (got == 0) {
            std::free(row);
            *status = RASTER_ENDS_EARLY;
            return nullptr;
        }
        have += got;
    }
    if (row == nullptr || have < row_bytes) {
        std::free(row);
        *status = RASTER_OUT_OF_MEMORY;
        return nullptr;
    }
    return row;
}

// Reads the samples from a stream that cannot vouch for them in advance (a pipe). Rows are
// made only as their samples arrive and the row array grows by doubling, so a stream that
// stops early has cost memory in proportion to what it delivered.
RasterStatus read_rows_as_they_come(std::FILE* stream, uint32_t width, uint32_t height, int32_t kind,
                                    Raster** result)
{
    auto* raster = static_cast<Raster*>(std::malloc(sizeof(Raster)));
    if (raster == nullptr) {
        return RASTER_OUT_OF_MEMORY;
    }
    *raster = Raster{width, 0, kind, nullptr};
    const size_t row_bytes = size_t{width} * raster_bytes_per_pixel(kind);
    // Entries for the rows read so far and the null one after them. The ceiling keeps the
    // row array and every row within size_t, so none of this can wrap.
    size_t capacity = 0;
    RasterStatus status = RASTER_OK;
    for (;;) {
        if (size_t{raster->height} + 1 > capacity) {
            const size_t wanted = std::min(std::max(2 * capacity, FIRST_GROWTH / sizeof(uint8_t*)), size_t{height} + 1);
            auto* rows = static_cast<uint8_t**>(std::realloc(raster->rows, wanted * sizeof(uint8_t*)));
            if (rows == nullptr) {
                status = RASTER_OUT_OF_MEMORY;
                break;
            }
            raster->rows = rows;
            capacity = wanted;
        }
        raster->rows[raster->height] = nullptr;
        if (raster->height == height) {
            break;
        }
        uint8_t* row = read_row_as_it_comes(stream, row_bytes, &status);
        if (row == nullptr) {
            break;
        }
        raster->rows[raster->height++] = row;
    }
    if (status != RASTER_OK) {
        if (raster->rows == nullptr) {
            std::free(raster);
        } else {
            raster_destroy(raster);  // the rows so far, up to their null entry
        }
        return status;
    }
    *result = raster;
    return RASTER_OK;
}

// One number of the size line, as "%u" reads it but refusing what "%u" would wrap: white
// space, an optional sign, decimal digits. A minus sign, or a value past 32 bits, fails.
// On success *at is moved past the digits.
bool parse_size(const char** at, uint32_t* value)
{
    const char* p = *at;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) {  // the C locale's white space
        ++p;
    }
    if (*p == '-') {
        return false;
    }
    if (*p == '+') {
        ++p;
    }
    if (*p < '0' || *p > '9') {
        return false;
    }
    uint64_t number = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        number = 10 * number + static_cast<uint64_t>(*p - '0');
        if (number > UINT32_MAX) {
            return false;
        }
    }
    *value = static_cast<uint32_t>(number);
    *at = p;
    return true;
}

// open_with_magic, also setting *opened when the file opened, whatever its first line.
std::FILE* open_candidate(const char* base, const char* extension, const char* magic, bool* opened)
{
    char* name = join_path(base, extension);
    if (name == nullptr) {
        return nullptr;
    }
    std::FILE* stream = std::fopen(name, "rb");
    std::free(name);
    if (stream == nullptr) {
        return nullptr;
    }
    *opened = true;
    char line[HEADER_LINE_SIZE];
    read_header_line(stream, line);
    if (std::strcmp(line, magic) != 0) {
        std::fclose(stream);
        return nullptr;
    }
    return stream;
}

// The header and every sample; false when any of it could not be written.
bool write_raster(std::FILE* stream, const Raster* raster, const KindFile& file)
{
    bool written = std::fprintf(stream, "%s\n%u %u\n255\n", file.magic, raster->width, raster->height) > 0;
    const size_t row_bytes = size_t{raster->width} * raster_bytes_per_pixel(raster->kind);
    for (uint32_t y = 0; written && y < raster->height; ++y) {
        written = std::fwrite(raster->rows[y], 1, row_bytes, stream) == row_bytes;
    }
    return written;
}

}  // namespace

char* join_path(const char* a, const char* b)
{
    const size_t a_length = std::strlen(a);
    const size_t b_length = std::strlen(b);
    auto* joined = static_cast<char*>(std::malloc(a_length + b_length + 1));
    if (joined == nullptr) {
        return nullptr;
    }
    std::memcpy(joined, a, a_length);
    std::memcpy(joined + a_length, b, b_length + 1);
    return joined;
}

void read_header_line(std::FILE* stream, char buffer[HEADER_LINE_SIZE])
{
    int stored = 0;
    for (;;) {
        if (stored == HEADER_LINE_SIZE - 1) {
            // A full buffer: its own newline is dropped, anything else starts the next line.
            const int next = std::fgetc(stream);
            if (next != '\n' && next != EOF) {
                std::ungetc(next, stream);
            }
            break;
        }
        const int c = std::fgetc(stream);
        if (c == '\n' || c == EOF) {
            break;
        }
        buffer[stored++] = static_cast<char>(c);
    }
    buffer[stored] = '\0';
}

// End of file reads as an empty line, which is no comment, so this always ends.
void read_header_line_skipping_comments(std::FILE* stream, char buffer[HEADER_LINE_SIZE])
{
    do {
        read_header_line(stream, buffer);
    } while (buffer[0] == '#');
}

bool parse_size_line(const char* line, uint32_t* width, uint32_t* height)
{
    return parse_size(&line, width) && parse_size(&line, height);
}

std::FILE* open_with_magic(const char* base, const char* extension, const char* magic)
{
    bool opened = false;
    return open_candidate(base, extension, magic, &opened);
}

namespace {

RasterStatus load(const char* base, Raster** result)
{
    if (base == nullptr) {
        return RASTER_CANNOT_OPEN;
    }
    std::FILE* stream = nullptr;
    int32_t kind = 0;
    bool any_opened = false;
    for (const KindFile& file : KIND_FILES) {
        stream = open_candidate(base, file.extension, file.magic, &any_opened);
        if (stream != nullptr) {
            kind = file.kind;
            break;
        }
    }
    if (stream == nullptr) {
        return any_opened ? RASTER_NO_MAGIC : RASTER_CANNOT_OPEN;
    }

    char line[HEADER_LINE_SIZE];
    read_header_line_skipping_comments(stream, line);
    uint32_t width = 0;
    uint32_t height = 0;
    if (!parse_size_line(line, &width, &height)) {
        std::fclose(stream);
        return RASTER_BAD_HEADER;
    }
    read_header_line_skipping_comments(stream, line);  // the maximum value, never used

    const uint64_t row_bytes = uint64_t{width} * raster_bytes_per_pixel(kind);
    if (!raster_size_allowed(width, height, kind) || (row_bytes == 0 && height > RASTER_MAX_EMPTY_ROWS)) {
        std::fclose(stream);
        return RASTER_TOO_LARGE;
    }
    // Within the ceiling, rows times height fits 64 bits easily.
    RasterStatus status = RASTER_ENDS_EARLY;
    switch (holds(stream, row_bytes * height)) {
    case Holding::ENOUGH: status = read_rows(stream, width, height, kind, result); break;
    case Holding::UNKNOWN: status = read_rows_as_they_come(stream, width, height, kind, result); break;
    case Holding::TOO_FEW: break;
    }
    std::fclose(stream);
    return status;
}

}  // namespace

Raster* raster_load(const char* base, RasterStatus* status)
{
    Raster* raster = nullptr;
    const RasterStatus loaded = load(base, &raster);
    if (status != nullptr) {
        *status = loaded;
    }
    return raster;
}

const char* raster_extension(int32_t kind)
{
    const KindFile* file = kind_file(kind);
    return file == nullptr ? nullptr : file->extension;
}

void raster_save(const Raster* raster, const char* base)
{
    if (raster == nullptr || base == nullptr) {
        return;
    }
    const KindFile* file = kind_file(raster->kind);
    if (file == nullptr) {
        return;
    }
    char* name = join_path(base, file->extension);
    if (name == nullptr) {
        return;
    }
    std::FILE* stream = std::fopen(name, "wb");
    std::free(name);
    if (stream == nullptr) {
        return;
    }
    (void)write_raster(stream, raster, *file);
    std::fclose(stream);
}

RasterStatus raster_write_replacing(const Raster* raster, const char* path)
{
    const KindFile* file = raster == nullptr ? nullptr : kind_file(raster->kind);
    if (file == nullptr) {
        return RASTER_BAD_KIND;
    }
    return replace_file(path, [&](std::FILE* stream) { return write_raster(stream, raster, *file); });
}

const char* raster_strerror(RasterStatus status)
{
    switch (status) {
    case RASTER_OK: return "no error";
    case RASTER_CANNOT_OPEN: return "cannot open the file";
    case RASTER_NO_MAGIC: return "not a raster file: no P5, P6 or P7 line of its own at the start";
    case RASTER_BAD_HEADER: return "no width and height from 0 to 4294967295 on the size line";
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
    return "unknown status";
}
