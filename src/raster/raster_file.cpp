#include "raster/raster.h"
#include "raster/replace_file.h"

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

// Header line that is not a comment; end of file reads as an empty line, so this ends.
void read_header_line_skipping_comments(std::FILE* stream, char buffer[HEADER_LINE_SIZE])
{
    do {
        read_header_line(stream, buffer);
    } while (buffer[0] == '#');
}

// False when the stream can be measured and holds fewer than `needed` bytes from here on,
// so that a header declaring a huge picture fails before anything is allocated for it.
// A stream that cannot be measured (a pipe) is given the benefit of the doubt: the
// sample reader still catches a short file.
bool may_hold(std::FILE* stream, uint64_t needed)
{
    const long here = std::ftell(stream);
    if (here < 0 || std::fseek(stream, 0, SEEK_END) != 0) {
        return true;
    }
    const long end = std::ftell(stream);
    // ftell counted a pushed-back character as unread, so seeking back re-reads it.
    if (std::fseek(stream, here, SEEK_SET) != 0) {
        return false;
    }
    if (end < 0) {
        return true;
    }
    return end >= here && static_cast<uint64_t>(end - here) >= needed;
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

// Width and height from the start of the size line; whatever follows them is ignored.
bool parse_size_line(const char* line, uint32_t* width, uint32_t* height)
{
    return parse_size(&line, width) && parse_size(&line, height);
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

std::FILE* open_with_magic(const char* base, const char* extension, const char* magic)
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
    char line[HEADER_LINE_SIZE];
    read_header_line(stream, line);
    if (std::strcmp(line, magic) != 0) {
        std::fclose(stream);
        return nullptr;
    }
    return stream;
}

Raster* raster_load(const char* base)
{
    if (base == nullptr) {
        return nullptr;
    }
    std::FILE* stream = nullptr;
    int32_t kind = 0;
    for (const KindFile& file : KIND_FILES) {
        stream = open_with_magic(base, file.extension, file.magic);
        if (stream != nullptr) {
            kind = file.kind;
            break;
        }
    }
    if (stream == nullptr) {
        return nullptr;
    }

    char line[HEADER_LINE_SIZE];
    read_header_line_skipping_comments(stream, line);
    uint32_t width = 0;
    uint32_t height = 0;
    if (!parse_size_line(line, &width, &height)) {
        std::fclose(stream);
        return nullptr;
    }
    read_header_line_skipping_comments(stream, line);  // the maximum value, never used

    const uint64_t row_bytes = uint64_t{width} * raster_bytes_per_pixel(kind);
    // Up to 2^34 bytes a row times 2^32 rows can pass 64 bits: saturate rather than wrap.
    const uint64_t sample_bytes =
        height != 0 && row_bytes > UINT64_MAX / height ? UINT64_MAX : row_bytes * height;
    if (!may_hold(stream, sample_bytes) || (row_bytes == 0 && height > RASTER_MAX_EMPTY_ROWS)) {
        std::fclose(stream);
        return nullptr;
    }

    Raster* raster = raster_create(width, height, kind);
    if (raster == nullptr) {
        std::fclose(stream);
        return nullptr;
    }
    // A file that ends before its last sample is damaged, not a picture: refuse it.
    for (uint32_t y = 0; y < raster->height; ++y) {
        if (std::fread(raster->rows[y], 1, row_bytes, stream) != row_bytes) {
            raster_destroy(raster);
            std::fclose(stream);
            return nullptr;
        }
    }
    std::fclose(stream);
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
    case RASTER_TOO_LARGE: return "the picture is larger than the file or the memory allowed";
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
