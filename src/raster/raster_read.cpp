// Reading a raster file from an open stream or from bytes in memory: the one reader behind
// raster_load, the page and any tool that opens the file itself.
#include "raster/raster.h"
#include "raster/raster_header.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int32_t KINDS[] = {RASTER_GREY, RASTER_RGB, RASTER_SAMPLE4};

int next_byte(RasterSource* source)
{
    if (source->stream != nullptr) {
        return std::fgetc(source->stream);
    }
    return source->offset < source->size ? source->bytes[source->offset++] : EOF;
}

// Gives back the byte next_byte just returned, so that it begins the next read.
void give_back(RasterSource* source, int byte)
{
    if (source->stream != nullptr) {
        std::ungetc(byte, source->stream);
    } else {
        --source->offset;
    }
}

// Up to count bytes into out; fewer only where the source ends.
size_t read_bytes(RasterSource* source, uint8_t* out, size_t count)
{
    if (source->stream != nullptr) {
        return std::fread(out, 1, count, source->stream);
    }
    const size_t got = std::min(count, source->size - source->offset);
    if (got > 0) {
        std::memcpy(out, source->bytes + source->offset, got);
    }
    source->offset += got;
    return got;
}

// What measuring a source says about the bytes left in it.
enum class Holding { ENOUGH, TOO_FEW, UNKNOWN };

