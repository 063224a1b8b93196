/*
 * Converts between a raster of slot numbers 0 to 3 with its palette set and the packed bytes of a
 * screen file, in memory and on disk. Two colour bytes come first, laid out by COLOUR_BYTE, then
 * the pixels, two bits each. pack_screen and unpack_screen place pixels by the same
 * screen_pixel_offset and screen_pixel_shift, which is what makes them inverses. The file
 * functions wrap these two and translate failures into ScreenStatus.
 */
#include "screen/screen_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "raster/file_status.h"

namespace {

bool is_index_raster(const Raster* index)
{
    return index != nullptr && index->kind == RASTER_GREY && index->width == SCREEN_WIDTH &&
           index->height == SCREEN_HEIGHT;
}

}  // namespace

// Checks nothing itself: index must satisfy is_index_raster, which write_packed_screen tests
// before calling.
void pack_screen(const Raster* index, const PaletteSet& set, uint8_t out[SCREEN_FILE_SIZE])
{
    for (int i = 0; i < 2; ++i) {
        const ColourByte& colour = COLOUR_BYTE[i];
        // With aux 9 and fore 1, byte 0 is 16 * 9 + 8 + 1 = 153 (0x99). The low role must be below
        // 8: a fore of 8 would carry into the high bits, giving 160, which reads as aux 10 with
        // bit 3 clear.
        out[i] = static_cast<uint8_t>(16 * set.*ROLE_FIELD[colour.high] + 8 + set.*ROLE_FIELD[colour.low]);
    }
    // The pixels are combined with OR below, so their bytes must start at zero;
    // write_packed_screen passes an uninitialised array.
    std::memset(out + 2, 0, SCREEN_FILE_SIZE - 2);
    for (uint32_t y = 0; y < SCREEN_HEIGHT; ++y) {
        const uint8_t* row = index->rows[y];
        for (uint32_t x = 0; x < SCREEN_WIDTH; ++x) {
            out[screen_pixel_offset(x, y)] |= static_cast<uint8_t>((row[x] & 3) << screen_pixel_shift(x));
        }
    }
}

ScreenStatus unpack_screen(const uint8_t* bytes, size_t size, PaletteSet* set, Raster* index)
{
    // The size is settled before bytes[0] and bytes[1] are read, and every check comes before the
    // first write, so set and index are unchanged on any failure.
    if (size < SCREEN_FILE_SIZE) {
        return SCREEN_TOO_SHORT;
    }
    if (size > SCREEN_FILE_SIZE) {
        return SCREEN_TOO_LONG;
    }
    if ((bytes[0] & 8) == 0) {
        return SCREEN_COLOUR_A_LACKS_BIT_3;
    }
    if ((bytes[1] & 8) == 0) {
        return SCREEN_COLOUR_B_LACKS_BIT_3;
    }
    if (!is_index_raster(index)) {
        return SCREEN_BAD_RASTER;
    }
    for (int i = 0; i < 2; ++i) {
        const ColourByte& colour = COLOUR_BYTE[i];
        // 0x99 gives back 9 from the high four bits and 1 from the low three; the mask 7 drops bit
        // 3.
        set->*ROLE_FIELD[colour.high] = bytes[i] >> 4;
        set->*ROLE_FIELD[colour.low] = bytes[i] & 7;
    }
    for (uint32_t y = 0; y < SCREEN_HEIGHT; ++y) {
        uint8_t* row = index->rows[y];
        for (uint32_t x = 0; x < SCREEN_WIDTH; ++x) {
            row[x] = static_cast<uint8_t>((bytes[screen_pixel_offset(x, y)] >> screen_pixel_shift(x)) & 3);
        }
    }
    return SCREEN_OK;
}