// Whether the source holds `needed` bytes from here on, found out by measuring it, so that
// a header declaring a huge picture fails before anything is allocated for it. A stream
// that cannot be measured (a pipe) is UNKNOWN.
Holding holds(RasterSource* source, uint64_t needed)
{
    if (source->stream == nullptr) {
        return source->size - source->offset >= needed ? Holding::ENOUGH : Holding::TOO_FEW;
    }
    std::FILE* stream = source->stream;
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

// Reads the samples of a raster of known size from a source that holds them all.
RasterStatus read_rows(RasterSource* source, const RasterHeader& header, Raster** result)
{
    Raster* raster = raster_create(header.width, header.height, header.kind);
    if (raster == nullptr) {
        return RASTER_OUT_OF_MEMORY;
    }
    const size_t row_bytes = size_t{header.width} * raster_bytes_per_pixel(header.kind);
    for (uint32_t y = 0; y < header.height; ++y) {
        // A file was measured, but may have shrunk since.
        if (read_bytes(source, raster->rows[y], row_bytes) != row_bytes) {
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
uint8_t* read_row_as_it_comes(RasterSource* source, size_t row_bytes, RasterStatus* status)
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
        const size_t got = read_bytes(source, row + have, size - have);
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
RasterStatus read_rows_as_they_come(RasterSource* source, const RasterHeader& header, Raster** result)
{
    auto* raster = static_cast<Raster*>(std::malloc(sizeof(Raster)));
    if (raster == nullptr) {
        return RASTER_OUT_OF_MEMORY;
    }
    *raster = Raster{header.width, 0, header.kind, nullptr};
    const size_t row_bytes = size_t{header.width} * raster_bytes_per_pixel(header.kind);
    // Entries for the rows read so far and the null one after them. The ceiling keeps the
    // row array and every row within size_t, so none of this can wrap.
    size_t capacity = 0;
    RasterStatus status = RASTER_OK;
    for (;;) {
        if (size_t{raster->height} + 1 > capacity) {
            const size_t wanted =
                std::min(std::max(2 * capacity, FIRST_GROWTH / sizeof(uint8_t*)), size_t{header.height} + 1);
            auto* rows = static_cast<uint8_t**>(std::realloc(raster->rows, wanted * sizeof(uint8_t*)));
            if (rows == nullptr) {
                status = RASTER_OUT_OF_MEMORY;
                break;
            }
            raster->rows = rows;
            capacity = wanted;
        }
        raster->rows[raster->height] = nullptr;
        if (raster->height == header.height) {
            break;
        }
        uint8_t* row = read_row_as_it_comes(source, row_bytes, &status);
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

// End of file reads as an empty line, which is no comment, so this always ends.
void read_header_line_skipping_comments(RasterSource* source, char buffer[RASTER_LINE_SIZE])
{
    do {
        read_header_line(source, buffer);
    } while (buffer[0] == '#');
}

// Width and height from the start of a size line, as parse_size reads each; whatever
// follows the two numbers is ignored.
bool parse_size_line(const char* line, uint32_t* width, uint32_t* height)
{
    return parse_size(&line, width) && parse_size(&line, height);
}

// The kind whose magic the line is, among the kinds asked for, or 0.
int32_t kind_of_magic(const char* line, int32_t asked)
{
    for (const int32_t kind : KINDS) {
        if ((asked == RASTER_ANY_KIND || asked == kind) && std::strcmp(line, raster_magic(kind)) == 0) {
            return kind;
        }
    }
    return 0;
}

bool header_allowed(const RasterHeader& header)
{
    const uint64_t row_bytes = uint64_t{header.width} * raster_bytes_per_pixel(header.kind);
    return raster_size_allowed(header.width, header.height, header.kind) &&
           !(row_bytes == 0 && header.height > RASTER_MAX_EMPTY_ROWS);
}

}  // namespace

RasterSource raster_source_stream(std::FILE* stream)
{
    return RasterSource{stream, nullptr, 0, 0};
}

RasterSource raster_source_memory(const void* bytes, size_t size)
{
    // No bytes at all need no address: an empty source reads as one that ends at once.
    return RasterSource{nullptr, static_cast<const uint8_t*>(bytes), bytes == nullptr ? 0 : size, 0};
}

void read_header_line(RasterSource* source, char buffer[RASTER_LINE_SIZE])
{
    int stored = 0;
    for (;;) {
        if (stored == RASTER_LINE_SIZE - 1) {
            // A full buffer: its own newline is dropped, anything else starts the next line.
            const int next = next_byte(source);
            if (next != '\n' && next != EOF) {
                give_back(source, next);
            }
            break;
        }
        const int c = next_byte(source);
        if (c == '\n' || c == EOF) {
            break;
        }
        buffer[stored++] = static_cast<char>(c);
    }
    buffer[stored] = '\0';
}

RasterStatus raster_read_header(RasterSource* source, int32_t kind, RasterHeader* header)
{
    char line[RASTER_LINE_SIZE];
    read_header_line(source, line);
    header->kind = kind_of_magic(line, kind);
    if (header->kind == 0) {
        return RASTER_NO_MAGIC;
    }
    read_header_line_skipping_comments(source, line);
    if (!parse_size_line(line, &header->width, &header->height)) {
        return RASTER_BAD_HEADER;
    }
    read_header_line_skipping_comments(source, header->maximum);
    return header_allowed(*header) ? RASTER_OK : RASTER_TOO_LARGE;
}

RasterStatus raster_read_samples(RasterSource* source, const RasterHeader& header, Raster** raster)
{
    *raster = nullptr;
    if (raster_bytes_per_pixel(header.kind) == 0) {
        return RASTER_BAD_KIND;
    }
    if (!header_allowed(header)) {
        return RASTER_TOO_LARGE;
    }
    // Within the ceiling, rows times height fits 64 bits easily.
    const uint64_t row_bytes = uint64_t{header.width} * raster_bytes_per_pixel(header.kind);
    switch (holds(source, row_bytes * header.height)) {
    case Holding::ENOUGH: return read_rows(source, header, raster);
    case Holding::UNKNOWN: return read_rows_as_they_come(source, header, raster);
    case Holding::TOO_FEW: break;
    }
    return RASTER_ENDS_EARLY;
}

RasterStatus raster_read(RasterSource* source, int32_t kind, Raster** raster)
{
    *raster = nullptr;
    RasterHeader header;
    const RasterStatus status = raster_read_header(source, kind, &header);
    return status == RASTER_OK ? raster_read_samples(source, header, raster) : status;
}