ScreenStatus write_packed_screen(const char* path, const Raster* index, const PaletteSet& set)
{
    // Tested before the file is opened, because "wb" empties an existing file at once.
    if (!is_index_raster(index)) {
        return SCREEN_BAD_RASTER;
    }
    uint8_t bytes[SCREEN_FILE_SIZE];
    pack_screen(index, set, bytes);
    std::FILE* stream = std::fopen(path, "wb");
    if (stream == nullptr) {
        switch (file_status_of_errno(errno, FILE_CANNOT_CREATE)) {
        case FILE_NOT_FOUND: return SCREEN_NO_SUCH_FOLDER;  // creating, that is the folder
        case FILE_NO_PERMISSION: return SCREEN_NO_PERMISSION;
        default: return SCREEN_CANNOT_CREATE;
        }
    }
    // A full disk shows up in the write or only when the buffer is flushed at close.
    const bool written = std::fwrite(bytes, 1, SCREEN_FILE_SIZE, stream) == SCREEN_FILE_SIZE;
    // Closed in a statement of its own, so that a failed write does not skip the close and leak
    // the stream.
    const bool closed = std::fclose(stream) == 0;
    return written && closed ? SCREEN_OK : SCREEN_CANNOT_WRITE;
}

ScreenStatus read_packed_screen(const char* path, PaletteSet* set, Raster* index)
{
    std::FILE* stream = std::fopen(path, "rb");
    if (stream == nullptr) {
        switch (file_status_of_errno(errno, FILE_CANNOT_OPEN)) {
        case FILE_NOT_FOUND: return SCREEN_NO_SUCH_FILE;
        case FILE_NO_PERMISSION: return SCREEN_NO_PERMISSION;
        default: return SCREEN_CANNOT_OPEN;
        }
    }
    // One byte more than a screen file holds, so that a longer file shows without reading
    // it to its end (which might never come).
    uint8_t bytes[SCREEN_FILE_SIZE + 1];
    // A file of the right size stops one byte short of the buffer. A full buffer means a longer
    // file, which unpack_screen refuses by its size.
    const size_t size = std::fread(bytes, 1, sizeof bytes, stream);
    // Asked before fclose, after which the stream may no longer be used.
    const bool failed = std::ferror(stream) != 0;
    std::fclose(stream);
    // Comes before unpacking, since a read broken off midway would otherwise be reported as a file
    // that is too short.
    if (failed) {
        return SCREEN_CANNOT_READ;
    }
    return unpack_screen(bytes, size, set, index);
}

const char* screen_strerror(ScreenStatus status)
{
    switch (status) {
    case SCREEN_OK: return "no error";
    case SCREEN_TOO_SHORT: {
        // Static, so that the pointer from c_str stays valid after the return; the text is built
        // when this case is first reached. The other composed messages rely on the same.
        static const std::string text = "shorter than " + std::to_string(SCREEN_FILE_SIZE) + " bytes: not a screen file";
        return text.c_str();
    }
    case SCREEN_TOO_LONG: {
        static const std::string text = "longer than " + std::to_string(SCREEN_FILE_SIZE) + " bytes: not a screen file";
        return text.c_str();
    }
    case SCREEN_COLOUR_A_LACKS_BIT_3: return "colour byte 0 lacks bit 3 (0x08): not a screen file";
    case SCREEN_COLOUR_B_LACKS_BIT_3: return "colour byte 1 lacks bit 3 (0x08): not a screen file";
    case SCREEN_BAD_RASTER: {
        static const std::string text =
            "the index raster is not " + std::to_string(SCREEN_WIDTH) + " x " + std::to_string(SCREEN_HEIGHT) + " grey";
        return text.c_str();
    }
    case SCREEN_NO_SUCH_FILE: return "no such file";
    case SCREEN_NO_PERMISSION: return "permission denied";
    case SCREEN_CANNOT_OPEN: return "cannot open the file";
    case SCREEN_CANNOT_READ: return "cannot read the file";
    case SCREEN_NO_SUCH_FOLDER: return "no such folder";
    case SCREEN_CANNOT_CREATE: return "cannot create the file";
    case SCREEN_CANNOT_WRITE: return "cannot write the whole file: the disk is full, or a size limit was met";
    }
    return "unknown status";
}
